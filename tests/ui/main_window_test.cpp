#include <gtest/gtest.h>

#include "common/launchword.h"
#include "form_fixture.h"
#include "service/startup.h"
#include "support/recording_print_target.h"
#include "ui/frm_apres.h"
#include "ui/frm_demo.h"
#include "ui/lumivar_app.h"

namespace {

// The main window as the splash hands over to it, on a desktop with or without
// a notification area.
class MainWindow : public ::testing::Test, protected FormFixture {
 protected:
  ui::FrmDemoOptions options() {
    ui::FrmDemoOptions o;
    o.printer = &printer;
    o.measure = [] { return std::optional<std::int64_t>(50'000'000); };
    o.listen = [](std::int32_t) { return true; };
    o.currentUser = [] { return QStringLiteral("operador"); };
    return o;
  }
  std::unique_ptr<ui::FrmDemo> startThroughSplash(const QString& commandLine) {
    env.commandLine = commandLine;
    std::unique_ptr<ui::FrmDemo> main;
    ui::FrmApres splash(env, [&] {
      QString failure;
      main = ui::openMainWindow(env, &failure, options());
      EXPECT_TRUE(main) << failure.toStdString();
    });
    EXPECT_TRUE(splash.load());
    splash.activate();
    if (!service::isAutomaticStart(commandLine))
      for (int i = 0; i < 5; ++i) splash.tick();
    return main;
  }
  void TearDown() override { ui::FrmSysTray::setAvailableForTests(std::nullopt); }
  testprint::RecordingPrintTarget printer;
};

TEST_F(MainWindow, IsShownAfterTheSplashOnANormalAndAnAutomaticStart) {
  for (const QString& commandLine : {QString(), common::launchWord()}) {
    const auto main = startThroughSplash(commandLine);
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->isVisible()) << commandLine.toStdString();
    EXPECT_EQ(main->trayFlag(), 0);
  }
}

TEST_F(MainWindow, ClosingHidesItInTheTrayWithTheNoticeAndItsSound) {
  ui::FrmSysTray::setAvailableForTests(true);
  const auto main = startThroughSplash(common::launchWord());
  ASSERT_TRUE(main);
  main->close();
  EXPECT_TRUE(main->isHidden());
  EXPECT_EQ(main->trayFlag(), 1);
  ASSERT_TRUE(main->sysTray()->lastNotice());
  EXPECT_EQ(main->sysTray()->lastNotice()->title, QString::fromUtf8("Informação..."));
  EXPECT_TRUE(main->sysTray()->lastSound().endsWith("/ctrl/curto.wav")) << main->sysTray()->lastSound().toStdString();
  main->onMenuClick(5, "open");
  EXPECT_TRUE(main->isVisible());
}

TEST_F(MainWindow, WithoutANotificationAreaClosingOnlyMinimises) {
  ui::FrmSysTray::setAvailableForTests(false);
  const auto main = startThroughSplash(common::launchWord());
  ASSERT_TRUE(main);
  const QString before = main->sysTray()->lastNotice()->text;  // the activation notice
  main->close();
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(main->isMinimized());
  EXPECT_EQ(main->trayFlag(), 0);
  EXPECT_EQ(main->sysTray()->lastNotice()->text, before);
}

}  // namespace
