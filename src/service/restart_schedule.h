#pragma once
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "service/restarter.h"
#include "service/service_env.h"

namespace service {

// Up to four daily restart times (settings lines 45 to 53). A time that fired is
// recorded with the day's date in ctrl/time1.ini to ctrl/time4.ini, so it fires
// at most once a day, also across the restart it causes. Times are numbered 1
// to 4.
class RestartSchedule {
 public:
  RestartSchedule(const ServiceEnv& env, RestartRoad& road);

  // Start: shows the active times and reads their done marks from the files;
  // `ScheduleDay` becomes today.
  void load();
  // `timermem`, every 10000 ms.
  void onMemoryTimer();
  // Every print request starts the count again.
  void resetTicks();
  // Click on `TEMPO`nOK: fires time n now, whatever the time of day.
  void fireNow(int n);

  // `GRAVARTIME`: today's date into ctrl/time<n>.ini; false when it cannot be written.
  bool recordFired(int n) const;
  // `LERTIME`n: whether the file of time n holds today's date.
  bool firedToday(int n) const;

  // View state: `TEMPO`nOK shown, the done marks `TEMPO`nFEITO/`TEMPO`nFEITOr
  // shown, the caption of `TEMPO`n and `lb_contagem`.
  bool active(int n) const { return active_.at(n - 1); }
  bool done(int n) const { return done_.at(n - 1); }
  QString timeText(int n) const;
  std::int16_t ticks() const { return ticks_; }
  QString scheduleDay() const { return day_; }
  void setChangeHandler(std::function<void()> f) { changed_ = std::move(f); }

 private:
  QString todayText() const;
  QString fileOf(int n) const;
  // `TEMPOSREINICAR`n; true when the program is ending.
  bool fireWhenDue(int n);
  // A scheduled time (not a click) is not fired when its mark cannot be written.
  bool fire(int n, bool scheduled);
  void notify() {
    if (changed_) changed_();
  }

  const ServiceEnv& env_;
  RestartRoad& road_;
  std::function<void()> changed_;
  std::array<bool, 4> active_{};
  std::array<bool, 4> done_{};
  std::int16_t ticks_ = 0;  // `ScheduleTicks`
  QString day_;             // `ScheduleDay`
};

}  // namespace service
