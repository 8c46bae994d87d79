/*
 * Checks the watchdog that compares the service's memory with a limit and then starts a cleaner
 * program or restarts the application. Two entry points drive it: onMemoryTimer measures and may
 * start the count-down, and onCheckTimer counts its ticks and asks for the restart at the
 * configured level. Print activity steers the same count-down through stopCheck and startCheck.
 * Clock, launcher, restart road and measurement are fakes, except in the last tests, which measure
 * real processes.
 */
#include "service/memory_watchdog.h"

#include <gtest/gtest.h>

#include <QProcess>

#include "platform/system.h"
#include "service_fixture.h"

using service::MemoryWatchdog;

namespace {

// The dog keeps the lambda and calls it for each measurement, so a test sets measured beforehand;
// an empty value stands for no process found. The counter shows whether a measurement took place
// at all. A memoryLevel of 9 means the ninth tick decides.
struct WatchdogTest : ::testing::Test, ServiceFixture {
  service::FlagTimer timer1;
  RecordingRoad road;
  std::optional<std::int64_t> measured;
  int measurements = 0;
  MemoryWatchdog dog{env, timer1, road, [this] {
                       ++measurements;
                       return measured;
                     }};

  WatchdogTest() {
    settings.memoryLimit = 284000000;
    settings.memoryLevel = 9;
    launcher.present = {QStringLiteral("Dovrane.exe")};
  }
  // One tick of Timer1, a little more than a second later.
  void checkTick() {
    clock.advanceMs(1024);
    dog.onCheckTimer();
  }
};

TEST_F(WatchdogTest, RestartsLevelTicksAfterTheLimitIsPassed) {
  settings.memoryWatchdog = true;
  measured = 300000000;
  dog.onMemoryTimer();
  EXPECT_TRUE(timer1.isActive());
  EXPECT_EQ(dog.caption(), QStringLiteral("300.000 K"));
  // Eight ticks stay below the level of 9, so nothing may happen yet. The ninth asks for the
  // restart, stops the timer and sets the count back to zero.
  for (int i = 0; i < 8; ++i) checkTick();
  EXPECT_TRUE(road.reasons.isEmpty());
  checkTick();
  ASSERT_EQ(road.reasons.size(), 1);
  EXPECT_EQ(road.reasons[0],
            QStringLiteral("- Reiniciando a aplicação automáticamente {Liberação de memória} \\ Chegou a : "
                           "300.000 K"));
  EXPECT_FALSE(timer1.isActive());
  EXPECT_EQ(dog.ticks(), 0);
  EXPECT_TRUE(launcher.started.empty());
}

// With the reboot helper missing, the restart does not happen: the ticks go on
// measuring but do not ask again every ten seconds; a print session's end, or
// the memory going under the limit and over it again, does.
TEST_F(WatchdogTest, AFailedRestartIsAskedForAgainAtTheNextReasonNotEveryTick) {
  settings.memoryWatchdog = true;
  settings.memoryLevel = 1;
  road.succeeds = false;
  measured = 300000000;
  // Plays one ten-second round. The check tick runs only if the measurement started the timer, so
  // with a level of 1 each started count-down leads to one request.
  auto tenSeconds = [&] {
    clock.advanceMs(10000);
    dog.onMemoryTimer();
    if (timer1.isActive()) checkTick();
  };
  // The first round asks and fails; the other five only measure. Six measurements for six rounds
  // also show that a check tick uses the stored value and does not measure again.
  for (int i = 0; i < 6; ++i) tenSeconds();
  EXPECT_EQ(road.reasons.size(), 1);
  EXPECT_EQ(measurements, 6);
  EXPECT_FALSE(timer1.isActive());

  dog.startCheck();  // an N-DELETE: a print session ended
  checkTick();
  EXPECT_EQ(road.reasons.size(), 2);
  tenSeconds();
  EXPECT_EQ(road.reasons.size(), 2);

  // Falling to 100000000, under the limit of 284000000, lifts the wait, so the next value above it
  // counts as a new reason. Without the low round the request count would stay at 2.
  measured = 100000000;
  tenSeconds();
  measured = 300000000;
  tenSeconds();
  EXPECT_EQ(road.reasons.size(), 3);

  // The cleaner still runs at every tick; only the restart waits.
  settings.memoryCleaner = true;
  launcher.started.clear();
  tenSeconds();
  tenSeconds();
  EXPECT_EQ(launcher.started.size(), 2u);
  EXPECT_EQ(road.reasons.size(), 3);
}

// With the watchdog setting off, passing the limit starts no count-down. The cleaner receives the
// plain executable name, without the .exe that the close command adds for its own helper.
TEST_F(WatchdogTest, CleanerStartsAtOnceAndNothingRestarts) {
  settings.memoryCleaner = true;
  measured = 300000000;
  dog.onMemoryTimer();
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(launcher.started[0].name, QStringLiteral("Dovrane.exe"));
  EXPECT_EQ(launcher.started[0].args, QStringList{platform::executableName()});
  EXPECT_FALSE(timer1.isActive());
  EXPECT_TRUE(road.reasons.isEmpty());
}

TEST_F(WatchdogTest, CleanerLogsTheMemoryWhenEventsAreLogged) {
  settings.memoryCleaner = true;
  settings.logEvents = true;
  measured = 300000000;
  dog.onMemoryTimer();
  EXPECT_EQ(log.text(), QStringLiteral("Efetuando a limpeza via Dovrane :: Memoria em uso\\Limite = "
                                       "300000000 \\ 284000000\r\n"));
}

TEST_F(WatchdogTest, MissingCleanerChangesNothing) {
  settings.memoryCleaner = true;
  launcher.present.clear();
  measured = 300000000;
  dog.onMemoryTimer();
  EXPECT_TRUE(launcher.started.empty());
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(road.reasons.isEmpty());
  EXPECT_FALSE(timer1.isActive());
}

// Each bound still belongs to the calmer colour: exactly 1000000 is green and exactly 1300000 is
// yellow. One byte more changes it.
TEST_F(WatchdogTest, ColourFollowsTheLimit) {
  settings.memoryWatchdog = true;
  settings.memoryLimit = 1300000;  // yellow above 1000000
  const struct {
    std::int64_t bytes;
    std::uint32_t colour;
  } cases[] = {{999999, service::kMemoryGreen},
               {1000000, service::kMemoryGreen},
               {1000001, service::kMemoryYellow},
               {1300000, service::kMemoryYellow},
               {1300001, service::kMemoryRed}};
  for (const auto& c : cases) {
    measured = c.bytes;
    dog.onMemoryTimer();
    EXPECT_EQ(dog.colour(), c.colour) << c.bytes;
  }
}

TEST_F(WatchdogTest, CaptionDropsTheLastThreeDigitsAndGroupsTheRest) {
  settings.memoryWatchdog = true;
  settings.memoryLimit = 2000000000;
  measured = 1234567890;
  dog.onMemoryTimer();
  // The digits are cut, not rounded: 1234567890 becomes 1234567, where rounding would give
  // 1234568.
  EXPECT_EQ(dog.caption(), QStringLiteral("1.234.567 K"));
  // Above what a 32-bit number holds.
  measured = 5000000000;
  dog.onMemoryTimer();
  EXPECT_EQ(dog.caption(), QStringLiteral("5.000.000 K"));
  EXPECT_EQ(dog.colour(), service::kMemoryRed);
}

TEST_F(WatchdogTest, BothFeaturesOffMeasuresNothing) {
  measured = 300000000;
  dog.onMemoryTimer();
  EXPECT_EQ(measurements, 0);
  EXPECT_TRUE(dog.caption().isEmpty());
  EXPECT_FALSE(dog.colour().has_value());
  EXPECT_FALSE(timer1.isActive());
}

TEST_F(WatchdogTest, NoProcessFoundKeepsTheLastMeasurement) {
  settings.memoryWatchdog = true;
  measured = 100000000;
  dog.onMemoryTimer();
  // An empty measurement must not be taken as zero: value, caption and colour all stay as they
  // were.
  measured.reset();
  dog.onMemoryTimer();
  EXPECT_EQ(dog.memoryInUse(), 100000000);
  EXPECT_EQ(dog.caption(), QStringLiteral("100.000 K"));
  EXPECT_EQ(dog.colour(), service::kMemoryGreen);
}

TEST_F(WatchdogTest, EveryPrintRequestStartsTheCountDownAgain) {
  settings.memoryWatchdog = true;
  measured = 300000000;
  dog.onMemoryTimer();
  for (int i = 0; i < 8; ++i) checkTick();
  // Stopping also clears the count. Had the eight earlier ticks been kept, the first tick after
  // startCheck would be the ninth and would restart too early.
  dog.stopCheck();  // a request arrives
  EXPECT_FALSE(timer1.isActive());
  EXPECT_EQ(dog.ticks(), 0);
  dog.startCheck();  // its N-DELETE
  for (int i = 0; i < 8; ++i) checkTick();
  EXPECT_TRUE(road.reasons.isEmpty());
  checkTick();
  EXPECT_EQ(road.reasons.size(), 1);
}

TEST_F(WatchdogTest, MeasurementsDuringTheCountDownDoNotStartItAgain) {
  // A count-down longer than the 10 s between measurements still ends.
  settings.memoryWatchdog = true;
  settings.memoryLevel = 20;
  measured = 300000000;
  dog.onMemoryTimer();
  // Measurements fall after ticks 9 and 18, both above the limit with the count-down running. If
  // either set the count back to zero, ticks() would not be 19 here and a level of 20 would never
  // be reached.
  for (int tick = 1; tick < 20; ++tick) {
    checkTick();
    if (tick % 9 == 0) dog.onMemoryTimer();
  }
  EXPECT_TRUE(road.reasons.isEmpty());
  EXPECT_EQ(dog.ticks(), 19);
  checkTick();
  EXPECT_EQ(road.reasons.size(), 1);
}

TEST_F(WatchdogTest, CheckBelowTheLimitDoesNotRestart) {
  settings.memoryWatchdog = true;
  measured = 200000000;
  dog.onMemoryTimer();
  EXPECT_FALSE(timer1.isActive());
  // startCheck runs the count-down whatever the memory is; the limit is compared when the level is
  // reached. At the ninth tick 200000000 is under 284000000, so the timer stops without a restart.
  dog.startCheck();
  for (int i = 0; i < 9; ++i) checkTick();
  EXPECT_TRUE(road.reasons.isEmpty());
  EXPECT_FALSE(timer1.isActive());
}

TEST_F(WatchdogTest, TimerGcLogsEveryTick) {
  options.timerGc = true;
  // A level of 3 keeps both ticks short of the decision. Steps of 1024 ms from 10:00:00 land in
  // seconds 1 and 2, with the newer line on top.
  settings.memoryLevel = 3;
  dog.startCheck();
  checkTick();
  checkTick();
  EXPECT_EQ(log.text(), QStringLiteral(">10:00:02\r\n>10:00:01\r\n"));
}

}  // namespace

namespace {

TEST(SystemMemoryMeasure, FindsTheRunningProgram) {
  const std::optional<std::int64_t> bytes = service::systemMemoryMeasure()();
  ASSERT_TRUE(bytes.has_value());
  // Memory use can change between the two readings, so half of the own size is a loose lower bound
  // rather than an exact match.
  EXPECT_GE(*bytes, static_cast<std::int64_t>(platform::ownResidentBytes()) / 2);
}

TEST(SystemMemoryMeasure, AnotherProgramOfTheSameNameDoesNotCount) {
  // Another installation of the service runs under the same file name.
  TempProgramFolder other;
  // The copy of sleep takes this program's file name but lies in another folder, so a search by
  // name alone would find both processes.
  const QString twin = other.file(platform::executableName());
  ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), twin));
  QProcess p;
  p.start(twin, {QStringLiteral("60")});
  ASSERT_TRUE(p.waitForStarted(10000));
  // The twin must really hold memory. With zero bytes, wrongly adding it would change nothing and
  // the test would prove nothing.
  ASSERT_GT(platform::residentBytesOfProcess(p.processId()), 0u);

  // Own memory is read before and after the measurement, so growth in between does not break the
  // upper bound.
  const auto before = static_cast<std::int64_t>(platform::ownResidentBytes());
  const std::optional<std::int64_t> bytes = service::systemMemoryMeasure()();
  const auto after = static_cast<std::int64_t>(platform::ownResidentBytes());
  ASSERT_TRUE(bytes.has_value());
  constexpr std::int64_t slack = 512 * 1024;  // far less than any other process holds
  EXPECT_GE(*bytes, before - slack);
  EXPECT_LE(*bytes, after + slack);
  // The twin would sleep for 60 seconds, so it is killed, and waiting for its end keeps p from
  // being destroyed while the process still runs.
  p.kill();
  p.waitForFinished();
}

}  // namespace
