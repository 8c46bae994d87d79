#pragma once
#include <QTimer>
#include <functional>

#include "service/timer_switch.h"

namespace service {

// A TimerSwitch over a real timer; onChange lets the window show the timer's
// indicator (`timer1led` follows `Timer1`).
class QtTimerSwitch final : public TimerSwitch {
 public:
  explicit QtTimerSwitch(QTimer& timer, std::function<void(bool)> onChange = {})
      : timer_(timer), onChange_(std::move(onChange)) {}
  void setActive(bool on) override {
    // Switching on a running timer leaves its count as it is.
    if (on && !timer_.isActive()) timer_.start();
    if (!on) timer_.stop();
    if (onChange_) onChange_(on);
  }
  bool isActive() const override { return timer_.isActive(); }

 private:
  QTimer& timer_;
  std::function<void(bool)> onChange_;
};

}  // namespace service
