#include "pdfprinter/names.h"
#include "pdfprinter/registry.h"
#include "pdfprinter/spooler.h"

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

class FakeQueues final : public QueueAdmin {
 public:
  QSet<QString> queues;
  QString lastPpd;
  bool exists(const QString& p) override { return queues.contains(p); }
  int add(const QString& p, const QString& uri, const QString& ppd) override {
    EXPECT_EQ(uri, names::port);
    lastPpd = ppd;
    queues.insert(p);
    return 1;
  }
  int remove(const QString& p) override { return queues.remove(p) ? 1 : 1025; }
};

void write(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A machine of its own: the CUPS folders and an installation set.
struct Machine {
  QTemporaryDir dir;
  FakeQueues queues;
  SpoolerPaths paths{dir.filePath("backend"), dir.filePath("model"), dir.filePath("etc/lantovamon.conf")};
  QString program = dir.filePath("program");
  CupsSpooler spooler{paths, program, queues};

  Machine() {
    QDir().mkpath(paths.backendDir);
    QDir().mkpath(dir.filePath("etc"));
    write(program + "/Drivers/lantova.ppd", read(QStringLiteral(LANTOVA_SHIPPED_PPD)));
    write(program + "/LantovaMon/lantovamon", "#!/bin/sh\n");
  }
  QString model(const char* f) const { return paths.driverDir + u'/' + QString::fromLatin1(f); }
};

}  // namespace

TEST(CupsSpoolerCopies, KeepOrReplaceAsTheStepSays) {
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
    if (c.sourceThere) write(m.program + "/Drivers/x.dll", "new");
    if (c.targetThere) write(m.model("x.dll"), "old");
    EXPECT_EQ(m.spooler.copyToDriverDirectory("x.dll", c.keep), 1);
    EXPECT_EQ(read(m.model("x.dll")), c.after);
  }
}

TEST(CupsSpoolerCopies, NoDriverFolderGivesMinusOneAndCopiesNothing) {
  Machine m;
  write(m.dir.filePath("model"), "a file where the folder should be");
  EXPECT_EQ(m.spooler.copyToDriverDirectory("lantova.ppd", false), -1);
}

TEST(CupsSpoolerCopies, TheMonitorIsReplacedAndOnlyRootMayRunIt) {
  Machine m;
  write(m.paths.backendDir + "/lantovamon", "old");
  EXPECT_EQ(m.spooler.copyMonitorToSystem("lantovamon"), 1);
  EXPECT_EQ(read(m.paths.backendDir + "/lantovamon"), "#!/bin/sh\n");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(m.paths.backendDir + "/lantovamon").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(CupsSpooler, InstallsOnceThenReportsWhatIsThere) {
  Machine m;
  EXPECT_EQ(m.spooler.installMonitor("LantovaMon", "lantovamon"), err::fileNotFound) << "not copied yet";
  m.spooler.copyToDriverDirectory("lantova.ppd", false);
  m.spooler.copyMonitorToSystem("lantovamon");

  const auto install = [&m] {
    return QList<int>{m.spooler.installMonitor("LantovaMon", "lantovamon"),
                      m.spooler.installDriver("Lantova", "pscript5.dll", "lantova.ppd", "ps5ui.dll", 2),
                      m.spooler.installPort("LantovaMon"),
                      m.spooler.installPrinter("Lantova", names::port, "Lantova")};
  };
  EXPECT_EQ(install(), (QList<int>{1, 1, 1, 1}));
  EXPECT_EQ(m.queues.lastPpd, m.model("lantova.ppd"));
  EXPECT_EQ(install(), (QList<int>{err::monitorAlreadyInstalled, err::driverAlreadyInstalled,
                                   err::alreadyExists, err::printerAlreadyExists}));

  Registry reg;
  ASSERT_TRUE(reg.load(m.paths.registryFile));
  EXPECT_EQ(reg.value("Launcher"), m.program + "/LantovaRun");
  EXPECT_EQ(reg.value("Command"), m.program + "/LantovaPdf");
}

TEST(CupsSpooler, RefusesWhatItsStepsNeedButDoNotHave) {
  Machine m;
  EXPECT_EQ(m.spooler.installPort("LantovaMon"), err::unknownPrintMonitor);
  EXPECT_EQ(m.spooler.installDriver("Lantova", "pscript5.dll", "lantova.ppd", "ps5ui.dll", 2), err::fileNotFound);
  write(m.model("lantova.ppd"), "not a PPD\n");
  EXPECT_EQ(m.spooler.installDriver("Lantova", "pscript5.dll", "lantova.ppd", "ps5ui.dll", 2), err::invalidData);
  EXPECT_EQ(m.spooler.installPrinter("Lantova", names::port, "Lantova"), err::unknownPort);
  EXPECT_TRUE(m.queues.queues.isEmpty());
}

TEST(CupsSpooler, RemovalInTheRemoverOrderLeavesNothingAndASecondOneOnlyErrors) {
  Machine m;
  m.spooler.copyToDriverDirectory("lantova.ppd", false);
  m.spooler.copyMonitorToSystem("lantovamon");
  m.spooler.installMonitor("LantovaMon", "lantovamon");
  m.spooler.installDriver("Lantova", "pscript5.dll", "lantova.ppd", "ps5ui.dll", 2);
  m.spooler.installPort("LantovaMon");
  m.spooler.installPrinter("Lantova", names::port, "Lantova");

  // Still in use: the driver by its printer, the monitor by its port.
  EXPECT_EQ(m.spooler.deleteDriver("Lantova", true), err::driverInUse);
  EXPECT_EQ(m.spooler.deleteMonitor("LantovaMon"), err::monitorInUse);

  const auto remove = [&m] {
    return QList<int>{m.spooler.openPrinter("Lantova") ? m.spooler.deletePrinter("Lantova") : 0,
                      m.spooler.deletePort(names::port), m.spooler.deleteDriver("Lantova", true),
                      m.spooler.deleteMonitor("LantovaMon")};
  };
  EXPECT_EQ(remove(), (QList<int>{1, 1, 1, 1}));
  EXPECT_FALSE(QFile::exists(m.paths.backendDir + "/lantovamon"));
  EXPECT_FALSE(QFile::exists(m.model("lantova.ppd")));
  EXPECT_FALSE(QFile::exists(m.paths.registryFile));
  EXPECT_EQ(remove(), (QList<int>{0, err::unknownPort, err::unknownPrinterDriver, err::unknownPrintMonitor}));
}
