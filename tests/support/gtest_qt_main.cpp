#include <gtest/gtest.h>

#include <QCoreApplication>

// Tests that need a GUI application link their own main; this one is enough for
// everything that only needs an event loop.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
