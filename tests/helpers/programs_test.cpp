// The built helpers run for real in a temporary program folder, against a small
// stand-in program; only processes whose executable lies in that folder are ever
// matched or ended.
#include "common/launchword.h"
#include "common/linefile.h"
#include "platform/process_end.h"
#include "platform/system.h"
#include "support/settings_file.h"
#include "support/tempdir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

#include <signal.h>

#include <set>

namespace {

struct HelperProgramsTest : ::testing::Test {
  TempProgramFolder folder;
  // A name no process outside this test can have.
  const QString standIn = QStringLiteral("Standin%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));

  void SetUp() override {
    copyProgram(LUMIVAR_STANDIN, standIn);
    for (const char* helper : {"Kelbrun", "clear", "Mirrowen"})
      copyProgram(QDir(LUMIVAR_PROGRAM_BIN).filePath(helper), helper);
  }

  void TearDown() override {
    // Whatever still runs from this folder is ours.
    const QString inside = QDir(folder.path()).canonicalPath() + '/';
    for (const auto& p : platform::listProcesses())
      if (p.exePath.startsWith(inside)) ::kill(static_cast<pid_t>(p.pid), SIGKILL);
  }

  // /proc/<pid>/exe resolves links, so the programs are copied, not linked.
  void copyProgram(const QString& from, const QString& name) {
    const QString to = folder.file(name);
    ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
    QFile(to).setPermissions(QFile(from).permissions());
  }

  // Stand-in instances that have announced themselves: pid -> their arguments.
  std::map<std::int64_t, QStringList> announced() const {
    std::map<std::int64_t, QStringList> out;
    const QString prefix = standIn + '.';
    for (const QString& f : QDir(folder.path()).entryList({prefix + "*.args"}, QDir::Files)) {
      const qint64 pid = f.mid(prefix.size()).chopped(5).toLongLong();
      out[pid] = common::readLines(folder.file(f)).value_or(QStringList{});
    }
    return out;
  }

  // Waits, up to a deadline, until `count` stand-ins have announced themselves.
  std::map<std::int64_t, QStringList> waitForAnnounced(std::size_t count, int deadlineMs = 20000) {
    QElapsedTimer t;
    t.start();
    auto got = announced();
    while (got.size() < count && t.elapsed() < deadlineMs) {
      QThread::msleep(20);
      got = announced();
    }
    return got;
  }

  std::int64_t startStandIn() {
    const auto before = announced().size();
    const std::int64_t pid = platform::startDetached(folder.file(standIn), {}, folder.path());
    EXPECT_GT(pid, 0);
    EXPECT_EQ(waitForAnnounced(before + 1).size(), before + 1);
    return pid;
  }

  static bool running(std::int64_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray s = stat.readAll();
    const int close = s.lastIndexOf(')');
    return close > 0 && close + 2 < s.size() && s[close + 2] != 'Z';
  }

  // Runs a helper of the folder to its end (bounded); false when it did not end.
  // Offscreen, or with no display at all when `display` is false.
  bool runHelper(const char* helper, const QStringList& args, int deadlineMs = 30000, bool display = true) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LUMIVAR_PROGRAM_DIR"));  // the folder of its own executable
    if (display) {
      env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
      for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(QString::fromLatin1(name));
    }
    p.setProcessEnvironment(env);
    p.start(folder.file(helper), args);
    if (!p.waitForFinished(deadlineMs)) {
      p.kill();
      p.waitForFinished(5000);
      return false;
    }
    exitStatus = p.exitStatus();
    exitCode = p.exitCode();
    errors = QString::fromUtf8(p.readAllStandardError());
    return true;
  }
  QString errors;
  QProcess::ExitStatus exitStatus = QProcess::CrashExit;
  int exitCode = -1;
};

TEST_F(HelperProgramsTest, KelbrunStartsTheServiceWithTheLaunchWordAfterTheWait) {
  const QStringList lines = settingsFile({{L::ProgramFile, standIn + ".exe"}, {L::RestartDelay, "1"}});
  ASSERT_TRUE(common::writeLines(folder.file("ctrl/dpconfig.ini"), lines));

  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(runHelper("Kelbrun", {common::launchWord()}));
  EXPECT_EQ(exitStatus, QProcess::NormalExit);
  EXPECT_EQ(exitCode, 0);
  const auto got = waitForAnnounced(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_GE(t.elapsed(), 900);  // one second of countdown first
  EXPECT_EQ(got.begin()->second, QStringList{common::launchWord()});
}

// Without a screen nobody can close a message box: the helpers say it on the
// error stream and end with a failure code instead of waiting for ever.
TEST_F(HelperProgramsTest, HelpersWithoutAScreenWriteTheirMessageAndEndWithAFailure) {
  const QStringList lines = settingsFile({{L::ProgramFile, "Ausente.exe"}, {L::RestartDelay, "1"}});
  ASSERT_TRUE(common::writeLines(folder.file("ctrl/dpconfig.ini"), lines));
  struct Case {
    const char* helper;
    QStringList args;
    const char* message;
  };
  const Case cases[] = {
      {"Kelbrun", {}, "Não é possível rodar esta aplicação diretamente..."},
      {"Kelbrun", {common::launchWord()}, "O aplicativo principal Ausente.exe não esta disponível ou foi danificado!"},
      {"Mirrowen", {"Ausente.exe"}, "Erro ao tentar reiniciar o aplicativo !"},
  };
  for (const Case& c : cases) {
    for (bool display : {true, false}) {
      SCOPED_TRACE(std::string(c.helper) + ' ' + c.args.join(' ').toStdString() +
                   (display ? " offscreen" : " without a display"));
      ASSERT_TRUE(runHelper(c.helper, c.args, 20000, display)) << "still waiting after 20 s";
      EXPECT_EQ(exitStatus, QProcess::NormalExit);
      EXPECT_NE(exitCode, 0);
      EXPECT_TRUE(errors.contains(QString::fromUtf8(c.message))) << errors.toStdString();
    }
  }
}

// No display at all is no reason to leave the service down.
TEST_F(HelperProgramsTest, KelbrunWithoutADisplayStillStartsTheService) {
  const QStringList lines = settingsFile({{L::ProgramFile, standIn + ".exe"}, {L::RestartDelay, "1"}});
  ASSERT_TRUE(common::writeLines(folder.file("ctrl/dpconfig.ini"), lines));
  ASSERT_TRUE(runHelper("Kelbrun", {common::launchWord()}, 30000, false));
  EXPECT_EQ(exitStatus, QProcess::NormalExit);
  EXPECT_EQ(exitCode, 0) << errors.toStdString();
  EXPECT_EQ(waitForAnnounced(1).size(), 1u);
}

TEST_F(HelperProgramsTest, ClearEndsEveryInstanceAndStartsNothing) {
  const std::int64_t a = startStandIn();
  const std::int64_t b = startStandIn();
  ASSERT_TRUE(running(a) && running(b));

  ASSERT_TRUE(runHelper("clear", {standIn.toUpper() + ".EXE"}));
  EXPECT_EQ(exitStatus, QProcess::NormalExit);
  EXPECT_EQ(exitCode, 0);
  EXPECT_FALSE(running(a));
  EXPECT_FALSE(running(b));
  EXPECT_EQ(announced().size(), 2u);  // nobody started again
}

// Words that the toolkit would take as its own options still belong to the
// target: "<name>.exe -reverse" names no running program.
TEST_F(HelperProgramsTest, ClearMatchesTheWholeCommandLineToolkitOptionsIncluded) {
  const std::int64_t a = startStandIn();
  ASSERT_TRUE(runHelper("clear", {standIn + ".exe", "-reverse"}));
  EXPECT_EQ(exitStatus, QProcess::NormalExit);
  EXPECT_TRUE(running(a));
}

// As `clear sh` must spare bash: the end of a program's name is not its name.
TEST_F(HelperProgramsTest, ClearSparesAProgramWhoseNameOnlyEndsWithTheTarget) {
  const std::int64_t a = startStandIn();
  ASSERT_TRUE(runHelper("clear", {standIn.mid(3)}));
  EXPECT_EQ(exitStatus, QProcess::NormalExit);
  EXPECT_TRUE(running(a));
}

// Its own path as target: the closer matches itself and ends at the first tick,
// with no exit code of its own.
TEST_F(HelperProgramsTest, ACloserThatMatchesItselfEndsAtTheFirstTick) {
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(runHelper("clear", {QDir(folder.path()).canonicalPath() + "/clear"}));
  EXPECT_LT(t.elapsed(), 4000);  // five ticks would take 5.1 s
  EXPECT_EQ(exitStatus, QProcess::NormalExit);
  EXPECT_EQ(exitCode, 0);
}

TEST_F(HelperProgramsTest, MirrowenEndsTheProgramAndStartsItAgainFromItsFolder) {
  const std::int64_t old = startStandIn();
  ASSERT_TRUE(runHelper("Mirrowen", {standIn + ".exe"}));
  EXPECT_EQ(exitStatus, QProcess::NormalExit);
  EXPECT_EQ(exitCode, 0);
  EXPECT_FALSE(running(old));

  auto got = waitForAnnounced(2);
  ASSERT_EQ(got.size(), 2u);
  got.erase(old);
  const auto& [fresh, args] = *got.begin();
  EXPECT_TRUE(running(fresh));
  EXPECT_TRUE(args.isEmpty());
}

TEST_F(HelperProgramsTest, EndingKillsAProgramThatIgnoresTermAndSparesAReusedPid) {
  qputenv("STANDIN_IGNORE_TERM", "1");
  const std::int64_t stubborn = startStandIn();
  qunsetenv("STANDIN_IGNORE_TERM");
  const std::int64_t other = startStandIn();

  platform::ProcessInfo seenStubborn, seenOther;
  for (const auto& p : platform::listProcesses()) {
    if (p.pid == stubborn) seenStubborn = p;
    if (p.pid == other) seenOther = p;
  }
  ASSERT_EQ(seenStubborn.pid, stubborn);
  ASSERT_EQ(seenOther.pid, other);
  // As if the pid had gone to another program since the list was taken.
  seenOther.exePath = folder.file("SomethingElse");

  const auto ended = platform::endProcesses({seenStubborn, seenOther}, 200);
  EXPECT_EQ(ended, std::vector<std::int64_t>{stubborn});
  EXPECT_FALSE(running(stubborn));
  EXPECT_TRUE(running(other));
}

}  // namespace
