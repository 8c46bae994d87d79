#include "service/restarter.h"

#include <gtest/gtest.h>

#include "common/launchword.h"
#include "service_fixture.h"

using service::Restarter;

namespace {

struct RestarterTest : ::testing::Test, ServiceFixture {
  QStringList events;  // reboot log lines, "tray", "end", in order
  service::RestartHooks hooks{[this](const QString& l) { events << l; },
                              [this] { events << QStringLiteral("tray"); },
                              [this] { events << QStringLiteral("end"); }};

  RestarterTest() {
    settings.supportProgramFile = QStringLiteral("Kelbrun.exe");
    launcher.present = {QStringLiteral("Kelbrun.exe")};
    log.setText(QStringLiteral("older line\r\n"));
  }
  static QString reason() { return service::restart_reason::scheduled(2, QStringLiteral("09:00:00")); }
  static QString line() {
    return QStringLiteral("31/12/2026-10:00:00- Reiniciando a aplicação programada para (2) : 09:00:00");
  }
};

TEST_F(RestarterTest, LogsStartsTheHelperWithTheLaunchWordAndEnds) {
  Restarter r(env, hooks);
  EXPECT_TRUE(r.restart(reason()));
  EXPECT_EQ(events, (QStringList{line(), QStringLiteral("tray"), QStringLiteral("end")}));
  EXPECT_EQ(log.text(), QStringLiteral("older line\r\n") + line() + QStringLiteral("\r\n"));
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(launcher.started[0].name, QStringLiteral("Kelbrun.exe"));
  EXPECT_EQ(launcher.started[0].args, QStringList{common::launchWord()});
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_FALSE(exists(QStringLiteral("logs")));  // the log box is saved only when asked
}

TEST_F(RestarterTest, MissingHelperShowsTheMessageAndTheServiceRunsOn) {
  settings.supportProgramFile = QStringLiteral("Outro.exe");
  Restarter r(env, hooks);
  EXPECT_FALSE(r.restart(reason()));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::Exclamation);
  EXPECT_EQ(messages.shown[0].title, QStringLiteral("Lumivar"));
  EXPECT_EQ(messages.shown[0].text,
            QStringLiteral("O aplicativo auxiliar de segurança, esta ausente ou contem erro !\r\n"
                           "Verifique na pasta de origem se o aplicativo Outro.exe  esta correto...\r\n"
                           "Processo : Módulo principal..."));
  // The log line stays; the program does not end.
  EXPECT_EQ(events, QStringList{line()});
  EXPECT_TRUE(log.text().endsWith(line() + QStringLiteral("\r\n")));
  EXPECT_FALSE(r.ending());
  // A later restart is tried again.
  launcher.present << QStringLiteral("Outro.exe");
  EXPECT_TRUE(r.restart(reason()));
}

TEST_F(RestarterTest, OpenAssociationsAreWaitedForAndCountedBeforeTheRestart) {
  int drainedFor = 0;
  hooks.drainAssociations = [&](int ms) {
    drainedFor = ms;
    events << QStringLiteral("drain");
    return 2;
  };
  hooks.resumeAccepting = [&] { events << QStringLiteral("resume"); };
  const QString waited = QStringLiteral("31/12/2026-10:00:00- Associações abertas aguardadas antes de reiniciar : 2");
  {
    Restarter r(env, hooks);
    EXPECT_TRUE(r.restart(reason()));
    EXPECT_EQ(drainedFor, 30000);
    EXPECT_EQ(events, (QStringList{QStringLiteral("drain"), waited, line(), QStringLiteral("tray"), QStringLiteral("end")}));
  }
  // A helper that is there but does not start: accepting again, before the
  // message that may wait long for its reader.
  events.clear();
  launcher.failing << QStringLiteral("Kelbrun.exe");
  std::size_t messagesAtResume = 99;
  hooks.resumeAccepting = [&] {
    events << QStringLiteral("resume");
    messagesAtResume = messages.shown.size();
  };
  {
    Restarter r(env, hooks);
    EXPECT_FALSE(r.restart(reason()));
    EXPECT_EQ(events, (QStringList{QStringLiteral("drain"), waited, line(), QStringLiteral("resume")}));
    EXPECT_EQ(messagesAtResume, 0u);
    EXPECT_EQ(messages.shown.size(), 1u);
  }
  // A helper that is not there at all: nobody is turned away for a restart that
  // cannot happen.
  events.clear();
  settings.supportProgramFile = QStringLiteral("Outro.exe");
  Restarter r(env, hooks);
  EXPECT_FALSE(r.restart(reason()));
  EXPECT_EQ(events, QStringList{line()});
  EXPECT_EQ(messages.shown.size(), 2u);
}

// The reason line tells when the restart was decided, however long the wait;
// the count of associations waited for only when there were any.
TEST_F(RestarterTest, ReasonIsStampedWhenDecidedAndTheWaitOnlyWhenThereWasOne) {
  for (int open : {0, 1}) {
    SCOPED_TRACE(open);
    events.clear();
    setTime(10, 0, 0);
    hooks.drainAssociations = [&](int) {
      clock.advanceMs(20000);
      return open;
    };
    Restarter r(env, hooks);
    EXPECT_TRUE(r.restart(reason()));
    QStringList expected{line(), QStringLiteral("tray"), QStringLiteral("end")};
    if (open)
      expected.prepend(QStringLiteral("31/12/2026-10:00:20- Associações abertas aguardadas antes de reiniciar : 1"));
    EXPECT_EQ(events, expected);
  }
}

TEST_F(RestarterTest, NothingMoreStartsOnceTheProgramIsEnding) {
  Restarter r(env, hooks);
  r.restart(reason());
  EXPECT_TRUE(r.restart(service::restart_reason::blockedNGet()));
  EXPECT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(events.size(), 3);
}

TEST_F(RestarterTest, SavesTheLogBoxWhenAskedTo) {
  options.saveLogBeforeRestart = true;
  Restarter r(env, hooks);
  r.restart(reason());
  EXPECT_EQ(readFile(QStringLiteral("logs/31-12-2026/h-10_m-00_Eventos_Reboot.log")),
            (QStringLiteral("older line\r\n") + line() + QStringLiteral("\r\n\r\n")).toLatin1());
}

TEST_F(RestarterTest, TwoRestartsInOneMinuteWriteOneFile) {
  options.saveLogBeforeRestart = true;
  Restarter(env, hooks).restart(reason());
  // The next run restarts within the same minute.
  clock.advanceMs(30000);
  log.setText(QStringLiteral("second run\r\n"));
  Restarter(env, hooks).restart(service::restart_reason::blockedNGet());
  const QDir day(folder.file(QStringLiteral("logs/31-12-2026")));
  EXPECT_EQ(day.entryList(QDir::Files), QStringList{QStringLiteral("h-10_m-00_Eventos_Reboot.log")});
  EXPECT_TRUE(readFile(QStringLiteral("logs/31-12-2026/h-10_m-00_Eventos_Reboot.log"))
                  .startsWith("second run\r\n"));
}

TEST_F(RestarterTest, EmptyLogBoxWritesNoSnapshot) {
  log.setText(QString());
  EXPECT_TRUE(service::saveLogBeforeRestart(env));
  EXPECT_FALSE(exists(QStringLiteral("logs")));
}

TEST_F(RestarterTest, UnwritableSnapshotKeepsTheServiceAndItsLog) {
  options.saveLogBeforeRestart = true;
  blockFile(QStringLiteral("logs/31-12-2026/h-10_m-00_Eventos_Reboot.log"));
  Restarter r(env, hooks);
  EXPECT_FALSE(r.restart(reason()));
  EXPECT_TRUE(launcher.started.empty());
  EXPECT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(log.text().startsWith(QStringLiteral("older line\r\n")));
}

TEST(NGetWatchdog, RestartsAfterMoreThanTwentyTicks) {
  service::FlagTimer timer2;
  RecordingRoad road;
  service::NGetWatchdog dog(timer2, road);
  dog.start();
  EXPECT_TRUE(timer2.isActive());
  for (int i = 0; i < 20; ++i) dog.onTick();
  EXPECT_TRUE(road.reasons.isEmpty());
  dog.onTick();
  EXPECT_EQ(road.reasons,
            QStringList{QStringLiteral("- Reiniciando a aplicação automáticamente {ERRO DE SERVIÇO DO "
                                       "EQUIPAMENTO MEDICO} : TOMOGRAFIA")});
  EXPECT_EQ(dog.count(), 0);
}

// A restart that did not happen is not asked for again every 21 ticks while
// the same N-GET stays blocked; the next N-GET may ask again.
TEST(NGetWatchdog, AFailedRestartIsAskedForAgainOnlyByTheNextNGet) {
  service::FlagTimer timer2;
  RecordingRoad road;
  road.succeeds = false;
  service::NGetWatchdog dog(timer2, road);
  dog.start();
  for (int i = 0; i < 100; ++i) dog.onTick();
  EXPECT_EQ(road.reasons.size(), 1);
  dog.stop();
  dog.start();
  for (int i = 0; i < 21; ++i) dog.onTick();
  EXPECT_EQ(road.reasons.size(), 2);
}

TEST(NGetWatchdog, AnsweredNGetStartsTheCountAgain) {
  service::FlagTimer timer2;
  RecordingRoad road;
  service::NGetWatchdog dog(timer2, road);
  dog.start();
  for (int i = 0; i < 15; ++i) dog.onTick();
  dog.stop();
  EXPECT_FALSE(timer2.isActive());
  dog.start();
  for (int i = 0; i < 15; ++i) dog.onTick();
  EXPECT_TRUE(road.reasons.isEmpty());
}

}  // namespace
