#include <gtest/gtest.h>

#include <QApplication>

// Widget tests need a QApplication (offscreen, as CTest runs them).
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
