#pragma once

namespace service {

// A timer of the main window as the service logic sees it: on or off. The
// window binds each one to its real timer (and to the indicator that shows it);
// tests keep a plain flag and call the tick handlers themselves.
class TimerSwitch {
 public:
  virtual ~TimerSwitch() = default;
  virtual void setActive(bool on) = 0;
  virtual bool isActive() const = 0;
};

class FlagTimer final : public TimerSwitch {
 public:
  explicit FlagTimer(bool on = false) : on_(on) {}
  void setActive(bool on) override { on_ = on; }
  bool isActive() const override { return on_; }

 private:
  bool on_;
};

}  // namespace service
