#include "service/restart_schedule.h"

#include "common/linefile.h"
#include "platform/system.h"

namespace service {

RestartSchedule::RestartSchedule(const ServiceEnv& env, RestartRoad& road)
    : env_(env), road_(road), day_(todayText()) {}

QString RestartSchedule::todayText() const { return env_.dateText().left(10); }

QString RestartSchedule::fileOf(int n) const {
  return platform::programPath(env_.programFolder, QStringLiteral("ctrl/time%1.ini").arg(n));
}

QString RestartSchedule::timeText(int n) const {
  const QString& t = env_.settings.restartTime[n - 1];
  // The label's design text while the settings give none.
  return t.isEmpty() ? QStringLiteral("00:00:00") : t;
}

bool RestartSchedule::recordFired(int n) const {
  return common::writeLines(fileOf(n), {env_.dateText()});
}

bool RestartSchedule::firedToday(int n) const {
  const auto lines = common::readTrimmedLines(fileOf(n));
  return lines && !lines->isEmpty() && lines->first() == todayText();
}

void RestartSchedule::load() {
  const Settings& s = env_.settings;
  for (int n = 1; n <= 4; ++n) {
    active_[n - 1] = s.scheduleOn && s.restartTimeOn[n - 1];
    done_[n - 1] = active_[n - 1] && firedToday(n);
  }
  day_ = todayText();
  notify();
}

void RestartSchedule::resetTicks() {
  ticks_ = 0;
  notify();
}

bool RestartSchedule::fire(int n, bool scheduled) {
  const bool recorded = recordFired(n);
  done_[n - 1] = true;
  notify();
  // A time whose mark cannot be written would fire again after every start
  // it causes: it waits for tomorrow instead.
  if (scheduled && !recorded) {
    env_.log.prepend(env_.stamp() + QStringLiteral("- Reinício agendado não efetuado (") + timeText(n) +
                     QStringLiteral(") : ctrl/time") + QString::number(n) +
                     QStringLiteral(".ini não pôde ser gravado"));
    return false;
  }
  return road_.restart(restart_reason::scheduled(n, timeText(n)));
}

bool RestartSchedule::fireWhenDue(int n) {
  // Compared as texts: both are HH:mm:ss, which the start-up enforces.
  if (!(timeText(n) < env_.timeText())) return false;
  return fire(n, true);
}

void RestartSchedule::fireNow(int n) { fire(n, false); }

void RestartSchedule::onMemoryTimer() {
  const Settings& s = env_.settings;
  if (!s.scheduleOn) return;
  ++ticks_;
  notify();
  if (ticks_ <= s.memoryLevel) return;
  ticks_ = 0;
  notify();
  for (int n = 1; n <= 4; ++n) {
    if (!done_[n - 1] && s.restartTimeOn[n - 1] && fireWhenDue(n)) return;
  }
  const QString today = todayText();
  if (today != day_.trimmed()) {
    done_.fill(false);
    day_ = today;
    notify();
  }
}

}  // namespace service
