#include "service/restart_schedule.h"

#include <gtest/gtest.h>

#include "common/linefile.h"
#include "service_fixture.h"

using service::RestartSchedule;

namespace {

struct ScheduleTest : ::testing::Test, ServiceFixture {
  RecordingRoad road;

  ScheduleTest() {
    settings.scheduleOn = true;
    settings.memoryLevel = 0;  // every tick checks
    settings.restartTimeOn[0] = true;
    settings.restartTime[0] = QStringLiteral("10:00:00");
    settings.restartTime[1] = QStringLiteral("11:00:00");
    settings.restartTime[2] = QStringLiteral("12:00:00");
    settings.restartTime[3] = QStringLiteral("13:00:00");
  }
  void writeTimeFile(int n, const QString& text) {
    common::writeLines(folder.file(QStringLiteral("ctrl/time%1.ini").arg(n)), {text});
  }
  QString firedReason(int n) {
    return service::restart_reason::scheduled(n, settings.restartTime[n - 1]);
  }
};

TEST_F(ScheduleTest, FiresOnlyOnceTheTimeTextIsPassed) {
  const struct {
    QTime now;
    bool fires;
  } cases[] = {{QTime(9, 59, 59), false}, {QTime(10, 0, 0), false}, {QTime(10, 0, 1), true}};
  for (const auto& c : cases) {
    RecordingRoad r;
    RestartSchedule schedule(env, r);
    clock.set(QDateTime(QDate(2026, 12, 31), c.now));
    schedule.load();
    schedule.onMemoryTimer();
    EXPECT_EQ(r.reasons.size(), c.fires ? 1 : 0) << c.now.toString().toStdString();
  }
}

TEST_F(ScheduleTest, ChecksEveryTenthTickAtLevelNine) {
  settings.memoryLevel = 9;
  setTime(11, 0, 0);
  RestartSchedule schedule(env, road);
  schedule.load();
  for (int i = 0; i < 9; ++i) schedule.onMemoryTimer();
  EXPECT_EQ(schedule.ticks(), 9);
  schedule.resetTicks();  // a print request
  for (int i = 0; i < 9; ++i) schedule.onMemoryTimer();
  EXPECT_TRUE(road.reasons.isEmpty());
  schedule.onMemoryTimer();
  EXPECT_EQ(road.reasons, QStringList{firedReason(1)});
  EXPECT_EQ(schedule.ticks(), 0);
}

TEST_F(ScheduleTest, FiringRecordsTheDayAndMarksTheTime) {
  setTime(10, 30, 0);
  RestartSchedule schedule(env, road);
  schedule.load();
  schedule.onMemoryTimer();
  EXPECT_EQ(road.reasons,
            QStringList{QStringLiteral("- Reiniciando a aplicação programada para (1) : 10:00:00")});
  EXPECT_TRUE(schedule.done(1));
  EXPECT_EQ(readFile(QStringLiteral("ctrl/time1.ini")), QByteArray("31/12/2026\r\n"));
}

TEST_F(ScheduleTest, FiresOnceADayAlsoAcrossItsRestart) {
  setTime(10, 30, 0);
  {
    RestartSchedule first(env, road);
    first.load();
    first.onMemoryTimer();
  }
  // The run the restart started.
  clock.advanceMs(10000);
  RestartSchedule second(env, road);
  second.load();
  EXPECT_TRUE(second.done(1));
  for (int i = 0; i < 5; ++i) second.onMemoryTimer();
  EXPECT_EQ(road.reasons.size(), 1);

  // After midnight the first check clears the marks, a later one fires again.
  setDay(QDate(2027, 1, 1), QTime(10, 0, 5));
  second.onMemoryTimer();
  EXPECT_FALSE(second.done(1));
  EXPECT_EQ(second.scheduleDay(), QStringLiteral("01/01/2027"));
  EXPECT_EQ(road.reasons.size(), 1);
  second.onMemoryTimer();
  EXPECT_EQ(road.reasons.size(), 2);
  EXPECT_EQ(readFile(QStringLiteral("ctrl/time1.ini")), QByteArray("01/01/2027\r\n"));
}

TEST_F(ScheduleTest, NewDayClearsTheMarksButNotTheFiles) {
  writeTimeFile(1, QStringLiteral("31/12/2026"));
  setTime(23, 59, 0);
  RestartSchedule schedule(env, road);
  schedule.load();
  ASSERT_TRUE(schedule.done(1));
  setDay(QDate(2027, 1, 1), QTime(0, 0, 10));
  schedule.onMemoryTimer();
  EXPECT_FALSE(schedule.done(1));
  EXPECT_EQ(readFile(QStringLiteral("ctrl/time1.ini")), QByteArray("31/12/2026\r\n"));
  EXPECT_TRUE(road.reasons.isEmpty());
}

TEST_F(ScheduleTest, TimeFileThatDoesNotHoldTodayLeavesTheTimeDue) {
  const QString files[] = {QStringLiteral("30/12/2026"), QStringLiteral("  31/12/2026  "),
                           QStringLiteral("lixo"), QString()};
  const bool doneExpected[] = {false, true, false, false};
  setTime(10, 30, 0);
  for (int i = 0; i < 4; ++i) {
    writeTimeFile(1, files[i]);
    RestartSchedule schedule(env, road);
    schedule.load();
    EXPECT_EQ(schedule.done(1), doneExpected[i]) << files[i].toStdString();
  }
}

// A restart whose mark cannot be written (a full disk) would fire again after
// every start it causes: the time waits for the next day instead, with a line
// in the log box. A click still restarts.
TEST_F(ScheduleTest, TimeFileThatCannotBeWrittenWaitsInsteadOfRestartingInALoop) {
  blockFile(QStringLiteral("ctrl/time1.ini"));
  setTime(10, 30, 0);
  RestartSchedule schedule(env, road);
  schedule.load();
  EXPECT_FALSE(schedule.done(1));
  EXPECT_TRUE(schedule.active(1));
  schedule.onMemoryTimer();
  schedule.onMemoryTimer();
  EXPECT_TRUE(road.reasons.isEmpty());
  EXPECT_TRUE(schedule.done(1));
  EXPECT_TRUE(log.text().startsWith(QString::fromUtf8(
      "31/12/2026-10:30:00- Reinício agendado não efetuado (10:00:00) : ctrl/time1.ini não pôde ser gravado\r\n")))
      << log.text().toStdString();
  schedule.fireNow(1);
  EXPECT_EQ(road.reasons, QStringList{firedReason(1)});
}

TEST_F(ScheduleTest, OneTimeFiresPerTickWhenTheRestartEnds) {
  for (bool& on : settings.restartTimeOn) on = true;
  setTime(14, 0, 0);
  RestartSchedule schedule(env, road);
  schedule.load();
  schedule.onMemoryTimer();
  EXPECT_EQ(road.reasons, QStringList{firedReason(1)});
  EXPECT_FALSE(schedule.done(2));
}

TEST_F(ScheduleTest, FailedRestartGoesOnToTheNextTime) {
  for (bool& on : settings.restartTimeOn) on = true;
  road.succeeds = false;
  setTime(11, 30, 0);
  RestartSchedule schedule(env, road);
  schedule.load();
  schedule.onMemoryTimer();
  EXPECT_EQ(road.reasons, (QStringList{firedReason(1), firedReason(2)}));
  // Marked done: the failed times are not tried again today.
  schedule.onMemoryTimer();
  EXPECT_EQ(road.reasons.size(), 2);
}

TEST_F(ScheduleTest, ActiveTimesNeedTheScheduleAndTheirOwnFlag) {
  settings.restartTimeOn[2] = true;
  RestartSchedule schedule(env, road);
  schedule.load();
  EXPECT_TRUE(schedule.active(1));
  EXPECT_FALSE(schedule.active(2));
  EXPECT_TRUE(schedule.active(3));

  settings.scheduleOn = false;
  setTime(23, 0, 0);
  schedule.load();
  EXPECT_FALSE(schedule.active(1));
  for (int i = 0; i < 5; ++i) schedule.onMemoryTimer();
  EXPECT_EQ(schedule.ticks(), 0);
  EXPECT_TRUE(road.reasons.isEmpty());
}

TEST_F(ScheduleTest, ClickFiresAtOnceWhateverTheTime) {
  settings.restartTimeOn[3] = true;
  setTime(6, 0, 0);
  RestartSchedule schedule(env, road);
  schedule.load();
  schedule.fireNow(4);
  EXPECT_EQ(road.reasons, QStringList{firedReason(4)});
  EXPECT_TRUE(schedule.done(4));
  EXPECT_EQ(readFile(QStringLiteral("ctrl/time4.ini")), QByteArray("31/12/2026\r\n"));
}

TEST_F(ScheduleTest, TimeWithoutTextFiresAtTheFirstCheck) {
  settings.restartTime[0].clear();
  setTime(0, 0, 1);
  RestartSchedule schedule(env, road);
  schedule.load();
  schedule.onMemoryTimer();
  EXPECT_EQ(road.reasons,
            QStringList{QStringLiteral("- Reiniciando a aplicação programada para (1) : 00:00:00")});
}

}  // namespace
