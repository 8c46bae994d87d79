#include "pdfprinter/session.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString ownName() { return pdfprinter::accountOf(::geteuid()).value_or(pdfprinter::Account{}).name; }

// The backend as cupsd runs it, with a registry of its own naming the real
// launcher and the probe as the command.
struct BackendRun {
  QTemporaryDir dir;
  QString out = dir.filePath("probe.out");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  int exitCode = -100;
  QByteArray output;
  QByteArray errors;

  explicit BackendRun(const QByteArray& extra = "Port lantovamon:/\n") {
    QFile reg(dir.filePath("lantovamon.conf"));
    EXPECT_TRUE(reg.open(QIODevice::WriteOnly));
    reg.write("Monitor LantovaMon lantovamon\nLauncher " LUMIVAR_PROGRAM_BIN "/LantovaRun\nCommand " LANTOVA_PROBE
              " --flag\n" + extra);
    reg.close();
    env.insert("CUPS_SERVERROOT", dir.path());
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus"));
    env.insert("PROBE_OUT", out);
  }
  void run(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LUMIVAR_PROGRAM_BIN "/LantovaMon/lantovamon"), args);
    ASSERT_TRUE(p.waitForStarted());
    p.write(input);
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    exitCode = p.exitCode();
    output = p.readAllStandardOutput();
    errors = p.readAllStandardError();
  }
};

constexpr int kOk = 0, kFailed = 1, kCancel = 5;  // CUPS backend statuses

}  // namespace

TEST(LantovaBackend, ListsItsDeviceOnlyOnceThePortIsInstalled) {
  BackendRun installed;
  installed.run({});
  EXPECT_EQ(installed.exitCode, kOk);
  EXPECT_EQ(installed.output, "direct lantovamon:/ \"Lantova PDF printer\" \"Lantova PDF printer\"\n");

  BackendRun noPort("");
  noPort.run({});
  EXPECT_EQ(noPort.exitCode, kOk);
  EXPECT_EQ(noPort.output, "");
}

TEST(LantovaBackend, HandsTheJobFromFileOrStdinToTheLauncher) {
  const QByteArray job = "%!PS\n(job) show showpage\n";
  for (bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "file" : "stdin");
    BackendRun r;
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
  struct Case {
    const char* name;
    const char* user;  // nullptr: the own account
    const char* probeExit;
    bool openRegistry;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"another user's job", "someone-else", nullptr, false, kCancel, "refused"},
      {"the command fails", nullptr, "2", false, kCancel, "failed"},
      {"registry others may change", nullptr, nullptr, true, kFailed, "another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackendRun r;
    if (c.probeExit) r.env.insert("PROBE_EXIT", c.probeExit);
    if (c.openRegistry) ::chmod(QFile::encodeName(r.dir.filePath("lantovamon.conf")).constData(), 0666);
    r.run({"7", c.user ? QString::fromLatin1(c.user) : ownName(), "t", "1", ""}, "job");
    EXPECT_EQ(r.exitCode, c.status);
    EXPECT_TRUE(r.errors.contains(c.says)) << r.errors.toStdString();
    if (c.status == kFailed || c.user) {
      EXPECT_EQ(read(r.out), "<missing>");
    }
  }
}

TEST(LantovaBackend, WrongArgumentCountIsAFailure) {
  BackendRun r;
  r.run({"1", "2", "3"});
  EXPECT_EQ(r.exitCode, kFailed);
  EXPECT_TRUE(r.errors.contains("Usage"));
}
