#pragma once
// What the print processing leaves for others: hardcopy images and Stored Print
// objects in the image database, job files in the spool folder, and the
// spoolers that print them. Every file is written beside its name and renamed
// once whole, so nobody reads a part of one and a failed write leaves nothing.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/ofcond.h>

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class DVInterface;

namespace nettool {

// Writes `size` bytes to `path` (beside it first, then renamed); false with the
// reason in `error`, and then no file of either name is left.
bool writeWhole(const std::string& path, const void* data, std::size_t size, std::string& error);

// Writes an object of the print classes into the image database and enters it
// in the index. `write` is given the path to write to and the SOP Instance UID
// to give the object; its failure is the print classes'. False with the reason.
using DatabaseWriter = std::function<OFCondition(const char* path, const char* instanceUid)>;
bool saveToDatabase(DVInterface& dvi, const char* sopClass, const DatabaseWriter& write, std::string& error);

// The current film as a Stored Print object in the image database.
bool saveStoredPrint(DVInterface& dvi, bool writeRequestedImageSize, std::string& error);

// The spoolers of one run and the job files it gives them.
class PrintSpoolers {
 public:
  // `config` is the configuration file as given (the spoolers read it too).
  PrintSpoolers(DVInterface& dvi, std::string config);

  // Starts the configured spooler once per printer, its output going to the
  // log file it will write itself. False when it could not be started.
  bool start();
  // Saves the current film as a Stored Print and writes its job for `printer`.
  bool spool(const std::string& printer, std::string& error);
  // True when the configuration names a spooler program.
  bool configured() const;
  // Writes a terminate job for every printer; the spooler of a printer whose
  // job could not be written is told to end by a signal. False in that case.
  bool terminate(std::string& error);

 private:
  std::vector<std::string> printers() const;  // every printer of the configuration
  std::string jobBase(const std::string& printer);
  void signalEnd(const std::string& printer);

  DVInterface& dvi_;
  std::string config_;
  std::string id_;  // the run's job prefix
  unsigned long counter_ = 0;
  struct Started {
    std::string printer;
    pid_t group;
  };
  std::vector<Started> started_;
};

}  // namespace nettool
