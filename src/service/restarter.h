#pragma once
#include <QString>
#include <cstdint>
#include <functional>

#include "service/service_env.h"
#include "service/timer_switch.h"

namespace service {

// The one road of every automatic restart (memory rule, scheduled times, errors,
// blocked N-GET).
class RestartRoad {
 public:
  virtual ~RestartRoad() = default;
  // True when the program is ending; false when the reboot helper could not be
  // started: a message was shown and the service runs on. A caller whose
  // restart did not happen asks again at its next reason, not at every tick.
  virtual bool restart(const QString& reason) = 0;
};

// The reasons the callers give.
namespace restart_reason {
QString memory(const QString& memoryText);
QString scheduled(int n, const QString& timeText);  // n = 1 to 4
QString blockedNGet();
QString requestError(const QString& error);
QString printError(const QString& error);
}  // namespace restart_reason

// What the restart reaches outside the service logic.
struct RestartHooks {
  std::function<void(const QString& line)> writeRebootLog;  // the monthly restart log
  std::function<void()> removeTrayIcon;
  std::function<void()> endProgram;
  // Refuses new associations and lets the open ones finish for up to the given
  // time; returns how many it waited for. Unset: nothing to wait for.
  std::function<int(int timeoutMs)> drainAssociations;
  // Accepts again after a restart that did not happen.
  std::function<void()> resumeAccepting;
};

// How long a restart lets open associations finish before it aborts them.
constexpr int kDrainBeforeRestartMs = 30000;

// `fechandorebbot`: lets the open associations finish, logs the reason, saves
// the log box when asked to, starts the reboot helper of settings line 27 with
// the launch word, then ends the program. When the helper is not there or does
// not start, accepting resumes at once and one message says so.
class Restarter final : public RestartRoad {
 public:
  Restarter(const ServiceEnv& env, RestartHooks hooks) : env_(env), hooks_(std::move(hooks)) {}
  bool restart(const QString& reason) override;
  // Once the program is ending nothing more is started, whoever asks.
  bool ending() const { return ending_; }

 private:
  const ServiceEnv& env_;
  RestartHooks hooks_;
  bool ending_ = false;
  bool draining_ = false;  // events run meanwhile; one restart at a time
  bool messageOpen_ = false;
};

// `gravarreb`: the log box saved before a restart. False when it could not be
// written; nothing is written for an empty log box.
bool saveLogBeforeRestart(const ServiceEnv& env);

// `Timer2`: on while an N-GET is answered. More than 20 ticks (about 21 s)
// means the answer is blocked, and the service restarts.
class NGetWatchdog {
 public:
  NGetWatchdog(TimerSwitch& timer, RestartRoad& road) : timer_(timer), road_(road) {}
  void start() {
    timer_.setActive(true);
    held_ = false;
  }
  void stop() {
    timer_.setActive(false);
    count_ = 0;
    held_ = false;
  }
  void onTick();  // every 1024 ms while on
  std::int32_t count() const { return count_; }

 private:
  TimerSwitch& timer_;
  RestartRoad& road_;
  std::int32_t count_ = 0;
  bool held_ = false;  // its restart did not happen; the next N-GET may ask again
};

}  // namespace service
