#include "helpers/closer.h"

#include "fakes.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using helpers::CloserKind;
using helpers::CloserRun;
using platform::ProcessInfo;

namespace {

TEST(CloserTarget, IsTheWholeCommandLineOrCalcWhenEmpty) {
  struct Case {
    QStringList args;
    QString target;
  } cases[] = {
      {{}, "calc.exe"},
      {{"Lumivar.exe"}, "Lumivar.exe"},
      {{"My", "Program.exe"}, "My Program.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(helpers::closerTarget(c.args), c.target) << c.args.join('|').toStdString();
}

TEST(ExePathMatches, ComparesTheWholeFileNameWithoutRegardToCaseOrExe) {
  struct Case {
    const char* path;
    const char* target;
    bool matches;
  } cases[] = {
      {"/opt/lumivar/Lumivar", "Lumivar", true},
      {"/opt/lumivar/Lumivar", "LUMIVAR", true},
      {"/opt/lumivar/Lumivar", "Lumivar.exe", true},   // settings name of the same program
      {"/opt/lumivar/Lumivar", "lumivar.EXE", true},
      {"/opt/wine/Lumivar.exe", "Lumivar.exe", true},
      {"/opt/wine/Lumivar.EXE", "Lumivar", true},
      {"/opt/lumivar/Lumivar", "ar", false},           // never a part of the name
      {"/usr/bin/bash", "sh", false},
      {"/usr/bin/bash", "sh.exe", false},
      {"/usr/bin/Unclear", "clear.exe", false},
      {"/usr/bin/clear", "clear.exe", true},
      {"/opt/lumivar/Lumivar2", "Lumivar.exe", false},
      {"/opt/lumivar/Lumivar", "Lumivar2", false},
      {"/opt/lumivar/Lumivar.exe.bak", "Lumivar.exe", false},
      {"/opt/lumivar/Lumivar", "lumivar/Lumivar", false},  // a folder part: the whole path
      {"/opt/lumivar/Lumivar", "/OPT/lumivar/Lumivar.exe", true},
      {"/usr/bin/calc", "calc.exe", true},
      {"", "Lumivar.exe", false},                      // unreadable executable
      {"/opt/lumivar/Lumivar", "", false},
      {"/bin/x.exe", ".exe", false},
      {"/bin/.exe", ".exe", true},
      {"/bin/x", ".exe", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(helpers::exePathMatches(c.path, c.target), c.matches) << c.path << " ~ " << c.target;
}

// Processes of user 1000 (the closer's) and of others; the closer itself is pid 100.
std::vector<ProcessInfo> machine() {
  return {
      {1, 0, "/usr/lib/systemd/systemd", 0},
      {100, 1000, "/opt/lumivar/clear", 0},
      {200, 1000, "/opt/lumivar/Lumivar", 0},
      {201, 0, "/opt/lumivar/Lumivar", 0},     // another user's service
      {202, 1001, "/opt/lumivar/Lumivar", 0},
      {203, 1000, "/home/u/LUMIVAR", 0},
      {204, 1000, "/usr/bin/Unclear", 0},
      {205, 1000, "", 0},                      // exe not readable
  };
}

std::vector<std::int64_t> pids(const std::vector<ProcessInfo>& ps) {
  std::vector<std::int64_t> out;
  for (const auto& p : ps) out.push_back(p.pid);
  return out;
}

TEST(SelectProcesses, TakesOnlyTheUsersMatchesAndReportsItselfApart) {
  struct Case {
    const char* target;
    std::vector<std::int64_t> others;
    bool self;
  } cases[] = {
      {"Lumivar.exe", {200, 203}, false},  // every instance, no other user's
      {"clear.exe", {}, true},             // its own name: itself, not Unclear
      {"clear", {}, true},
      {"Unclear", {204}, false},
      {"calc.exe", {}, false},
      {"ar", {}, false},                   // a part of names reaches nobody
  };
  for (const Case& c : cases) {
    const auto sel = helpers::selectProcesses(machine(), c.target, 1000, 100);
    EXPECT_EQ(pids(sel.others), c.others) << c.target;
    EXPECT_EQ(sel.self, c.self) << c.target;
  }
}

TEST(SelectProcesses, SparesAProgramOfTheSameNameThatRunsAsAnotherUser) {
  const auto sel = helpers::selectProcesses(machine(), "Lumivar", 0, 100);
  EXPECT_EQ(pids(sel.others), (std::vector<std::int64_t>{201}));
  EXPECT_FALSE(sel.self);
}

struct CloserRunTest : ::testing::Test {
  TempProgramFolder folder;
  platform::ManualClock clock{QDateTime(QDate(2026, 12, 31), QTime(10, 0))};
  FakeProcessTable processes;
  FakeStarter starter;
  platform::RecordingMessages messages;
  std::vector<QString> events;

  CloserRunTest() {
    processes.events = &events;
    processes.processes = {{100, 1000, "/opt/lumivar/Mirrowen", 0},
                           {300, 1000, "/opt/lumivar/Lumivar", 0},
                           {301, 1000, "/opt/lumivar/Lumivar", 0},
                           {302, 1000, "/opt/other/Notepad", 0}};
  }

  void addProgram(const QString& name) { ASSERT_TRUE(::addProgram(folder.path(), name)); }

  std::unique_ptr<CloserRun> makeRun(CloserKind kind, const QStringList& args) {
    clock.set(QDateTime(QDate(2026, 12, 31), QTime(10, 0)));
    auto run = std::make_unique<CloserRun>(kind, args, clock,
                                           CloserRun::Environment{processes, starter, messages, folder.path()});
    run->onBar([this](int n) { events.push_back(QStringLiteral("bar %1").arg(n)); });
    return run;
  }

  void at(CloserRun& run, qint64 ms) {
    clock.set(QDateTime(QDate(2026, 12, 31), QTime(10, 0)).addMSecs(ms));
    run.advance();
  }
};

TEST_F(CloserRunTest, ClearShowsFiveBarsEndsTheMatchesOnTheFirstTickAndStartsNothing) {
  auto run = makeRun(CloserKind::Clear, {"Lumivar.exe"});
  at(*run, 1023);
  EXPECT_EQ(run->barsShown(), 0);
  EXPECT_TRUE(processes.endCalls.empty());
  EXPECT_EQ(run->msUntilNextTick(), 1);

  at(*run, 1024);
  ASSERT_EQ(processes.endCalls.size(), 1u);
  EXPECT_EQ(processes.endCalls[0], (std::vector<std::int64_t>{300, 301}));
  EXPECT_EQ(events, (std::vector<QString>{"bar 1", "end"}));  // bar painted before the work

  at(*run, 5119);
  EXPECT_EQ(run->barsShown(), 4);
  EXPECT_FALSE(run->finished());
  at(*run, 5120);
  EXPECT_EQ(run->barsShown(), 5);
  EXPECT_TRUE(run->finished());
  EXPECT_EQ(run->msUntilNextTick(), -1);
  at(*run, 20000);
  EXPECT_EQ(run->barsShown(), 5);  // bar 6 never shows
  EXPECT_EQ(processes.endCalls.size(), 1u);
  EXPECT_TRUE(starter.calls.empty());
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CloserRunTest, MirrowenStartsTheTargetOnceAfterTheFifthTickEvenWhenNothingMatched) {
  addProgram("Viewer");
  auto run = makeRun(CloserKind::Mirrowen, {"Viewer.exe"});
  at(*run, 4000);
  EXPECT_TRUE(starter.calls.empty());
  at(*run, 9000);  // a late timer catches up on every tick in order
  EXPECT_EQ(events, (std::vector<QString>{"bar 1", "bar 2", "bar 3", "bar 4", "bar 5"}));
  ASSERT_EQ(starter.calls.size(), 1u);
  EXPECT_EQ(starter.calls[0].program, folder.file("Viewer"));
  EXPECT_TRUE(starter.calls[0].args.isEmpty());
  EXPECT_TRUE(run->finished());
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CloserRunTest, MirrowenThatCannotRestartSaysWhichFileItLookedFor) {
  const char* targets[] = {
      "Lumivar.exe",     // not in the program folder
      "../Lumivar.exe",  // names outside the program folder are never started
      "/bin/true",
  };
  for (const char* target : targets) {
    const QString t = QString::fromUtf8(target);
    messages.shown.clear();
    starter.calls.clear();
    auto run = makeRun(CloserKind::Mirrowen, {t});
    at(*run, 6000);
    EXPECT_TRUE(run->finished());
    EXPECT_TRUE(starter.calls.empty()) << target;
    ASSERT_EQ(messages.shown.size(), 1u) << target;
    EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::Critical);
    EXPECT_EQ(messages.shown[0].title, "Mirrowen");
    EXPECT_EQ(messages.shown[0].text, "Erro ao tentar reiniciar o aplicativo !\r\nVerifique o objeto : " +
                                          folder.path() + "/" + t);
  }
}

TEST_F(CloserRunTest, ADoubleClickBeforeTheFirstTickEndsNothing) {
  auto run = makeRun(CloserKind::Mirrowen, {"Lumivar.exe"});
  at(*run, 500);
  run->cancel();
  at(*run, 6000);
  EXPECT_TRUE(run->finished());
  EXPECT_TRUE(processes.endCalls.empty());
  EXPECT_TRUE(starter.calls.empty());
}

TEST_F(CloserRunTest, ADoubleClickWhileTheFirstBarPaintsStillEndsNothing) {
  auto run = makeRun(CloserKind::Clear, {"Lumivar.exe"});
  run->onBar([&run](int) { run->cancel(); });
  at(*run, 1024);
  EXPECT_TRUE(run->finished());
  EXPECT_TRUE(processes.endCalls.empty());
}

TEST_F(CloserRunTest, ACloserMatchingItsOwnNameEndsTheOthersFirstAndThenItself) {
  processes.processes.push_back({303, 1000, "/opt/old/Mirrowen", 0});
  addProgram("Mirrowen");
  auto run = makeRun(CloserKind::Mirrowen, {"mirrowen.exe"});
  at(*run, 1024);
  ASSERT_EQ(processes.endCalls.size(), 1u);
  EXPECT_EQ(processes.endCalls[0], (std::vector<std::int64_t>{303}));
  EXPECT_TRUE(run->endedItself());
  EXPECT_TRUE(run->finished());
  at(*run, 6000);
  EXPECT_TRUE(starter.calls.empty());  // ended before its restart, as any ended process
}

TEST_F(CloserRunTest, EmptyCommandLineClosesCalc) {
  processes.processes.push_back({400, 1000, "/usr/bin/calc", 0});
  auto run = makeRun(CloserKind::Clear, {});
  at(*run, 1024);
  ASSERT_EQ(processes.endCalls.size(), 1u);
  EXPECT_EQ(processes.endCalls[0], (std::vector<std::int64_t>{400}));
}

}  // namespace
