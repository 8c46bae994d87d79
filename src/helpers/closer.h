#pragma once
#include "helpers/seams.h"
#include "helpers/ticks.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/system.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace helpers {

// The process closer is one program built twice: `clear` only ends the
// processes, Mirrowen then starts the program again.
enum class CloserKind { Clear, Mirrowen };

QString closerProgramName(CloserKind kind);  // "clear" / "Mirrowen"
QString closerCaption(CloserKind kind);      // text beside the bars

// The file name to match: the whole command line, "calc.exe" when it is empty.
QString closerTarget(const QStringList& args);

// Whether an executable's file name is the target, without regard to case and
// with or without ".exe": programs named "X.exe" are the file "X" here, so
// "Lumivar.exe" matches ".../Lumivar" as well as ".../Lumivar.exe". The whole
// name only: "clear.exe" does not match ".../Unclear", nor "sh" ".../bash". A
// target with a folder part is compared with the whole path.
bool exePathMatches(const QString& exePath, const QString& target);

struct CloserSelection {
  std::vector<platform::ProcessInfo> others;  // in the order listed
  bool self = false;                          // the closer itself matched
};

// The processes of user uid whose executable matches the target. Other users'
// processes are never touched. The closer's own process is reported apart, so
// that it ends only after every other match has.
CloserSelection selectProcesses(const std::vector<platform::ProcessInfo>& processes,
                                const QString& target, unsigned uid, std::int64_t selfPid);

// One run of the closer: five ticks of 1024 ms; the first shows bar 1 and ends
// the matching processes, the fifth shows bar 5 and ends the run (Mirrowen
// starting the target from the program folder first).
class CloserRun {
 public:
  static constexpr int kTickMs = 1024;
  static constexpr int kBars = 5;

  struct Environment {
    ProcessTable& processes;
    ProgramStarter& starter;
    platform::Messages& messages;
    QString programFolder;
  };

  CloserRun(CloserKind kind, const QStringList& args, const platform::Clock& clock,
            Environment env);

  // Called with the number of a bar as soon as it is to be shown, before the
  // work of its tick, so the window can paint it first.
  void onBar(std::function<void(int)> shown) { onBar_ = std::move(shown); }

  // Runs every tick that is due by the clock.
  void advance();
  // Milliseconds to the next tick, or -1 once the run is over.
  qint64 msUntilNextTick() const;
  // A double-click: the run ends at once, whatever is left undone.
  void cancel() { finished_ = true; }

  const QString& target() const { return target_; }
  int barsShown() const { return bars_; }
  bool finished() const { return finished_; }
  // The closer's own executable matched: it ended the others and must end now.
  bool endedItself() const { return endedItself_; }
  // Mirrowen could not start the program again: the exit code says so.
  bool failed() const { return restartFailed_; }

 private:
  void tick();
  void closeProcesses();
  void restart();

  CloserKind kind_;
  QString target_;
  TickSchedule schedule_;
  Environment env_;
  std::function<void(int)> onBar_;
  int bars_ = 0;
  bool finished_ = false;
  bool endedItself_ = false;
  bool restartFailed_ = false;
};

}  // namespace helpers
