/*
 * Drives CupsSpooler against temporary folders and an in-memory queue list, checking the codes it
 * returns and the files it leaves behind. Each test builds a Machine of its own, which lays out an
 * installation set and points the spooler at paths inside one directory. The steps lean on one
 * another: files are copied first, then monitor, driver, port and printer are installed in that
 * order. Removal starts from the printer and ends with the monitor. A result of 1 is success;
 * anything else tells why a step was refused.
 */
#include "pdfprinter/names.h"
#include "pdfprinter/registry.h"
#include "pdfprinter/spooler.h"
#include "safe_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace pdfprinter;
namespace err = pdfprinter::spooler_error;

namespace {

// Stands in for the print queues by keeping their names in a set, so installing and removing a
// printer needs no running print service.
class FakeQueues final : public QueueAdmin {
 public:
  QSet<QString> queues;
  QString lastPpd;
  bool exists(const QString& p) override { return queues.contains(p); }
  // Gives 1 even for a name already in the set, so the printerAlreadyExists a test expects has to
  // come from the spooler itself. The expectation on the URI runs with every queue added,
  // whichever test adds it.
  int add(const QString& p, const QString& uri, const QString& ppd) override {
    EXPECT_EQ(uri, names::port);
    lastPpd = ppd;
    queues.insert(p);
    return 1;
  }
  // QSet::remove tells whether the name was there, so removing the same queue twice gives 1 and
  // then 1025.
  int remove(const QString& p) override { return queues.remove(p) ? 1 : 1025; }
};

// Makes the parent folders first, so a caller can name a path deep in a tree that doesn't exist
// yet. Existing content is truncated. A failed ASSERT leaves this helper alone: the calling test
// is marked as failed but runs on.
void write(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// The marker keeps an absent file apart from an empty one and lets a table give absence as its
// expected content.
QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The mask drops the file type bits but keeps setuid, setgid and sticky, so an unexpected special
// bit fails a comparison too. A path that can't be examined gives 0, which matches none of the
// modes expected here.
mode_t modeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// An installation set in `program`, its programs saying `mark`.
void layOut(const QString& program, const QByteArray& mark) {
  // The shipped PPD is used because installDriver looks at the content: "not a PPD" is refused
  // with invalidData in a test below.
  write(program + "/Drivers/lantova.ppd", read(QStringLiteral(LANTOVA_SHIPPED_PPD)));
  write(program + "/LantovaMon/lantovamon", "#!/bin/sh\n# backend " + mark + "\n");
  write(program + "/LantovaRun", "launcher " + mark);
  write(program + "/LantovaPdf", "converter " + mark);
}

// A machine of its own: the CUPS folders, the folder for root's programs and an installation set.
struct Machine {
  // Members are initialised in the order they are declared: paths and program are built from dir,
  // and spooler from paths, program and queues. Moving spooler up would hand it members that don't
  // exist yet.
  SafeDir dir;
  FakeQueues queues;
  SpoolerPaths paths{dir.filePath("backend"), dir.filePath("model"), dir.filePath("etc/lantovamon.conf"),
                     dir.filePath("lib/lantova")};
  QString program = dir.filePath("program");
  CupsSpooler spooler{paths, program, queues};

  // The model folder is left out on purpose of the folders made here, so a test can put a plain
  // file in its place.
  Machine() {
    QDir().mkpath(paths.backendDir);
    QDir().mkpath(dir.filePath("etc"));
    QDir().mkpath(dir.filePath("lib"));
    layOut(program, "first");
  }
  QString model(const char* f) const { return paths.driverDir + u'/' + QString::fromLatin1(f); }
  QString installed(const char* f) const { return paths.programDir + u'/' + QString::fromLatin1(f); }
  // Brings a machine to the fully installed state. The results are dropped, so a step that fails
  // here shows up in the caller's later expectations. The spooler is a parameter and need not be
  // the machine's own.
  void install(CupsSpooler& s) {
    s.copyToDriverDirectory("lantova.ppd", false);
    s.copyMonitorToSystem("lantovamon");
    s.installMonitor("LantovaMon", "lantovamon");
    s.installDriver("Lantova", "pscript5.dll", "lantova.ppd", "ps5ui.dll", 2);
    s.installPort("LantovaMon");
    s.installPrinter("Lantova", names::port, "Lantova");
  }
};

}  // namespace

TEST(CupsSpoolerCopies, KeepOrReplaceAsTheStepSays) {
  LANTOVA_NEED_SAFE_TREE();
  struct Case {
    const char* name;
    bool sourceThere;
    bool targetThere;
    bool keep;
    QByteArray after;
  };
  const Case cases[] = {
      {"new file is copied", true, false, true, "new"},
      {"kept target stays", true, true, true, "old"},
      {"replaced target is new", true, true, false, "new"},
      {"missing source leaves the target", false, true, false, "old"},
      {"missing source copies nothing", false, false, true, "<missing>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    if (c.sourceThere) write(m.program + "/Drivers/x.ppd", "new");
    if (c.targetThere) write(m.model("x.ppd"), "old");
    // The result depends on the source alone: with keep set and an old target in place, the call
    // still returns 1 although the content stays "old".
    EXPECT_EQ(m.spooler.copyToDriverDirectory("x.ppd", c.keep), c.sourceThere ? 1 : err::fileNotFound);
    EXPECT_EQ(read(m.model("x.ppd")), c.after);
  }
}

TEST(CupsSpoolerCopies, WindowsDriverModulesHaveNothingToDoHereAndSaySo) {
  LANTOVA_NEED_SAFE_TREE();
  Machine m;
  // This module is really in the set and the other three are not, so the refusal is shown not to
  // depend on whether the source exists.
  write(m.program + "/Drivers/pscript5.dll", "a Windows module");
  for (const char* f : {"pscript5.dll", "ps5ui.dll", "pscript5.hlp", "pscript.ntf"}) {
    EXPECT_EQ(m.spooler.copyToDriverDirectory(f, true), err::notOnThisSystem) << f;
    EXPECT_FALSE(QFile::exists(m.model(f))) << f;
  }
  // Were this code ever 1, the loop above would accept a reported success.
  EXPECT_NE(err::notOnThisSystem, 1);
}

TEST(CupsSpoolerCopies, NoDriverFolderGivesMinusOneAndCopiesNothing) {
  LANTOVA_NEED_SAFE_TREE();
  Machine m;
  // A plain file with the folder's name stops the folder from being made even when the tests run
  // as root, where permission bits would not.
  write(m.dir.filePath("model"), "a file where the folder should be");
  EXPECT_EQ(m.spooler.copyToDriverDirectory("lantova.ppd", false), -1);
}

TEST(CupsSpoolerCopies, TheMonitorAndWhatItRunsAreReplacedByCopiesInAFolderOfRoots) {
  LANTOVA_NEED_SAFE_TREE();
  Machine m;
  write(m.paths.backendDir + "/lantovamon", "old");
  EXPECT_EQ(m.spooler.copyMonitorToSystem("lantovamon"), 1);
  EXPECT_EQ(read(m.paths.backendDir + "/lantovamon"), "#!/bin/sh\n# backend first\n");
  // CUPS runs a backend as root when group and others have no rights to it, so the mode is part of
  // what makes the backend work. The launcher and converter below get 0755 instead.
  EXPECT_EQ(modeOf(m.paths.backendDir + "/lantovamon"), 0700u);
  EXPECT_EQ(read(m.installed("LantovaRun")), "launcher first");
  EXPECT_EQ(read(m.installed("LantovaPdf")), "converter first");
  EXPECT_EQ(modeOf(m.installed("LantovaRun")), 0755u);
  EXPECT_EQ(modeOf(m.paths.programDir), 0755u);
}

TEST(CupsSpoolerCopies, AMonitorCopyThatCannotBeDoneSaysSo) {
  LANTOVA_NEED_SAFE_TREE();
  struct Case {
    const char* name;
    void (*spoil)(Machine&);
    int result;
  };
  // Each entry breaks one thing on a fresh machine before the copy. In the last one the set is
  // complete, but the parent of programDir gets mode 0777, and that alone turns the result into
  // accessDenied.
  const Case cases[] = {
      {"no backend in the set", [](Machine& m) { QFile::remove(m.program + "/LantovaMon/lantovamon"); },
       err::fileNotFound},
      {"no launcher in the set", [](Machine& m) { QFile::remove(m.program + "/LantovaRun"); }, err::fileNotFound},
      {"root's folder open to others",
       [](Machine& m) { ::chmod(QFile::encodeName(m.dir.filePath("lib")).constData(), 0777); }, err::accessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    c.spoil(m);
    EXPECT_EQ(m.spooler.copyMonitorToSystem("lantovamon"), c.result);
  }
}

TEST(CupsSpooler, InstallsOnceThenReportsWhatIsThere) {
  LANTOVA_NEED_SAFE_TREE();
  Machine m;
  EXPECT_EQ(m.spooler.installMonitor("LantovaMon", "lantovamon"), err::fileNotFound) << "not copied yet";
  m.spooler.copyToDriverDirectory("lantova.ppd", false);
  m.spooler.copyMonitorToSystem("lantovamon");

  // A braced list is evaluated from left to right, so the four steps run in the order they need.
  // The same lambda then serves for the first and the repeated run.
  const auto install = [&m] {
    return QList<int>{m.spooler.installMonitor("LantovaMon", "lantovamon"),
                      m.spooler.installDriver("Lantova", "pscript5.dll", "lantova.ppd", "ps5ui.dll", 2),
                      m.spooler.installPort("LantovaMon"),
                      m.spooler.installPrinter("Lantova", names::port, "Lantova")};
  };
  EXPECT_EQ(install(), (QList<int>{1, 1, 1, 1}));
  // installPrinter was given the driver's name, "Lantova"; the queue must receive the full path of
  // the PPD in the model folder.
  EXPECT_EQ(m.queues.lastPpd, m.model("lantova.ppd"));
  EXPECT_EQ(install(), (QList<int>{err::monitorAlreadyInstalled, err::driverAlreadyInstalled,
                                   err::alreadyExists, err::printerAlreadyExists}));

  // Loaded from disk to see what was saved. Both programs must point to the copies in programDir,
  // not to the installation set they came from.
  Registry reg;
  ASSERT_TRUE(reg.load(m.paths.registryFile));
  EXPECT_EQ(reg.value("Launcher"), m.installed("LantovaRun"));
  EXPECT_EQ(reg.value("Command"), m.installed("LantovaPdf"));
  EXPECT_EQ(reg.value("NoSessionFolder"), "/var/spool/lantova");
}

TEST(CupsSpooler, ASecondRunFromAMovedFolderBringsTheCopiesAndTheConfigurationUpToDate) {
  LANTOVA_NEED_SAFE_TREE();
  struct Case {
    const char* name;
    QString command;  // as an earlier installation left it
    QString after;
  };
  // "<lib>" stands for programDir, which isn't known until the Machine exists, and is filled in at
  // the comparison. In the second case the quoted program is exchanged, its quotes go, and
  // "--folder /srv/pdf" is carried over.
  const Case cases[] = {
      {"an earlier default", "/home/ana/old/program/LantovaPdf", "<lib>/LantovaPdf"},
      {"an earlier default with arguments", "\"/home/ana/my build/LantovaPdf\" --folder /srv/pdf",
       "<lib>/LantovaPdf --folder /srv/pdf"},
      {"the administrator's own command", "/usr/local/bin/conv -x", "/usr/local/bin/conv -x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.install(m.spooler);
    Registry reg;
    ASSERT_TRUE(reg.load(m.paths.registryFile));
    reg.removeKey("Launcher");
    reg.removeKey("Command");
    // This key is not put back below, as if the earlier installation had never written it; the
    // second run has to supply it.
    reg.removeKey("NoSessionFolder");
    reg.add("Launcher", "/home/ana/old/program/LantovaRun");
    reg.add("Command", c.command);
    ASSERT_TRUE(reg.save(m.paths.registryFile));

    const QString moved = m.dir.filePath("moved/program");
    layOut(moved, "second");
    // Shares the folders and queues with the first spooler and differs in the program folder, as
    // after a move. The mark "second" then shows which set a copy came from.
    CupsSpooler again{m.paths, moved, m.queues};
    EXPECT_EQ(again.copyMonitorToSystem("lantovamon"), 1);
    EXPECT_EQ(again.installMonitor("LantovaMon", "lantovamon"), err::monitorAlreadyInstalled);
    EXPECT_EQ(read(m.installed("LantovaRun")), "launcher second");
    EXPECT_EQ(read(m.installed("LantovaPdf")), "converter second");
    EXPECT_EQ(read(m.paths.backendDir + "/lantovamon"), "#!/bin/sh\n# backend second\n");
    ASSERT_TRUE(reg.load(m.paths.registryFile));
    EXPECT_EQ(reg.value("Launcher"), m.installed("LantovaRun"));
    EXPECT_EQ(reg.value("Command"), QString(c.after).replace("<lib>", m.paths.programDir));
    EXPECT_EQ(reg.value("NoSessionFolder"), "/var/spool/lantova");
    // Updating the configuration must not lose the port that the first installation registered.
    EXPECT_EQ(reg.entry("Port", names::port), QStringList{names::port});
  }
}

TEST(CupsSpooler, RefusesWhatItsStepsNeedButDoNotHave) {
  LANTOVA_NEED_SAFE_TREE();
  Machine m;
  EXPECT_EQ(m.spooler.installPort("LantovaMon"), err::unknownPrintMonitor);
  // The same call is refused for two reasons in turn: fileNotFound while the model folder has no
  // PPD, then invalidData once a file with the wrong content is there.
  EXPECT_EQ(m.spooler.installDriver("Lantova", "pscript5.dll", "lantova.ppd", "ps5ui.dll", 2), err::fileNotFound);
  write(m.model("lantova.ppd"), "not a PPD\n");
  EXPECT_EQ(m.spooler.installDriver("Lantova", "pscript5.dll", "lantova.ppd", "ps5ui.dll", 2), err::invalidData);
  EXPECT_EQ(m.spooler.installPrinter("Lantova", names::port, "Lantova"), err::unknownPort);
  // The fake records any queue added, so an empty set shows that the refused printer never got
  // that far.
  EXPECT_TRUE(m.queues.queues.isEmpty());
}

TEST(CupsSpooler, RemovalInTheRemoverOrderLeavesNothingAndASecondOneOnlyErrors) {
  LANTOVA_NEED_SAFE_TREE();
  Machine m;
  m.install(m.spooler);

  // Still in use: the driver by its printer, the monitor by its port.
  EXPECT_EQ(m.spooler.deleteDriver("Lantova", true), err::driverInUse);
  // A refusal must change nothing: the removal below still expects 1 from all four steps.
  EXPECT_EQ(m.spooler.deleteMonitor("LantovaMon"), err::monitorInUse);

  // Deleting the printer frees the driver and deleting the port frees the monitor, so this order
  // matters. A printer that can't be opened gives 0 and deletePrinter isn't called.
  const auto remove = [&m] {
    return QList<int>{m.spooler.openPrinter("Lantova") ? m.spooler.deletePrinter("Lantova") : 0,
                      m.spooler.deletePort(names::port), m.spooler.deleteDriver("Lantova", true),
                      m.spooler.deleteMonitor("LantovaMon")};
  };
  EXPECT_EQ(remove(), (QList<int>{1, 1, 1, 1}));
  EXPECT_FALSE(QFile::exists(m.paths.backendDir + "/lantovamon"));
  EXPECT_FALSE(QFile::exists(m.model("lantova.ppd")));
  EXPECT_FALSE(QFile::exists(m.paths.registryFile));
  EXPECT_FALSE(QFile::exists(m.paths.programDir)) << "the installed copies go too";
  EXPECT_EQ(remove(), (QList<int>{0, err::unknownPort, err::unknownPrinterDriver, err::unknownPrintMonitor}));
}
