#pragma once
#include <QDateTime>

namespace platform {

// Every reading of the date and time goes through here, so tests move time on
// instead of waiting for it.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime now() const = 0;
  QDate today() const { return now().date(); }
};

class SystemClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// A clock that stands still until told to move.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(QDateTime t) : t_(std::move(t)) {}
  QDateTime now() const override { return t_; }
  void set(QDateTime t) { t_ = std::move(t); }
  void advanceMs(qint64 ms) { t_ = t_.addMSecs(ms); }

 private:
  QDateTime t_;
};

}  // namespace platform
