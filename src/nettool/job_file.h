#pragma once
// Spool job files: the keyword/value text that the print processing writes for
// the spooler, read as bytes.

#include <cstdint>
#include <cstdio>
#include <string>

namespace nettool {

// One queued job; texts empty and copies 0 until a line sets them.
struct PrintJob {
  std::string study;
  std::string series;
  std::string instance;  // SOP Instance UID of the Stored Print object
  std::string storedPrintFile;  // found in the image database
  std::string mediumtype;
  std::string destination;
  std::string label;
  std::string priority;
  std::string owner_id;
  std::uint32_t copies = 0;
};

// What the configuration says to do with a job file once it is read.
struct JobDisposal {
  bool deleteJobs = false;              // DELETEPRINTJOBS
  bool alwaysDeleteTerminate = false;   // ALWAYSDELETETERMINATEJOBS
};

// Reads one line: keyword and value (value keeps inner and trailing blanks).
// A line ends at CR, LF or the end of the file. Returns true at end of file.
bool readJobLine(std::FILE* file, std::string& keyword, std::string& value);

// Reads the job file at `path` into `job`, writing the spooler's messages to
// standard error, then deletes it or renames it to `renameTarget`. `terminate`
// is set when the file holds a "terminate" line. Returns false when the job
// failed (bad line, missing UIDs, file unreadable or not disposable).
bool parseJobFile(const std::string& path, const std::string& renameTarget, PrintJob& job, bool& terminate,
                  const JobDisposal& disposal);

}  // namespace nettool
