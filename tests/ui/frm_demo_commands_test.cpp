/*
 * Presses the buttons and fires the timers of a loaded main window, then checks its captions,
 * started programs, log lines and small state files. A case prepares a settings list, passes it to
 * load(), which writes it to disk before the form is built, and then acts on the form that comes
 * back. Nothing waits for real time: tick() emits a timer's timeout by hand, and the memory
 * reading is a member the case changes. The launcher and the end callback just record, so a
 * restart shows up as one started program and an end count of 1 while the form stays open to
 * inspection.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "common/launchword.h"
#include "dicom/dataset.h"
#include "form_fixture.h"
#include "platform/system.h"
#include "service/launcher.h"
#include "support/recording_print_target.h"
#include "support/settings_file.h"
#include "ui/frm_demo.h"

namespace {

// Settings with the window adjustment on (width 12, level -7), a memory limit of
// 284000000 with a count-down of 9 and the schedule off; cases change lines.
QStringList baseSettings() {
  // The memory limit and the count-down level are not listed here, so they come from what
  // settingsFile fills in itself.
  return settingsFile({
      {L::WindowWidth, "12"},
      {L::WindowLevel, "-7"},
      {L::LocalAeTitle, "LUMIPRINT"},
      {L::Port, "11112"},
      {L::WindowAdjust, "1"},
      {L::Description, "Sala 2"},
      {L::RestartTime1, "00:00:00"},
      {L::RestartTime2, "00:00:00"},
      {L::RestartTime3, "00:00:00"},
      {L::RestartTime4, "00:00:00"},
  });
}

// The base settings with the schedule on and time n (1 to 4) active at the given time.
QStringList withTime(int n, const char* time) {
  // The lookups in L count the times from 0, hence n - 1: withTime(2, ...) changes index 1, which
  // the window shows as TEMPO2.
  QStringList l = baseSettings();
  setSettingsLine(l, L::ScheduleOn, QStringLiteral("1"));
  setSettingsLine(l, L::restartTimeOn(n - 1), QStringLiteral("1"));
  setSettingsLine(l, L::restartTime(n - 1), QString::fromLatin1(time));
  return l;
}

// The main window after its load step, with its program starts, its end and its
// memory measurement in the test's hands.
class FrmDemoCommands : public ::testing::Test, protected FormFixture {
 protected:
  // Names outside this list count as missing programs. The case with Ausente.exe relies on that to
  // make a restart fail.
  FrmDemoCommands() {
    launcher.present = {QStringLiteral("Kelbrun.exe"), QStringLiteral("clear.exe")};
  }

  // Writes the settings first and builds the form second, because the form reads them in its load
  // step. The callbacks capture this, so the returned form must not outlive the fixture. The check
  // on load() is an EXPECT because ASSERT macros cannot be used in a function that returns a
  // value.
  std::unique_ptr<ui::FrmDemo> load(const QStringList& settings) {
    writeSettings(settings);
    ui::FrmDemo::Options o;
    o.printer = &printer;
    o.listen = [](std::int32_t) { return true; };
    // Reads the member at each call, so a case can change memory after the load and the next
    // timermem tick sees it.
    o.measure = [this] { return std::optional<std::int64_t>(memory); };
    o.launcher = &launcher;
    // Counts instead of ending the process, so a case can go on and look at what the form left
    // behind.
    o.endProgram = [this] { ++ended; };
    auto form = std::make_unique<ui::FrmDemo>(env, o);
    EXPECT_TRUE(form->load()) << form->failureText().toStdString();
    return form;
  }

  // Emits the signal by name through the meta-object, whether or not the timer is running, so a
  // case must check isActive() itself. A failed ASSERT leaves this helper, not the calling test.
  static void tick(QTimer* timer, int times = 1) {
    for (int i = 0; i < times; ++i) ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
  }
  static void click(const ui::FrmDemo& form, const char* button) { child<QPushButton>(form, button)->click(); }
  // For widgets that are not push buttons and so have no click() to call; they get a real left
  // press and release.
  static void clickPicture(const ui::FrmDemo& form, const char* name) {
    QTest::mouseClick(child(form, name), Qt::LeftButton);
  }

  // The name is fixed to March 2025, the month in which the test clock stands. A file that cannot
  // be read gives an empty list, so callers that take last() depend on the start line written
  // during the load.
  QStringList rebootLines() const {
    return common::readLines(dir.file(QStringLiteral("logs/reboot_2025-03.log"))).value_or(QStringList{});
  }
  // The reboot helper was started with the launch word, and the program ended.
  void expectRestarted() const {
    // Must stop here on a wrong count, since the next checks index element 0. Exactly one start is
    // asked for, so two restart causes firing together would fail too.
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0].name, QStringLiteral("Kelbrun.exe"));
    EXPECT_EQ(launcher.started[0].args, QStringList{common::launchWord()});
    EXPECT_EQ(ended, 1);
  }

  service::RecordingLauncher launcher;
  testprint::RecordingPrintTarget printer;
  // Starts well below the limit of 284000000, so a case has to raise it before a memory restart
  // can come.
  std::int64_t memory = 50'000'000;
  int ended = 0;
};

TEST_F(FrmDemoCommands, WidthAndLevelButtonsChangeTheirCaptionsAndWhatIsPrinted) {
  const struct {
    const char* button;
    const char* width;
    const char* level;
  } cases[] = {
      {"wmais1", "13", "-7"},   {"wmais10", "22", "-7"},  {"wmenos1", "11", "-7"}, {"wmenos10", "2", "-7"},
      {"lmais1", "12", "-6"},   {"lmais10", "12", "3"},   {"lmenos1", "12", "-8"}, {"lmenos10", "12", "-17"},
      {"Button7", "0", "-7"},   {"Button8", "12", "0"},
  };
  // The form is loaded again for each button, so the steps do not add up. From width 12, wmenos10
  // gives 2; from level -7, lmais10 gives 3. The value that the button does not own must stay put.
  for (const auto& c : cases) {
    const auto form = load(baseSettings());
    ASSERT_EQ(caption(*form, "LB_WID"), "12");
    click(*form, c.button);
    EXPECT_EQ(caption(*form, "LB_WID"), c.width) << c.button;
    EXPECT_EQ(caption(*form, "LB_LEV"), c.level) << c.button;
    // The settings are compared apart from the captions, since a button could update one and leave
    // the other behind.
    EXPECT_EQ(QString::number(form->settings().windowWidth), c.width) << c.button;
    EXPECT_EQ(QString::number(form->settings().windowLevel), c.level) << c.button;
  }
}

TEST_F(FrmDemoCommands, ClearButtonEmptiesTheLogBoxAndResetsTheWarnings) {
  const auto form = load(baseSettings());
  form->core().warnings().warn(QStringLiteral("primeira"));
  form->core().warnings().warn(QStringLiteral("segunda"));
  EXPECT_EQ(caption(*form, "Label1"), QString::fromUtf8("2, advertência(s)..."));
  EXPECT_TRUE(shown(*form, "Image2"));
  // Values other than zero, so that a reset by the clear button would be noticed.
  form->core().counters = {3, 7};  // pages and images printed so far

  click(*form, "Button2");
  EXPECT_EQ(form->core().counters.pages, 3);  // the print counters are not warnings
  EXPECT_EQ(form->core().counters.images, 7);
  EXPECT_TRUE(form->logger().text().isEmpty());
  EXPECT_TRUE(child<QPlainTextEdit>(*form, "Logger")->toPlainText().isEmpty());
  EXPECT_EQ(caption(*form, "Label1"), QString::fromUtf8("Sem advertências..."));
  EXPECT_FALSE(shown(*form, "Image2"));
  // The tooltip keeps the moment of the reset, taken from the test clock.
  EXPECT_EQ(child(*form, "Image2")->toolTip(), QStringLiteral(">> Zerada em : 07/03/2025 \\ 14:05:09"));
}

// The caption is empty at first, so passing position 5 leaves it empty; the second visit, coming
// from 4, leaves the text of 4 in place. Forward from 5 leads to 1, not back to the starting 0.
TEST_F(FrmDemoCommands, HelpButtonsGoRoundAndPositionFiveKeepsTheCaption) {
  const auto form = load(baseSettings());
  click(*form, "Button4");  // 0 -> 5: the caption stays as it is
  EXPECT_TRUE(caption(*form, "lb_obs").isEmpty());
  click(*form, "Button4");  // 5 -> 4
  EXPECT_EQ(caption(*form, "lb_obs"), service::MainCommands::helpTextOf(4));
  click(*form, "Button3");  // 4 -> 5
  EXPECT_EQ(caption(*form, "lb_obs"), service::MainCommands::helpTextOf(4));
  click(*form, "Button3");  // 5 -> 1
  EXPECT_EQ(caption(*form, "lb_obs"), service::MainCommands::helpTextOf(1));
}

TEST_F(FrmDemoCommands, TimersStartAsDesignedAndFollowThePrintRequests) {
  QStringList s = baseSettings();
  setSettingsLine(s, L::MemoryWatchdog, QStringLiteral("1"));  // memory restart on
  const auto form = load(s);
  EXPECT_TRUE(form->timermem()->isActive());
  EXPECT_EQ(form->timermem()->interval(), 10000);
  EXPECT_EQ(form->timer1()->interval(), 1024);
  EXPECT_EQ(form->timer2()->interval(), 1024);
  EXPECT_FALSE(form->timer1()->isActive());
  EXPECT_FALSE(form->timer2()->isActive());
  EXPECT_FALSE(shown(*form, "timer1led"));

  // Called on the core, without any network request: the form's timer and its led have to follow
  // the core's state by themselves.
  form->core().memory().startCheck();  // what an N-DELETE does
  EXPECT_TRUE(form->timer1()->isActive());
  EXPECT_TRUE(shown(*form, "timer1led"));
  form->core().memory().stopCheck();  // what every request does
  EXPECT_FALSE(form->timer1()->isActive());
  EXPECT_FALSE(shown(*form, "timer1led"));

  // The N-GET guard has timer2 to itself, apart from the memory count-down on timer1.
  form->core().nget().start();
  EXPECT_TRUE(form->timer2()->isActive());
  form->core().nget().stop();
  EXPECT_FALSE(form->timer2()->isActive());
}

TEST_F(FrmDemoCommands, MemoryAboveTheLimitCountsDownAndRestarts) {
  QStringList s = baseSettings();
  setSettingsLine(s, L::MemoryWatchdog, QStringLiteral("1"));  // memory restart on
  const auto form = load(s);
  memory = 300'000'000;
  tick(form->timermem());
  // Thousands are decimal here: 300000000 / 1000 gives 300.000, where a division by 1024 would
  // give 292.968.
  EXPECT_EQ(caption(*form, "lb_men"), "300.000 K");
  EXPECT_TRUE(form->timer1()->isActive());
  EXPECT_TRUE(shown(*form, "timer1led"));

  // With a count-down of 9, eight ticks must start nothing and the ninth restarts.
  tick(form->timer1(), 8);
  EXPECT_TRUE(launcher.started.empty());
  tick(form->timer1());
  expectRestarted();
  EXPECT_FALSE(form->timer1()->isActive());
  EXPECT_FALSE(form->timermem()->isActive());  // an ending program ticks no more
  ASSERT_EQ(rebootLines().size(), 2);  // start line, the restart (no association was open)
  EXPECT_EQ(rebootLines()[1],
            QString::fromUtf8("07/03/2025-14:05:09- Reiniciando a aplicação automáticamente {Liberação de memória} "
                              "\\ Chegou a : 300.000 K"));
  // The same text goes to the restart log and the log box, where it is closed with a line break.
  EXPECT_TRUE(form->logger().text().endsWith(rebootLines()[1] + QStringLiteral("\r\n")));
  // The tray icon is gone after a restart that worked; when the helper is missing it stays.
  EXPECT_EQ(form->sysTray(), nullptr);
}

TEST_F(FrmDemoCommands, MemoryCaptionTakesTheColourOfItsRange) {
  // The middle bound is 284000000 / 1.3, about 218461538. So 220000000 lies just above it and
  // 218000000 just below.
  const struct {
    std::int64_t bytes;
    QColor colour;
  } cases[] = {
      {300'000'000, QColor(255, 0, 0)},    // above the limit
      {220'000'000, QColor(255, 255, 0)},  // above limit / 1.3
      {218'000'000, QColor(0, 192, 0)},    // at or below it
  };
  QStringList s = baseSettings();
  setSettingsLine(s, L::MemoryCleaner, QStringLiteral("1"));  // the cleaner on, so no restart
  for (const auto& c : cases) {
    const auto form = load(s);
    memory = c.bytes;
    tick(form->timermem());
    EXPECT_EQ(child(*form, "lb_men")->palette().color(QPalette::WindowText), c.colour) << c.bytes;
  }
}

// Neither the cleaner nor the memory restart is switched on, so even a reading above the limit
// changes no caption and starts no count-down.
TEST_F(FrmDemoCommands, WithoutAMemoryFeatureTheCaptionKeepsItsDesignText) {
  const auto form = load(baseSettings());
  memory = 300'000'000;
  tick(form->timermem());
  EXPECT_TRUE(caption(*form, "lb_men").isEmpty());
  EXPECT_FALSE(form->timer1()->isActive());
}

TEST_F(FrmDemoCommands, HiddenMemoryButtonRunsTheCheckAndLabelElevenShowsIt) {
  QStringList s = baseSettings();
  setSettingsLine(s, L::MemoryWatchdog, QStringLiteral("1"));
  const auto form = load(s);
  EXPECT_FALSE(shown(*form, "Command1"));
  QTest::mouseDClick(child(*form, "Label11"), Qt::LeftButton);
  EXPECT_TRUE(shown(*form, "Command1"));
  EXPECT_TRUE(shown(*form, "Command2"));

  // The button judges the last reading taken by timermem and does not measure for itself, so
  // before the first tick it has nothing to act on.
  click(*form, "Command1");  // nothing measured yet: nothing above the limit
  EXPECT_TRUE(launcher.started.empty());
  memory = 300'000'000;
  tick(form->timermem());
  // Ends the count-down that the tick has just started, so the restart below is owed to the click
  // alone.
  form->core().memory().stopCheck();
  click(*form, "Command1");
  expectRestarted();
}

TEST_F(FrmDemoCommands, ScheduleCountsTimermemTicksAndAPrintStartsTheCountAgain) {
  QStringList s = baseSettings();
  setSettingsLine(s, L::ScheduleOn, QStringLiteral("1"));  // schedule on, no time active
  const auto form = load(s);
  tick(form->timermem(), 2);
  EXPECT_EQ(caption(*form, "lb_contagem"), "2");
  // An empty data set is enough to set the idle count back to 0.
  form->core().filmPrinter().PrintFilmBox(dicom::DataSet());
  EXPECT_EQ(caption(*form, "lb_contagem"), "0");
}

TEST_F(FrmDemoCommands, ADueTimeFiresAtTheCheckAfterTheLevelsTicks) {
  const auto form = load(withTime(2, "14:05:10"));
  EXPECT_TRUE(shown(*form, "TEMPO2OK"));
  // The level is 9, so the tenth tick makes the check and sets the count back to 0. The clock
  // stands at 14:05:09, one second short.
  tick(form->timermem(), 10);  // more than 9 ticks: checked, but 14:05:10 is not passed yet
  EXPECT_TRUE(launcher.started.empty());
  EXPECT_EQ(caption(*form, "lb_contagem"), "0");
  // Ticks do not move the test clock. This takes it to 14:05:11, past the due time, and ten more
  // ticks reach the next check.
  clock.advanceMs(2000);
  tick(form->timermem(), 10);
  expectRestarted();
  EXPECT_TRUE(shown(*form, "TEMPO2FEITO"));
  EXPECT_TRUE(shown(*form, "TEMPO2FEITOr"));
  // Today's date in this file is what marks the time as done when the window loads again.
  EXPECT_EQ(common::readLines(dir.file("ctrl/time2.ini")), QStringList{"07/03/2025"});
  EXPECT_TRUE(rebootLines().last().endsWith(QString::fromUtf8("- Reiniciando a aplicação programada para (2) : 14:05:10")));
}

TEST_F(FrmDemoCommands, AMemoryRestartInATimermemTickLeavesTheDueTimeUnfired) {
  // 01:00:00 has long passed at 14:05:09, so with level 0 the schedule would be ready to fire in
  // the same tick as the memory check.
  QStringList s = withTime(1, "01:00:00");
  setSettingsLine(s, L::MemoryCleaner, QStringLiteral("1"));   // the cleaner and
  setSettingsLine(s, L::MemoryWatchdog, QStringLiteral("1"));  // the restart on: the check runs in the tick itself
  setSettingsLine(s, L::MemoryLevel, QStringLiteral("0"));  // the schedule checks at every tick
  const auto form = load(s);
  memory = 300'000'000;
  tick(form->timermem());
  expectRestarted();
  EXPECT_TRUE(rebootLines().last().contains(QString::fromUtf8("{Liberação de memória}")));
  // Without a date file the time is not marked as done, so the schedule can still treat it as due
  // later.
  EXPECT_FALSE(QFile::exists(dir.file("ctrl/time1.ini")));
  EXPECT_FALSE(shown(*form, "TEMPO1FEITO"));
}

TEST_F(FrmDemoCommands, ClickOnAnActiveTimeFiresItAtOnce) {
  // 23:00:00 is still ahead and no tick is given, so neither the clock nor the count can be the
  // cause of this restart.
  const auto form = load(withTime(4, "23:00:00"));
  clickPicture(*form, "TEMPO4OK");
  expectRestarted();
  EXPECT_TRUE(shown(*form, "TEMPO4FEITO"));
  EXPECT_EQ(common::readLines(dir.file("ctrl/time4.ini")), QStringList{"07/03/2025"});
  EXPECT_TRUE(rebootLines().last().endsWith(QString::fromUtf8("- Reiniciando a aplicação programada para (4) : 23:00:00")));
}

TEST_F(FrmDemoCommands, ABlockedNGetRestartsAfterTwentyOneTicks) {
  const auto form = load(baseSettings());
  form->core().nget().start();
  // Twenty ticks are still tolerated and the next one restarts. At 1024 ms a tick, that is about
  // 21.5 seconds.
  tick(form->timer2(), 20);
  EXPECT_TRUE(launcher.started.empty());
  tick(form->timer2());
  expectRestarted();
  EXPECT_TRUE(rebootLines().last().endsWith(QString::fromUtf8("{ERRO DE SERVIÇO DO EQUIPAMENTO MEDICO} : TOMOGRAFIA")));
}

TEST_F(FrmDemoCommands, AMissingRebootHelperKeepsTheServiceAndItsTimersRunning) {
  QStringList s = baseSettings();
  setSettingsLine(s, L::SupportProgramFile, QStringLiteral("Ausente.exe"));
  const auto form = load(s);
  form->core().nget().start();
  tick(form->timer2(), 21);
  // A helper that cannot be started must not end the program, or the service would be down with
  // nothing to bring it back.
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(form->timermem()->isActive());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("Ausente.exe  esta correto...")));
  EXPECT_NE(form->sysTray(), nullptr);
}

TEST_F(FrmDemoCommands, CloseButtonRecordsTheCloseAndEndsThroughTheProcessCloser) {
  const auto form = load(baseSettings());
  click(*form, "btn_fechar");
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(launcher.started[0].name, QStringLiteral("clear.exe"));
  // The closer is given this process's own name with .exe added, here that of the test program.
  EXPECT_EQ(launcher.started[0].args, QStringList{platform::executableName() + QStringLiteral(".exe")});
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(form->sysTray(), nullptr);
  EXPECT_EQ(common::readLines(dir.file("ctrl/Termino.log")), QStringList{"Fechado em 07/03/2025 as 14:05:09"});
  EXPECT_TRUE(rebootLines().last().endsWith(QString::fromUtf8("- Fechando a aplicação normalmente...")));
}

TEST_F(FrmDemoCommands, FolderButtonsOpenTheFoldersThatExist) {
  QStringList s = baseSettings();
  setSettingsLine(s, L::ImageFolder, dir.file(QStringLiteral("imagens")));  // not there
  const auto form = load(s);
  click(*form, "Button10");
  EXPECT_EQ(launcher.opened, QStringList{dir.path()});
  click(*form, "Button11");
  // Still 1, from Button10: a folder that does not exist is never handed to the launcher, and a
  // message appears instead.
  EXPECT_EQ(launcher.opened.size(), 1);
  ASSERT_FALSE(messages.shown.empty());
  EXPECT_EQ(messages.shown.back().text, QString::fromUtf8("Pasta não disponível..."));
}

TEST_F(FrmDemoCommands, SaveButtonWritesTheLogBoxAndOpensIt) {
  const auto form = load(baseSettings());
  click(*form, "Button1");
  // Folder and file name come from the test clock, 07/03/2025 14:05:09, with the seconds left out.
  const QString file = dir.file(QStringLiteral("logs/07-03-2025/h-14_m-05_Eventos.log"));
  EXPECT_EQ(launcher.opened, QStringList{file});
  const auto lines = common::readLines(file);
  ASSERT_TRUE(lines.has_value());
  // The lines are read without their breaks, so they are joined again before the comparison with
  // the log box.
  EXPECT_EQ(lines->join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), form->logger().text() + QStringLiteral("\r\n"));
}

TEST_F(FrmDemoCommands, FixButtonsSaveThePositionAndLabelSeventeenRestoresIt) {
  // Two controls do the same job, but one is a push button and the other a picture, so they need
  // different click helpers.
  for (const char* how : {"Button6", "cmd_gravar"}) {
    const auto form = load(baseSettings());
    form->move(100, 40);
    messages.shown.clear();
    if (QString::fromLatin1(how) == QStringLiteral("Button6"))
      click(*form, how);
    else
      clickPicture(*form, how);
    // Positions are stored in twips, 15 to the pixel: 100 x 15 = 1500 and 40 x 15 = 600.
    EXPECT_EQ(common::readLines(dir.file("ctrl/formposition.ini")), QStringList{"1500|600"}) << how;
    ASSERT_EQ(messages.shown.size(), 1u) << how;
    EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::Information);
    // Moves the window away first, since a restore to where it already stands would prove nothing.
    form->move(0, 0);
    QTest::mouseDClick(child(*form, "Label17"), Qt::LeftButton);
    EXPECT_EQ(form->pos(), QPoint(100, 40)) << how;
  }
}

TEST_F(FrmDemoCommands, ExpandButtonSwitchesBetweenTheTwoHeights) {
  for (const double twipsPerPixel : {15.0, 12.0}) {
    // Set before the load, so that the form is built with this scale. The expanded height of 9390
    // twips is 626 pixels at 15, and 782.5 cut to 782 at 12.
    env.twipsPerPixel = twipsPerPixel;
    const auto form = load(baseSettings());
    const int compact = form->height();
    click(*form, "cmd_expandir");
    EXPECT_EQ(form->height(), static_cast<int>(9390 / twipsPerPixel)) << twipsPerPixel;
    click(*form, "cmd_expandir");
    EXPECT_EQ(form->height(), compact) << twipsPerPixel;
  }
}

TEST_F(FrmDemoCommands, LogButtonShowsAndHidesTheLogBox) {
  const auto form = load(baseSettings());
  // Compares with the state found, so the case holds whether the log box starts shown or hidden.
  const bool before = shown(*form, "Logger");
  click(*form, "Button5");
  EXPECT_NE(shown(*form, "Logger"), before);
  click(*form, "Button5");
  EXPECT_EQ(shown(*form, "Logger"), before);
}

TEST_F(FrmDemoCommands, AboutLabelOpensTheAboutBox) {
  const auto form = load(baseSettings());
  int about = 0;
  // Replaces the real box with a counter, so no window opens during the test.
  form->showAbout = [&] { ++about; };
  clickPicture(*form, "Label5");
  EXPECT_EQ(about, 1);
}

}  // namespace
