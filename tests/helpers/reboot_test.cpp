#include "helpers/reboot.h"

#include "common/launchword.h"
#include "common/linefile.h"
#include "fakes.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using helpers::RebootRun;

namespace {

TEST(LaunchCommandLine, OnlyTheLaunchWordAloneIsAccepted) {
  const QString word = common::launchWord();
  struct Case {
    QStringList args;
    bool accepted;
  } cases[] = {
      {{word}, true},
      {{}, false},
      {{word, "DEBUG"}, false},
      {{word + " "}, false},
      {{word, ""}, false},  // a trailing blank on the command line
      {{" " + word}, false},
      {{word.toLower()}, false},
      {{"DEBUG", word}, false},
      {{word.left(word.size() - 1)}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(helpers::isLaunchCommandLine(c.args), c.accepted) << '[' << c.args.join('|').toStdString() << ']';
}

// A settings file of `count` lines; line 30 holds `wait` and lines 3 to 26 the
// values the helper shows.
void writeSettings(const TempProgramFolder& folder, int count, const QString& wait,
                   const QString& program = "Lumivar.exe") {
  QStringList lines;
  for (int i = 1; i <= count; ++i) lines << QStringLiteral("x%1").arg(i);
  auto put = [&](int n, const QString& v) { if (n <= count) lines[n - 1] = v; };
  put(3, "PRINTSCP");
  put(4, "10.0.0.7");
  put(5, "1040");
  put(25, "Sala de laudos");
  put(26, program);
  put(30, wait);
  ASSERT_TRUE(common::writeLines(folder.file("ctrl/dpconfig.ini"), lines));
}

TEST(RebootSettings, ReadsTheValuesByLineOrTakesTheDefaultsWithoutAFile) {
  struct Case {
    int lines;  // 0: no settings file
    const char* aeTitle;
    const char* address;
    const char* description;
    const char* program;
    int wait;
  } cases[] = {
      {0, "KVPRINTER", "127.0.0.1 \\ 104", "", "Lumivar.exe", 5},
      {56, "PRINTSCP", "10.0.0.7 \\ 1040", "Sala de laudos", "Lumivar.exe", 2},
      {4, "PRINTSCP", "10.0.0.7 \\ ", "", "", 5},  // short file: what is missing stays empty
  };
  for (const Case& c : cases) {
    TempProgramFolder folder;
    if (c.lines > 0) writeSettings(folder, c.lines, "2");
    const auto s = helpers::readRebootSettings(folder.path());
    EXPECT_EQ(s.aeTitle, c.aeTitle) << c.lines;
    EXPECT_EQ(s.addressText(), c.address) << c.lines;
    EXPECT_EQ(s.description, c.description) << c.lines;
    EXPECT_EQ(s.program, c.program) << c.lines;
    EXPECT_EQ(s.waitSeconds, c.wait) << c.lines;
  }
}

TEST(RebootSettings, WaitComesFromTheLeadingNumberOfLine30AndZeroMeansFive) {
  struct Case {
    int lines;
    const char* line30;
    int wait;
  } cases[] = {
      {56, "3", 3},     {56, "0", 5},   {56, "", 5},     {56, "abc", 5},
      {56, "7 s", 7},   {56, "2.5", 2}, {56, "3.5", 4},  {56, "99999", 5},  // too big for the wait
      {56, "0.4", 5},   // rounds to 0
      {56, "32767", 32767}, {56, "32767.5", 5},  // rounds past the 16-bit wait
      {29, "", 5},      // file without line 30
      {30, "10", 10},
  };
  for (const Case& c : cases) {
    TempProgramFolder folder;
    writeSettings(folder, c.lines, c.line30);
    EXPECT_EQ(helpers::readRebootSettings(folder.path()).waitSeconds, c.wait)
        << c.lines << " lines, line 30 \"" << c.line30 << '"';
  }
}

struct RebootRunTest : ::testing::Test {
  TempProgramFolder folder;
  const QDateTime t0{QDate(2026, 12, 31), QTime(3, 0)};
  platform::ManualClock clock{t0};
  FakeStarter starter;
  platform::RecordingMessages messages;

  void addProgram(const QString& name) { ASSERT_TRUE(::addProgram(folder.path(), name)); }
  std::unique_ptr<RebootRun> makeRun(const QStringList& args) {
    auto run = std::make_unique<RebootRun>(args, folder.path(), clock, starter, messages);
    run->activate();
    return run;
  }
  void at(RebootRun& run, qint64 ms) {
    clock.set(t0.addMSecs(ms));
    run.advance();
  }
};

TEST_F(RebootRunTest, WaitsTheSecondsOfLine30ThenStartsTheServiceWithTheLaunchWord) {
  writeSettings(folder, 56, "3");
  addProgram("Lumivar");
  auto run = makeRun({common::launchWord()});
  std::vector<QString> events;
  starter.events = &events;
  run->onTick([&events](int s) { events.push_back(QStringLiteral("tick %1").arg(s)); });
  at(*run, 999);
  EXPECT_EQ(run->elapsed(), 0);
  at(*run, 2999);
  EXPECT_EQ(run->elapsed(), 2);
  EXPECT_TRUE(starter.calls.empty());
  EXPECT_FALSE(run->mayClose());
  EXPECT_EQ(run->msUntilNextTick(), 1);

  at(*run, 3000);
  ASSERT_EQ(starter.calls.size(), 1u);
  EXPECT_EQ(starter.calls[0].program, folder.file("Lumivar"));
  EXPECT_EQ(starter.calls[0].args, QStringList{common::launchWord()});
  EXPECT_EQ(events, (std::vector<QString>{"tick 1", "tick 2", "tick 3", "start"}));  // bar full first
  EXPECT_TRUE(run->finished());
  EXPECT_TRUE(run->mayClose());
  EXPECT_EQ(run->msUntilNextTick(), -1);
  at(*run, 60000);
  EXPECT_EQ(starter.calls.size(), 1u);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(RebootRunTest, NoSettingsFileWaitsFiveSeconds) {
  addProgram("Lumivar");
  auto run = makeRun({common::launchWord()});
  at(*run, 4999);
  EXPECT_TRUE(starter.calls.empty());
  at(*run, 5000);
  EXPECT_EQ(starter.calls.size(), 1u);
}

TEST_F(RebootRunTest, AnyOtherCommandLineIsRefusedAndNothingStarts) {
  addProgram("Lumivar");
  auto run = makeRun({common::launchWord(), "x"});
  EXPECT_TRUE(run->refused());
  EXPECT_TRUE(run->finished());
  at(*run, 10000);
  EXPECT_TRUE(starter.calls.empty());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::Critical);
  EXPECT_EQ(messages.shown[0].title, "Kelbrun");
  EXPECT_EQ(messages.shown[0].text, "Não é possível rodar esta aplicação diretamente...");
}

TEST_F(RebootRunTest, AMainProgramThatCannotBeStartedIsReported) {
  struct Case {
    const char* program;
    bool present;   // a file of that name lies in the program folder
    bool startFails;
  } cases[] = {
      {"Lumivar.exe", false, false},
      {"Lumivar.exe", true, true},       // there, but the start fails
      {"../Lumivar.exe", false, false},  // outside the program folder: never started
      {"/bin/true", false, false},
  };
  for (const Case& c : cases) {
    TempProgramFolder f;
    writeSettings(f, 56, "1", c.program);
    if (c.present) { ASSERT_TRUE(::addProgram(f.path(), "Lumivar")); }
    FakeStarter st;
    st.result = c.startFails ? -1 : 4242;
    platform::RecordingMessages ms;
    RebootRun run({common::launchWord()}, f.path(), clock, st, ms);
    run.activate();
    clock.set(t0.addMSecs(1000));
    run.advance();
    clock.set(t0);
    EXPECT_TRUE(run.finished());
    EXPECT_EQ(st.calls.size(), c.present ? 1u : 0u) << c.program;
    ASSERT_EQ(ms.shown.size(), 1u) << c.program;
    EXPECT_EQ(ms.shown[0].icon, platform::MessageIcon::Exclamation);
    EXPECT_EQ(ms.shown[0].title, "Kelbrun");
    const QString exe = QString::fromUtf8(c.program);
    EXPECT_EQ(ms.shown[0].text,
              "O aplicativo principal " + exe +
                  " não esta disponível ou foi danificado! \r\n"
                  "Verifique na pasta de origem do aplicativo se o arquivo esta ausente,\r\n"
                  "Processo : Acesso ao módulo principal [ " + exe + " ]...");
  }
}

}  // namespace
