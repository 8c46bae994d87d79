#include "helpers/reboot.h"
#include "helpers/ui/closer_window.h"
#include "helpers/ui/kelbrun_window.h"

#include "helpers/ui/twips.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(KelbrunWindow, CannotBeClosedDuringTheCountdown) {
  helpers::RebootSettings settings;
  settings.waitSeconds = 3;
  bool over = false;
  helpers::ui::KelbrunWindow window(settings, [&over] { return over; });
  window.show();
  EXPECT_FALSE(window.noticeShown());

  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.noticeShown());

  over = true;
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
}

// The bars, lowest first.
std::vector<QFrame*> barsOf(const QWidget& window) {
  std::vector<QFrame*> bars;
  for (QFrame* f : window.findChildren<QFrame*>())
    if (!qobject_cast<QLabel*>(f)) bars.push_back(f);
  std::sort(bars.begin(), bars.end(), [](QFrame* a, QFrame* b) { return a->y() > b->y(); });
  return bars;
}

TEST(CloserWindow, ShowsItsBarsFromTheBottomUpInTheirColours) {
  helpers::ui::CloserWindow window(QStringLiteral("Fechando os processos..."));
  window.show();
  EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window.size(), QSize(helpers::ui::twipsX(window, 11970), helpers::ui::twipsY(window, 6660)));
  const auto bars = barsOf(window);
  ASSERT_EQ(bars.size(), 6u);
  struct Bar {
    int y;
    QColor colour;
  } expected[] = {{6000, {255, 0, 0}}, {5820, {192, 0, 0}}, {5640, {128, 0, 0}},
                  {5460, {64, 0, 0}},  {5280, {0, 0, 0}}};
  for (int n = 1; n <= 5; ++n) {
    window.showBar(n);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bars[i]->isVisible(), i < n) << "after bar " << n;
    const Bar& b = expected[n - 1];
    EXPECT_EQ(bars[n - 1]->geometry(), helpers::ui::twipsRect(window, 10350, b.y, 1515, 165)) << n;
    EXPECT_EQ(bars[n - 1]->palette().color(QPalette::Window), b.colour) << n;
  }
}

TEST(KelbrunWindow, ShowsTheServersIdentityAndCountsTheBarUpToTheWait) {
  helpers::RebootSettings settings;
  settings.aeTitle = "PRINTSCP";
  settings.ipAddress = "10.0.0.7";
  settings.port = "1040";
  settings.description = "Sala de laudos";
  settings.program = "Lumivar.exe";
  settings.waitSeconds = 3;
  helpers::ui::KelbrunWindow window(settings, [] { return false; });
  window.show();

  const QStringList expected = {"PRINTSCP", "10.0.0.7 \\ 1040", "Sala de laudos", "Lumivar.exe",
                                "Não é permitido fechar a aplicação !!!"};
  QStringList shown;
  for (const QLabel* l : window.findChildren<QLabel*>()) shown << l->text();
  for (const QString& text : expected) EXPECT_TRUE(shown.contains(text)) << text.toStdString();

  auto* bar = window.findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->maximum(), 3);
  EXPECT_EQ(bar->value(), 0);
  window.setElapsed(2);
  EXPECT_EQ(bar->value(), 2);
}

TEST(KelbrunWindow, SitsInTheLowerRightOfTheScreen) {
  helpers::RebootSettings settings;
  helpers::ui::KelbrunWindow window(settings, [] { return true; });
  window.moveToLowerRight();
  const QRect screen = window.screen()->geometry();
  EXPECT_EQ(window.x() + window.width() + helpers::ui::twipsX(window, 100), screen.x() + screen.width());
  EXPECT_EQ(window.y() + window.height() + helpers::ui::twipsY(window, 800), screen.y() + screen.height());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
