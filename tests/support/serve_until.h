#pragma once
// Serves the main thread's events until `done` holds (events, not time, move it
// on); fails after a generous limit so that a hang shows as a failure.
// processEvents returns at once when nothing is queued, so the limit is kept
// by the clock, not by a count of rounds.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace testsupport {

inline void serveUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_TRUE(done()) << "condition not reached";
}

}  // namespace testsupport
