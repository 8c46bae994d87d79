/*
 * Starts the real backend program as a child process, the way cupsd would, and checks its exit
 * status, its messages and the files it leaves. A BackendRun first writes a registry into a folder
 * of its own and points the child there through the environment. A test may then change that
 * environment or the registry, and run() starts the program and keeps what came back. In most
 * cases the command named in the registry is a probe that leaves the job, title and arguments it
 * got in files beside `out`, which the tests read back.
 */
#include "pdfprinter/session.h"
#include "safe_dir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives a marker text instead of empty bytes, so a probe that never
// ran is told apart from one that was handed an empty job.
QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString ownName() { return pdfprinter::accountOf(::geteuid()).value_or(pdfprinter::Account{}).name; }

QString launcher() { return safeProgram(QStringLiteral(LUMIVAR_PROGRAM_BIN "/LantovaRun")); }
QString probe() { return safeProgram(QStringLiteral(LANTOVA_PROBE)); }

// The backend as cupsd runs it, with a registry of its own (in a folder only
// root may change) naming the real launcher and the probe as the command.
struct BackendRun {
  // Must stay the first member: `out` is initialised from it, and members are initialised in the
  // order of their declaration.
  SafeDir dir;
  QString out = dir.filePath("probe.out");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // No process can exit with -100, so if run() stops at one of its ASSERTs, the caller's
  // comparison with a CUPS status still fails.
  int exitCode = -100;
  QByteArray output;
  QByteArray errors;

  // Jobs kept with nobody at the screen go to a folder of the test's, unless `extra` names one.
  explicit BackendRun(const QByteArray& extra = "Port lantovamon:/\n", const QString& launcher = ::launcher(),
                      const QString& command = probe() + " --flag") {
    QFile reg(dir.filePath("lantovamon.conf"));
    EXPECT_TRUE(reg.open(QIODevice::WriteOnly));
    // A registry line is a key, a space and the value. `extra` has to end with a line break of its
    // own, or the NoSessionFolder line below would be glued to its last entry.
    reg.write("Monitor LantovaMon lantovamon\nLauncher " + launcher.toUtf8() + "\nCommand " + command.toUtf8() +
              "\n" + extra);
    if (!extra.contains("NoSessionFolder")) reg.write("NoSessionFolder " + dir.filePath("kept").toUtf8() + "\n");
    reg.close();
    env.insert("CUPS_SERVERROOT", dir.path());
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    // No socket is ever made at this path, so the child cannot connect to the machine's real
    // system bus.
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus"));
    env.insert("PROBE_OUT", out);
  }
  // May be called again on the same object, with each call replacing the three results. A failing
  // ASSERT leaves this method alone, not the test that called it.
  void run(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LUMIVAR_PROGRAM_BIN "/LantovaMon/lantovamon"), args);
    ASSERT_TRUE(p.waitForStarted());
    p.write(input);
    // Gives the child its end of input. A backend reading the job from stdin would otherwise wait
    // for more until the 30 seconds are over.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    exitCode = p.exitCode();
    output = p.readAllStandardOutput();
    errors = p.readAllStandardError();
  }
};

// After status 1 the queue's error policy decides what becomes of the job; after status 5 the job
// is dropped and not tried again.
constexpr int kOk = 0, kFailed = 1, kCancel = 5;  // CUPS backend statuses

}  // namespace

TEST(LantovaBackend, ListsItsDeviceOnlyOnceThePortIsInstalled) {
  LANTOVA_NEED_SAFE_TREE();
  BackendRun installed;
  // Called without arguments, a CUPS backend lists its devices instead of printing.
  installed.run({});
  EXPECT_EQ(installed.exitCode, kOk);
  EXPECT_EQ(installed.output, "direct lantovamon:/ \"Lantova PDF printer\" \"Lantova PDF printer\"\n");

  BackendRun noPort("");
  noPort.run({});
  EXPECT_EQ(noPort.exitCode, kOk);
  EXPECT_EQ(noPort.output, "");
}

TEST(LantovaBackend, HandsTheJobFromFileOrStdinToTheLauncher) {
  LANTOVA_NEED_SAFE_TREE();
  const QByteArray job = "%!PS\n(job) show showpage\n";
  for (bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "file" : "stdin");
    BackendRun r;
    // The order is job number, user, title, copies and options; a sixth argument names the job's
    // file, and without it the job comes from stdin. A shell would expand or split this title, so
    // finding it unchanged in the probe's .title file shows that none touched it.
    QStringList args{"42", ownName(), "Exame; rm -rf / $(x)", "1", ""};
    if (fromFile) {
      QFile f(r.dir.filePath("job"));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(job);
      args << f.fileName();
    }
    r.run(args, fromFile ? QByteArray() : job);
    EXPECT_EQ(r.exitCode, kOk) << r.errors.toStdString();
    EXPECT_EQ(read(r.out), job);
    EXPECT_EQ(read(r.out + ".title"), "Exame; rm -rf / $(x)");
    EXPECT_TRUE(read(r.out + ".args").startsWith("--flag\n"));
    EXPECT_EQ(r.output, "") << "stdout belongs to the device";
  }
}

TEST(LantovaBackend, FailsOrCancelsInsteadOfReportingSuccess) {
  LANTOVA_NEED_SAFE_TREE();
  // Copies of the launcher and the probe where anybody may swap them.
  QTemporaryDir open;
  // QFile::copy carries the permissions over, so the copies can still be executed and are refused
  // for where they lie.
  ASSERT_TRUE(QFile::copy(probe(), open.filePath("probe")));
  ASSERT_TRUE(QFile::copy(launcher(), open.filePath("LantovaRun")));
  ::chmod(QFile::encodeName(open.path()).constData(), 0777);
  struct Case {
    const char* name;
    // Null leaves PROBE_EXIT unset. Exit code 2 of the probe has to come out as status 5, and its
    // 4 as status 1.
    const char* probeExit;
    bool openRegistry;
    QString launcher;
    QString command;
    int status;
    QByteArray says;
  };
  const QString kLauncher = launcher();
  const QString withFlag = probe() + " --flag";
  const Case cases[] = {
      {"the command fails", "2", false, kLauncher, withFlag, kCancel, "failed"},
      {"the command cannot store the job", "4", false, kLauncher, withFlag, kFailed,
       "ERROR: Lantova: job 7 could not be stored whole"},
      {"registry others may change", nullptr, true, kLauncher, withFlag, kFailed,
       "may be changed by another user (mode 0666)"},
      {"command others may change", nullptr, false, kLauncher, open.filePath("probe"), kFailed,
       "ERROR: Lantova: the command " + open.filePath("probe").toUtf8() + " is not run: /tmp may be changed by another user"},
      {"command without its path", nullptr, false, kLauncher, "probe", kFailed,
       "ERROR: Lantova: the command probe is not run: name its program by its full path"},
      {"launcher others may change", nullptr, false, open.filePath("LantovaRun"), withFlag, kFailed,
       "ERROR: Lantova: the launcher " + open.filePath("LantovaRun").toUtf8() + " is not run: /tmp may be changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackendRun r("Port lantovamon:/\n", c.launcher, c.command);
    if (c.probeExit) r.env.insert("PROBE_EXIT", c.probeExit);
    // Has to follow the constructor, which creates the registry, and come before run(), which has
    // it read.
    if (c.openRegistry) ::chmod(QFile::encodeName(r.dir.filePath("lantovamon.conf")).constData(), 0666);
    r.run({"7", ownName(), "t", "1", ""}, "job");
    EXPECT_EQ(r.exitCode, c.status);
    EXPECT_TRUE(r.errors.contains(c.says)) << r.errors.toStdString();
    // The cases with a probeExit do start the probe, so its output may exist there. The other four
    // must be refused before the command is started.
    if (c.status == kFailed && !c.probeExit) {
      EXPECT_EQ(read(r.out), "<missing>") << "nothing ran";
    }
  }
}

TEST(LantovaBackend, WithNobodyAtTheScreenEachUsersJobIsKeptInHisOwnFolderAndNamedInTheLog) {
  LANTOVA_NEED_SAFE_TREE();
  struct Case {
    QString user;
    bool rootOnly;
  };
  const Case cases[] = {{ownName(), false}, {"nobody", true}};
  for (const Case& c : cases) {
    // Giving a folder and files to another account takes root, so an ordinary user checks just his
    // own jobs.
    if (c.rootOnly && ::geteuid() != 0) continue;
    SCOPED_TRACE(c.user.toStdString());
    SafeDir keptDir;
    const QString kept = keptDir.filePath("kept");
    // As this text already names a NoSessionFolder, the constructor adds none. The command here is
    // the real LantovaPdf in place of the probe.
    BackendRun conf("Port lantovamon:/\nNoSessionFolder " + kept.toUtf8() + "\n", launcher(),
                    safeProgram(QStringLiteral(LUMIVAR_PROGRAM_BIN "/LantovaPdf")));
    const QByteArray pdf = "%PDF-1.4\n% a page\n%%EOF\n";
    const QDir folder(kept + u'/' + c.user);
    for (int job = 1; job <= 2; ++job) {
      // Both jobs carry the same title, so the second must find a name of its own and not replace
      // the first.
      conf.run({QString::number(job), c.user, "Laudo", "1", ""}, pdf);
      EXPECT_EQ(conf.exitCode, kOk) << conf.errors.toStdString();
      // The job's last line names its file.
      EXPECT_TRUE(conf.errors.contains(QStringLiteral("INFO: Lantova: job %1 done: %2/Laudo ")
                                           .arg(job)
                                           .arg(folder.path())
                                           .toUtf8()))
          << conf.errors.toStdString();
    }
    const QStringList files = folder.entryList({"Laudo *.pdf"}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2) << conf.errors.toStdString();
    for (const QString& f : files) EXPECT_EQ(read(folder.filePath(f)), pdf);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder.path()).constData(), &st), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the mode must
    // be exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const std::optional<pdfprinter::Account> owner = pdfprinter::accountNamed(c.user);
    ASSERT_TRUE(owner);
    EXPECT_EQ(st.st_uid, owner->uid);
    ASSERT_EQ(::stat(QFile::encodeName(folder.filePath(files.first())).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, owner->uid);
  }
}

TEST(LantovaBackend, WrongArgumentCountIsAFailure) {
  LANTOVA_NEED_SAFE_TREE();
  BackendRun r;
  // Three arguments are neither the empty list that asks for devices nor the five or six of a
  // print job.
  r.run({"1", "2", "3"});
  EXPECT_EQ(r.exitCode, kFailed);
  EXPECT_TRUE(r.errors.contains("Usage"));
}
