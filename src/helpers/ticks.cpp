#include "helpers/ticks.h"

#include <algorithm>
#include <exception>

namespace helpers {

SteadyClock::SteadyClock() : base_(QDateTime::currentDateTimeUtc()) { elapsed_.start(); }

QDateTime SteadyClock::now() const { return base_.addMSecs(elapsed_.elapsed()); }

TickSchedule::TickSchedule(const platform::Clock& clock, int intervalMs)
    : clock_(clock), start_(clock.now()), intervalMs_(std::max(1, intervalMs)) {}

qint64 TickSchedule::dueCount() const {
  const qint64 ms = start_.msecsTo(clock_.now());
  return ms < 0 ? 0 : ms / intervalMs_;
}

int TickSchedule::takeDue() {
  const qint64 due = dueCount();
  if (due <= taken_) return 0;
  const qint64 n = due - taken_;
  taken_ = due;
  return static_cast<int>(std::min<qint64>(n, 1 << 30));
}

qint64 TickSchedule::msUntilNext() const {
  const qint64 next = (taken_ + 1) * intervalMs_;
  return std::max<qint64>(0, next - start_.msecsTo(clock_.now()));
}

TickDriver::TickDriver(std::function<qint64()> step, QObject* parent)
    : QObject(parent), step_(std::move(step)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &TickDriver::fire);
}

void TickDriver::start(qint64 firstMs) { timer_.start(static_cast<int>(std::max<qint64>(0, firstMs))); }

void TickDriver::fire() {
  qint64 next = -1;
  try {
    next = step_();
  } catch (const std::exception&) {
    next = -1;
  }
  if (next < 0) {
    emit finished();
    return;
  }
  timer_.start(static_cast<int>(std::min<qint64>(next, 1 << 30)));
}

}  // namespace helpers
