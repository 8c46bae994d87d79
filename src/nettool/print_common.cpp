/*
 * Small helpers for printing: log levels, a time stamp, a test for readable files and the name of
 * a spooler's log.
 */
#include "nettool/print_common.h"

#include <dcmtk/dcmpstat/dvpsdef.h>
#include <dcmtk/ofstd/ofdatime.h>

#include <cstdio>

namespace nettool {

void setPrintLogLevels(bool verbose, bool debug) {
  // Debug wins over verbose when both are set.
  const OFLogger::LogLevel level =
      debug ? OFLogger::DEBUG_LOG_LEVEL : (verbose ? OFLogger::INFO_LOG_LEVEL : OFLogger::WARN_LOG_LEVEL);
  DCM_dcmpstatLogger.setLogLevel(level);
  if (debug) OFLog::getLogger("dcmtk.dcmnet").setLogLevel(OFLogger::DEBUG_LOG_LEVEL);
}

std::string currentDateTime() {
  OFString text;
  OFDateTime::getCurrentDateTime().getISOFormattedDateTime(text);
  return text.c_str();
}

bool readable(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

std::string spoolLogPath(const std::string& logFolder, const std::string& spoolFolder, const std::string& prefix,
                         const std::string& printer) {
  // With log folder "/log", prefix "17-42" and printer "LP" this gives "/log/17-42_LP.log"; an
  // empty log folder puts the spool folder in front instead.
  return (logFolder.empty() ? spoolFolder : logFolder) + "/" + prefix + "_" + printer + ".log";
}

}  // namespace nettool
