#include "helpers/reboot.h"
#include "helpers/ui/closer_window.h"
#include "helpers/ui/kelbrun_window.h"

#include <QApplication>
#include <gtest/gtest.h>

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

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
