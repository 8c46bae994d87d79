#pragma once
// The print client and spooler: Stored Print objects sent to a DICOM printer of
// the print configuration, once (printer mode) or for every job file that
// appears in the spool folder (spooler mode).

#include "nettool/job_file.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/ofcond.h>

#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

class DVInterface;

namespace nettool {

// The chosen printer's values from the configuration, and the spooler's own.
struct PrintTarget {
  std::string name;
  std::string hostname;
  std::string description;
  std::string aetitle;
  unsigned short port = 0;
  unsigned long maxPdu = 0;
  bool implicitOnly = false;
  bool disableNewVRs = false;
  bool supportsPresentationLut = false;
  bool supportsAnnotation = false;
  bool supports12Bit = false;
  bool plutMatchRequired = false;
  bool plutInFilmSession = false;
  bool plutPreferScpRendering = false;
  bool useTls = false;
  long timeout = 0;
};

struct SpoolerSettings {
  bool verbose = false;
  bool noPrint = false;
  bool sessionPrint = false;
  bool monochrome1 = false;
  std::string ownTitle;
  std::string spoolFolder;
  JobDisposal disposal;
};

// Film session values: from the command line (printer mode) or a job file; each
// is applied only when set.
struct SessionValues {
  std::string mediumtype, destination, label, priority, owner_id;
  unsigned long copies = 0;
};

using JobList = std::list<std::unique_ptr<PrintJob>>;

class PrintSpooler {
 public:
  PrintSpooler(DVInterface& dvi, const PrintTarget& target, const SpoolerSettings& settings)
      : dvi_(dvi), target_(target), s_(settings) {}

  // Queues the job files of the spool folder whose names start with `prefix`;
  // a "terminate" job sets `terminate`. False when the folder cannot be listed.
  // With `names` only those files are looked at (the ones that appeared), and
  // the folder is not listed.
  bool scanSpoolFolder(JobList& jobs, bool& terminate, const std::string& prefix,
                       const std::vector<std::string>* names = nullptr);
  // Prints and frees every queued job; false when one of them failed.
  bool processJobList(JobList& jobs);
  void setSession(const SessionValues& v) { session_ = v; }
  // Sends one Stored Print file to the printer with the film session values;
  // false on failure (reported).
  bool printStoredPrintFile(const std::string& file);

  // Stored Print files sent (or tried) so far.
  int filesProcessed() const { return processed_; }

 private:
  DVInterface& dvi_;
  const PrintTarget& target_;
  const SpoolerSettings& s_;
  SessionValues session_;
  int processed_ = 0;
};

// The spool log: standard output and standard error go into the log file
// while it is open.
class SpoolLog {
 public:
  ~SpoolLog() { close(); }
  // False when the file cannot be opened (the log stays on standard error).
  bool open(const std::string& path);
  // Back to the process's own streams, with the closing lines in the log file.
  void close();
  bool isFile() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

 private:
  std::FILE* file_ = nullptr;
  int savedOut_ = -1;
  int savedErr_ = -1;
  std::string path_;
};

}  // namespace nettool
