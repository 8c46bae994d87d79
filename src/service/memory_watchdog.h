#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "service/restarter.h"
#include "service/service_env.h"
#include "service/timer_switch.h"

namespace service {

// Resident bytes of the service; nullopt when no process was found.
using MemoryMeasure = std::function<std::optional<std::int64_t>()>;
// The resident memory of the running service.
MemoryMeasure systemMemoryMeasure();

// Colours of `lb_men`, as 0x00BBGGRR values.
constexpr std::uint32_t kMemoryRed = 255;
constexpr std::uint32_t kMemoryYellow = 65535;
constexpr std::uint32_t kMemoryGreen = 49152;

// Measures the service's memory every `timermem` tick and, after a print session
// (`Timer1` counting down) or when the limit is passed, starts the memory
// cleaner or restarts the service. Settings line 8 switches the cleaner, line 31
// the restart, line 28 is the limit and line 29 the count-down in ticks.
class MemoryWatchdog {
 public:
  MemoryWatchdog(const ServiceEnv& env, TimerSwitch& checkTimer, RestartRoad& road,
                 MemoryMeasure measure)
      : env_(env), checkTimer_(checkTimer), road_(road), measure_(std::move(measure)) {}

  // `timermem`, every 10000 ms.
  void onMemoryTimer();
  // `Timer1`, every 1024 ms while it is on.
  void onCheckTimer();
  // The memory check (also the hidden button `Command1`).
  void runCheck();

  // The print-request handler: every request stops the count-down, and an
  // N-DELETE starts it again when a memory feature is on.
  void stopCheck();
  void startCheck() { checkTimer_.setActive(true); }

  // View state of `lb_men`; caption empty and colour unset until the first
  // measurement (the label keeps its design text).
  std::int64_t memoryInUse() const { return memoryInUse_; }
  QString caption() const { return caption_; }
  std::optional<std::uint32_t> colour() const { return colour_; }
  std::int16_t ticks() const { return ticks_; }
  // Called whenever the caption or the colour changes.
  void setChangeHandler(std::function<void()> f) { changed_ = std::move(f); }

 private:
  void measure();
  void clean();            // the memory cleaner, when it is on
  void restartWhenOver();  // the memory rule's restart, when it is on

  const ServiceEnv& env_;
  TimerSwitch& checkTimer_;
  RestartRoad& road_;
  MemoryMeasure measure_;
  std::function<void()> changed_;
  std::int64_t memoryInUse_ = 0;
  QString caption_;
  std::optional<std::uint32_t> colour_;
  std::int16_t ticks_ = 0;  // `MemoryCheckTicks`
  bool restartHeld_ = false;  // its restart did not happen; the ticks do not ask again
};

}  // namespace service
