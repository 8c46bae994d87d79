/*
 * Checks the commands behind the main window: closing, saving and clearing the log box, help
 * pages, level and width steps, fixing the position and opening folders. The commands act through
 * a shared environment of fakes, so each test reads the outcome from recorded messages, started
 * programs, opened paths and files in a temporary program folder. Settings are shared by
 * reference: a command's change shows in them, and a test's change reaches the command.
 */
#include "service/main_commands.h"

#include <gtest/gtest.h>

#include "platform/system.h"
#include "service/service_state.h"
#include "service_fixture.h"

using service::MainCommands;

namespace {

// ServiceFixture is a base, so env and settings exist before the members that take them.
// WarningCounter must stay declared before MainCommands, which receives it at construction.
struct CommandsTest : ::testing::Test, ServiceFixture {
  QStringList events;
  bool positionSaved = true;
  service::WarningCounter warnings{env};
  // The three hooks append to one list, so a test can check their order as well as that they ran.
  // The last lambda reads positionSaved at call time, which lets a test change the answer between
  // two commands.
  MainCommands commands{env, settings, warnings,
                        service::RestartHooks{[this](const QString& l) { events << l; },
                                              [this] { events << QStringLiteral("tray"); },
                                              [this] { events << QStringLiteral("end"); }},
                        [this] { return positionSaved; }};

  CommandsTest() { launcher.present = {QStringLiteral("clear.exe")}; }
};

TEST_F(CommandsTest, CloseLogsRecordsAndStartsTheProcessCloser) {
  commands.close();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::Information);
  EXPECT_EQ(messages.shown[0].text,
            QStringLiteral("O Sistema será fechado e suas atividades serão paralizadas... "));
  // The order matters: the log line is written and the tray hook runs before the end hook, after
  // which a real process could do nothing more.
  EXPECT_EQ(events, (QStringList{QStringLiteral("31/12/2026-10:00:00- Fechando a aplicação normalmente..."),
                                 QStringLiteral("tray"), QStringLiteral("end")}));
  EXPECT_EQ(readFile(QStringLiteral("ctrl/Termino.log")),
            QByteArray("Fechado em 31/12/2026 as 10:00:00\r\n"));
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(launcher.started[0].name, QStringLiteral("clear.exe"));
  EXPECT_EQ(launcher.started[0].args, QStringList{platform::executableName() + QStringLiteral(".exe")});
}

// Both side steps fail here, the missing helper and the blocked record, yet the end hook must
// still be the last event. Otherwise a locked file could keep the application open.
TEST_F(CommandsTest, CloseEndsEvenWithoutTheProcessCloserOrTheRecord) {
  launcher.present.clear();
  blockFile(QStringLiteral("ctrl/Termino.log"));
  commands.close();
  EXPECT_EQ(events.last(), QStringLiteral("end"));
}

TEST_F(CommandsTest, SaveLogBoxWritesTheDayFileAndOpensIt) {
  log.setText(QStringLiteral("linha 2\r\nlinha 1"));
  // 9:05:30 gives h-09_m-05: hour and minute are padded to two digits and the seconds are left
  // out. The text in the file also gains a closing line end that the box does not have.
  setTime(9, 5, 30);
  commands.saveLogBox();
  const QString rel = QStringLiteral("logs/31-12-2026/h-09_m-05_Eventos.log");
  EXPECT_EQ(readFile(rel), QByteArray("linha 2\r\nlinha 1\r\n"));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, QStringLiteral("Gravação efetuada com êxito...  "));
  EXPECT_EQ(launcher.opened, QStringList{folder.file(rel)});
}

TEST_F(CommandsTest, SaveLogBoxOfAnEmptyBoxDoesNothing) {
  commands.saveLogBox();
  EXPECT_FALSE(exists(QStringLiteral("logs")));
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(launcher.opened.isEmpty());
}

TEST_F(CommandsTest, SaveLogBoxThatCannotBeWrittenClaimsNoSuccess) {
  log.setText(QStringLiteral("linha"));
  // The fixture's clock stands at 10:00, so this is the file name the command will choose.
  // Blocking it makes the write fail, and then nothing may be opened and the box must keep its
  // text.
  blockFile(QStringLiteral("logs/31-12-2026/h-10_m-00_Eventos.log"));
  commands.saveLogBox();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::Exclamation);
  EXPECT_TRUE(launcher.opened.isEmpty());
  EXPECT_EQ(log.text(), QStringLiteral("linha"));
}

TEST_F(CommandsTest, WarningsCountUpAndClearingResetsThem) {
  warnings.warn(QStringLiteral("primeira"));
  // The later time proves that the tool tip follows the newest warning, not the first. In the log
  // box the newest line stands on top.
  setTime(10, 0, 7);
  warnings.warn(QStringLiteral("segunda"));
  EXPECT_EQ(warnings.count(), 2);
  EXPECT_EQ(warnings.label(), QStringLiteral("2, advertência(s)..."));
  EXPECT_EQ(log.text(), QStringLiteral(" Mensagem > segunda\r\n Mensagem > primeira\r\n"));
  EXPECT_EQ(warnings.imageToolTip(), QStringLiteral(">> Última entrada : 31/12/2026 \\ 10:00:07"));
  EXPECT_TRUE(warnings.imageVisible());

  setTime(11, 0, 0);
  commands.clearLogBox();
  EXPECT_TRUE(log.text().isEmpty());
  EXPECT_EQ(warnings.count(), 0);
  EXPECT_EQ(warnings.label(), QStringLiteral("Sem advertências..."));
  EXPECT_EQ(warnings.imageToolTip(), QStringLiteral(">> Zerada em : 31/12/2026 \\ 11:00:00"));
  EXPECT_FALSE(warnings.imageVisible());
}

// At the limit a further warning is dropped entirely: the count stays at 30000 and the emptied log
// box receives no line.
TEST_F(CommandsTest, WarningsStopCountingAt30000) {
  for (int i = 0; i < 30000; ++i) warnings.warn(QStringLiteral("w"));
  log.setText(QString());
  warnings.warn(QStringLiteral("demais"));
  EXPECT_EQ(warnings.count(), 30000);
  EXPECT_EQ(warnings.label(), QStringLiteral("30000, advertência(s)..."));
  EXPECT_TRUE(log.text().isEmpty());
}

// Positions run from 1 to 5 and wrap at both ends, while 5 has no text of its own and leaves the
// previous one standing. The trace is 0 to 5 with no text yet, 5 to 1, back to 5 still showing
// text 1, then 4, then over 5 to 1 again.
TEST_F(CommandsTest, HelpPositionGoesRoundAndFiveKeepsTheText) {
  commands.helpPrevious();  // from the start value 0, below 1
  EXPECT_EQ(commands.helpPosition(), 5);
  EXPECT_TRUE(commands.helpText().isEmpty());  // still the design text
  commands.helpNext();
  EXPECT_EQ(commands.helpPosition(), 1);
  EXPECT_TRUE(commands.helpText().startsWith(QStringLiteral("          O Aplicativo pode")));
  commands.helpPrevious();
  EXPECT_EQ(commands.helpPosition(), 5);
  EXPECT_EQ(commands.helpText(), MainCommands::helpTextOf(1));
  commands.helpPrevious();
  EXPECT_EQ(commands.helpPosition(), 4);
  EXPECT_EQ(commands.helpText(), MainCommands::helpTextOf(4));
  for (int i = 0; i < 2; ++i) commands.helpNext();
  EXPECT_EQ(commands.helpPosition(), 1);
}

TEST_F(CommandsTest, LevelAndWidthStepsChangeWhatPrintingReads) {
  settings.windowWidth = 40;
  settings.windowLevel = -3;
  // The level goes from -3 by +10 and -1 to 6, and the width from 40 by -10 to 30. Each reset
  // touches its own value: the level is still 6 after the width is zeroed.
  commands.stepLevel(10);
  commands.stepLevel(-1);
  commands.stepWidth(-10);
  EXPECT_EQ(commands.levelCaption(), QStringLiteral("6"));
  EXPECT_EQ(settings.windowWidth, 30);
  commands.resetWidth();
  EXPECT_EQ(commands.widthCaption(), QStringLiteral("0"));
  EXPECT_EQ(settings.windowLevel, 6);
  commands.resetLevel();
  EXPECT_EQ(settings.windowLevel, 0);
  // A step beyond the 32-bit range stops at the limit. Plain signed addition would overflow, which
  // is undefined behaviour.
  settings.windowLevel = std::numeric_limits<std::int32_t>::max();
  commands.stepLevel(10);
  EXPECT_EQ(settings.windowLevel, std::numeric_limits<std::int32_t>::max());
}

TEST_F(CommandsTest, FixPositionConfirmsOnlyWhatWasSaved) {
  commands.fixPosition();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::Information);
  EXPECT_EQ(messages.shown[0].text,
            QStringLiteral("O Aplicativo foi posicionado nesta area da tela com sucesso... \r\n"
                           "Na próxima inicialização o sistema será posicionado automaticamente."));
  // The success text may appear only when the save callback returns true; a failed save gets an
  // exclamation instead.
  positionSaved = false;
  commands.fixPosition();
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(messages.shown[1].icon, platform::MessageIcon::Exclamation);
}

TEST_F(CommandsTest, FoldersOpenOnlyWhenTheyExist) {
  commands.openProgramFolder();
  EXPECT_EQ(launcher.opened, QStringList{folder.path()});

  // The folder is set but not yet created, so the first attempt shows a message and opens nothing.
  // After mkpath the same setting works, which shows that existence is tested on each call.
  settings.imageFolder = folder.file(QStringLiteral("imagens"));
  commands.openImageFolder();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::Exclamation);
  EXPECT_EQ(messages.shown[0].text, QStringLiteral("Pasta não disponível..."));

  QDir(folder.path()).mkpath(QStringLiteral("imagens"));
  commands.openImageFolder();
  EXPECT_EQ(launcher.opened.size(), 2);
  EXPECT_EQ(launcher.opened.last(), settings.imageFolder);
}

// Only the small height 1395 expands. Another value, such as 5000 from a window in between, goes
// back to 1395.
TEST(MainCommands, ExpandTogglesBetweenTheTwoHeights) {
  EXPECT_EQ(MainCommands::expandedHeightTwips(1395), 9390);
  EXPECT_EQ(MainCommands::expandedHeightTwips(9390), 1395);
  EXPECT_EQ(MainCommands::expandedHeightTwips(5000), 1395);
}

}  // namespace
