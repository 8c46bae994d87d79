// "Expandir" on the screens the program meets (the test runs once per screen
// size, as LUMIVAR_TEST_SCREEN names it): the expanded window stays on the
// screen's available area, wherever it stood.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include "../main_window_fixture.h"
#include "common/linefile.h"

namespace {

class ExpandOnScreen : public ::testing::Test, protected MainWindowFixture {};

TEST_F(ExpandOnScreen, TheExpandedWindowStaysOnTheAvailableArea) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QString wanted = qEnvironmentVariable("LUMIVAR_TEST_SCREEN");
  ASSERT_EQ(QStringLiteral("%1x%2").arg(area.width()).arg(area.height()), wanted) << "the screen of this run";
  // Where the window may stand when "Expandir" is pressed: where it starts
  // without a saved place, saved low on the screen, at the top.
  const struct {
    const char* name;
    std::optional<int> topPx;
  } places[] = {{"where it starts", std::nullopt}, {"low on the screen", area.bottom() - 120}, {"at the top", 0}};
  for (const auto& p : places) {
    SCOPED_TRACE(p.name);
    QFile::remove(dir.file("ctrl/formposition.ini"));
    if (p.topPx) {
      ASSERT_TRUE(common::writeLines(dir.file("ctrl/formposition.ini"), {QStringLiteral("1500|%1").arg(*p.topPx * 15)}));
    }
    const auto form = loadMainWindow();
    form->show();
    const int compact = form->height();
    child<QPushButton>(*form, "cmd_expandir")->click();
    EXPECT_GT(form->height(), compact);
    EXPECT_TRUE(area.contains(form->frameGeometry()))
        << "window " << form->frameGeometry().top() << ".." << form->frameGeometry().bottom() << ", area "
        << area.top() << ".." << area.bottom();
    // Both screens have room for the whole expanded window: it is moved, not cut.
    EXPECT_EQ(form->heightTwips(), 9390 - 9390 % 15);
    child<QPushButton>(*form, "cmd_expandir")->click();
    EXPECT_EQ(form->height(), compact);
  }
}

}  // namespace
