#pragma once
// What the two print modes share: the print classes' log levels, the date and
// time lines.

#include "nettool/tool.h"

#include <initializer_list>
#include <string>

namespace nettool {

// --debug switches on the print classes' debug output; --verbose their progress.
void setPrintLogLevels(bool verbose, bool debug);

// The current date and time, as the print classes write them.
std::string currentDateTime();

// True when the file can be opened for reading.
bool readable(const char* path);

// The log file of the spooler of `printer` with job prefix `prefix`: in the log
// folder, or in the spool folder when the configuration names none.
std::string spoolLogPath(const std::string& logFolder, const std::string& spoolFolder, const std::string& prefix,
                         const std::string& printer);

}  // namespace nettool
