#include "helpers/seams.h"

#include "platform/process_end.h"

#include <unistd.h>

namespace helpers {

QString commandLineText(const QStringList& args) { return args.join(u' '); }

std::vector<platform::ProcessInfo> SystemProcessTable::list() const {
  return platform::listProcesses();
}

std::vector<std::int64_t> SystemProcessTable::end(
    const std::vector<platform::ProcessInfo>& processes) {
  return platform::endProcesses(processes);
}

std::int64_t SystemProcessTable::selfPid() const { return ::getpid(); }

unsigned SystemProcessTable::selfUid() const { return ::geteuid(); }

std::int64_t SystemProgramStarter::start(const QString& program, const QStringList& args,
                                         const QString& workingDir) {
  return platform::startDetached(program, args, workingDir);
}

std::int64_t startNeighbour(ProgramStarter& starter, const QString& folder, const QString& name,
                            const QStringList& args) {
  if (name.contains(u'/') || name.contains(u'\\')) return -1;
  const QString program = platform::resolveProgram(folder, name);
  if (program.isEmpty()) return -1;
  return starter.start(program, args, folder);
}

}  // namespace helpers
