#include <gtest/gtest.h>

#include <QGuiApplication>

// Printing measures and draws text, which needs the GUI side of Qt (offscreen).
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
