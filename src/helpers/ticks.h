#pragma once
#include "platform/clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace helpers {

// A clock for intervals: it starts at the wall time and then moves only with
// the monotonic timer, so a wall clock set back or forward (time sync, a user)
// neither stalls a countdown nor rushes it.
class SteadyClock final : public platform::Clock {
 public:
  SteadyClock();
  QDateTime now() const override;

 private:
  QDateTime base_;
  QElapsedTimer elapsed_;
};

// Ticks of a fixed interval counted from a start, read off the clock, so a run
// can be driven by a real timer or by a test that moves a ManualClock on.
class TickSchedule {
 public:
  TickSchedule(const platform::Clock& clock, int intervalMs);
  // Ticks whose time has come since the last call (0 when none); a clock set
  // back gives none.
  int takeDue();
  // Milliseconds until the next tick is due, 0 when one is due now.
  qint64 msUntilNext() const;

 private:
  qint64 dueCount() const;
  const platform::Clock& clock_;
  QDateTime start_;
  int intervalMs_;
  qint64 taken_ = 0;
};

// Calls a step when its next tick is due. The step returns the milliseconds to
// the tick after, or a negative value when the run is over. An exception out of
// a step ends the run as well, and the application with it.
class TickDriver : public QObject {
  Q_OBJECT
 public:
  explicit TickDriver(std::function<qint64()> step, QObject* parent = nullptr);
  void start(qint64 firstMs);

 signals:
  void finished();

 private:
  void fire();
  std::function<qint64()> step_;
  QTimer timer_;
};

}  // namespace helpers
