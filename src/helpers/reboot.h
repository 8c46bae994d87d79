#pragma once
#include "helpers/seams.h"
#include "helpers/ticks.h"
#include "platform/clock.h"
#include "platform/messages.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace helpers {

// What the reboot helper takes from ctrl/dpconfig.ini.
struct RebootSettings {
  QString aeTitle;      // line 3
  QString ipAddress;    // line 4
  QString port;         // line 5
  QString description;  // line 25
  QString program;      // line 26, the main program started at the end
  std::int16_t waitSeconds = 5;  // line 30; 0, nothing or a value out of range: 5

  // The address line of the window: IP address, " \ ", port.
  QString addressText() const;
};

// Reads the settings of a program folder. A missing file gives the defaults;
// lines missing from a short file stay empty (the wait: 5 s).
RebootSettings readRebootSettings(const QString& programFolder);

// Only the service may start the helper, and it passes the launch word alone.
bool isLaunchCommandLine(const QStringList& args);

// One run of the reboot helper: the command line is checked, a tick each second
// fills the bar, and when the wait is over the main program starts with the
// launch word.
class RebootRun {
 public:
  static constexpr int kTickMs = 1000;
  static constexpr auto kTitle = "Kelbrun";

  RebootRun(const QStringList& args, const QString& programFolder, const platform::Clock& clock,
            ProgramStarter& starter, platform::Messages& messages);

  // Called with the elapsed seconds at each tick, before the main program is
  // started on the last one, so the bar is full while a failure is shown.
  void onTick(std::function<void(int)> ticked) { onTick_ = std::move(ticked); }

  // Refuses a wrong command line: message, and the run is over.
  void activate();
  void advance();
  // Milliseconds to the next tick, or -1 once the run is over.
  qint64 msUntilNextTick() const;

  const RebootSettings& settings() const { return settings_; }
  int elapsed() const { return elapsed_; }
  bool finished() const { return finished_; }
  bool refused() const { return refused_; }
  // Refused, or the main program did not start: the helper's exit code says so.
  bool failed() const { return refused_ || startFailed_; }
  // The window may only be closed once the run is over.
  bool mayClose() const { return finished_; }

 private:
  void startMainProgram();

  QStringList args_;
  QString folder_;
  RebootSettings settings_;
  TickSchedule schedule_;
  ProgramStarter& starter_;
  platform::Messages& messages_;
  std::function<void(int)> onTick_;
  int elapsed_ = 0;
  bool finished_ = false;
  bool refused_ = false;
  bool startFailed_ = false;
};

}  // namespace helpers
