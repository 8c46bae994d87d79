#pragma once
#include "platform/system.h"

#include <cstdint>
#include <vector>

namespace platform {

// Ends processes seen by listProcesses(): SIGTERM to each, one bounded wait for
// all of them, then SIGKILL to those still running and a short wait more.
// A pid that meanwhile belongs to another executable is left alone, and signals
// go through a pidfd, so a pid reused during the wait is never hit.
// Returns the pids that ended; a process that could not be signalled (another
// user's, or gone already) is not in it.
std::vector<std::int64_t> endProcesses(const std::vector<ProcessInfo>& processes,
                                       int graceMs = 3000);

}  // namespace platform
