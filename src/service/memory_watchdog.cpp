#include "service/memory_watchdog.h"

#include <cmath>

#include "platform/system.h"
#include "service/settings_reader.h"

namespace service {

MemoryMeasure systemMemoryMeasure() {
  return []() -> std::optional<std::int64_t> {
    // Its own process only: another installation under the same file name
    // must not make this one restart.
    const std::uint64_t bytes = platform::ownResidentBytes();
    if (bytes == 0) return std::nullopt;
    return static_cast<std::int64_t>(bytes);
  };
}

void MemoryWatchdog::measure() {
  const std::optional<std::int64_t> bytes = measure_ ? measure_() : std::nullopt;
  if (!bytes) return;
  memoryInUse_ = *bytes;
  // Kilobytes as the decimal text without its last three digits.
  caption_ = groupedNumber(memoryInUse_ / 1000, env_.formats.groupSeparator()) +
             QStringLiteral(" K");
  const std::int64_t limit = env_.settings.memoryLimit;
  const auto yellowFrom = static_cast<std::int64_t>(std::floor(limit / 1.3));
  colour_ = memoryInUse_ > limit       ? kMemoryRed
            : memoryInUse_ > yellowFrom ? kMemoryYellow
                                        : kMemoryGreen;
  if (changed_) changed_();
}

void MemoryWatchdog::onMemoryTimer() {
  const Settings& s = env_.settings;
  if (!s.memoryCleaner && !s.memoryWatchdog) return;
  measure();
  if (memoryInUse_ <= s.memoryLimit) {
    restartHeld_ = false;  // the next time over the limit is a new reason
    return;
  }
  // The cleaner does not wait for the count-down.
  if (s.memoryCleaner) {
    stopCheck();
    clean();
    if (!restartHeld_) restartWhenOver();
    return;
  }
  // After a restart that did not happen the ticks only measure; a print
  // session's end (or the memory back under the limit first) asks again.
  if (!restartHeld_) checkTimer_.setActive(true);
}

void MemoryWatchdog::onCheckTimer() {
  ++ticks_;
  if (env_.options.timerGc) env_.log.prepend(u'>' + env_.timeText());
  if (ticks_ >= env_.settings.memoryLevel) {
    stopCheck();
    runCheck();
  }
}

void MemoryWatchdog::stopCheck() {
  checkTimer_.setActive(false);
  ticks_ = 0;
}

void MemoryWatchdog::runCheck() {
  clean();
  restartWhenOver();
}

void MemoryWatchdog::clean() {
  const Settings& s = env_.settings;
  if (!s.memoryCleaner) return;
  if (s.logEvents)
    env_.log.prepend(QStringLiteral("Efetuando a limpeza via Dovrane :: Memoria em uso\\Limite = ") +
                     QString::number(memoryInUse_) + QStringLiteral(" \\ ") + QString::number(s.memoryLimit));
  // An outside program: when it is not there, nothing happens.
  env_.launcher.startNeighbour(QStringLiteral("Dovrane.exe"), {platform::executableName()});
}

void MemoryWatchdog::restartWhenOver() {
  const Settings& s = env_.settings;
  if (!s.memoryWatchdog || memoryInUse_ <= s.memoryLimit) return;
  // Held while asking too: ticks run under the message of a failed restart.
  restartHeld_ = true;
  restartHeld_ = !road_.restart(restart_reason::memory(caption_));
}

}  // namespace service
