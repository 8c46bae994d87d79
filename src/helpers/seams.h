#pragma once
#include "platform/system.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace helpers {

// The command line as one text, the way the helpers compare and use it: the
// arguments joined by single blanks.
QString commandLineText(const QStringList& args);

// The processes of the machine and the means to end them; tests put a table of
// their own in its place.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  virtual std::vector<platform::ProcessInfo> list() const = 0;
  // Ends the given processes; returns the pids that ended.
  virtual std::vector<std::int64_t> end(const std::vector<platform::ProcessInfo>& processes) = 0;
  virtual std::int64_t selfPid() const = 0;
  virtual unsigned selfUid() const = 0;
};

class SystemProcessTable final : public ProcessTable {
 public:
  std::vector<platform::ProcessInfo> list() const override;
  std::vector<std::int64_t> end(const std::vector<platform::ProcessInfo>& processes) override;
  std::int64_t selfPid() const override;
  unsigned selfUid() const override;
};

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  // Returns the pid, or -1 when the program could not be started.
  virtual std::int64_t start(const QString& program, const QStringList& args,
                             const QString& workingDir) = 0;
};

class SystemProgramStarter final : public ProgramStarter {
 public:
  std::int64_t start(const QString& program, const QStringList& args,
                     const QString& workingDir) override;
};

// Starts the program of the program folder that a name such as "Lumivar.exe"
// stands for. The helpers only ever start their neighbours: a name with a folder
// part (absolute, or reaching out with "..") is refused like a missing program.
// Returns the pid, or -1.
std::int64_t startNeighbour(ProgramStarter& starter, const QString& folder, const QString& name,
                            const QStringList& args);

}  // namespace helpers
