/*
 * Stores print objects in the image database and passes them to spooler processes through job
 * files. An object is first written to memory, then copied to a new database file, and entered in
 * the index only once that file is whole. PrintSpoolers starts one process per configured printer,
 * and its run id goes into the spooler's command line, its log name and the job names. spool saves
 * the Stored Print before it writes the job that names it; terminate writes an end job and falls
 * back to a signal.
 */
#include "nettool/print_jobs.h"

#include "nettool/print_common.h"

#include "common/write_all.h"

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmpstat/dviface.h>
#include <dcmtk/dcmpstat/dvpsdef.h>
#include <dcmtk/dcmpstat/dvpssp.h>
#include <dcmtk/dcmqrdb/dcmqrdbi.h>
#include <dcmtk/dcmqrdb/dcmqrdbs.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

extern char** environ;

namespace nettool {
namespace {

std::string text(const char* s) { return s ? s : ""; }

// An unnamed file in memory, for the print classes to write an object into:
// what they write is then copied to the database with every write checked.
class MemoryFile {
 public:
  // A failed memfd_create leaves -1, which ok() reports; callers test it before they use the path.
  MemoryFile() : fd_(memfd_create("print-object", MFD_CLOEXEC)) {}
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Opening this path gives the writer a file offset of its own on the same memory, and the writer
  // may close its handle without losing the content, as fd_ keeps it alive.
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }
  bool read(std::vector<char>& out) const {
    const off_t size = lseek(fd_, 0, SEEK_END);
    if (size < 0) return false;
    out.resize(std::size_t(size));
    std::size_t at = 0;
    while (at < out.size()) {
      // pread takes its position from `at`, so the seek to the end above does not matter. A result
      // of 0 before the full size counts as failure.
      const ssize_t n = pread(fd_, out.data() + at, out.size() - at, off_t(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += std::size_t(n);
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

// Writes under a temporary name and moves the file to `path` only when it is complete, so no
// reader finds half a file there. On failure errno is set as well as `error`, because
// saveToDatabase tests it for EEXIST.
bool writeWhole(const std::string& path, const void* data, std::size_t size, std::string& error) {
  // For "a.job" in process 4711 this is "a.job.4711.tmp", which does not end in ".job". It lies in
  // the same folder because a rename or link cannot cross file systems.
  const std::string part = path + "." + std::to_string(long(getpid())) + ".tmp";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  bool ok = common::writeAll(fd, static_cast<const char*>(data), size) && fsync(fd) == 0;
  // Kept at once, as close and unlink below may change errno.
  int saved = errno;
  // The close is called even after a failed write, but its error counts only if nothing failed
  // earlier.
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  // Never over another file: two runs may have chosen the same name.
  if (ok && renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    // A file system without it: a link does not replace either.
    if ((errno != EINVAL && errno != ENOSYS) || ::link(part.c_str(), path.c_str()) != 0) {
      ok = false;
      saved = errno;
    }
    ::unlink(part.c_str());
  }
  if (!ok) {
    ::unlink(part.c_str());
    error = std::strerror(saved);
    errno = saved;
  }
  return ok;
}

bool saveToDatabase(DVInterface& dvi, const char* sopClass, const DatabaseWriter& write, std::string& error) {
  // The interface's own handle would hold the index locked meanwhile.
  dvi.releaseDatabase();
  // One UID serves the object, its file name and its index entry, so the three agree.
  char uid[100];
  dcmGenerateUniqueIdentifier(uid);
  OFCondition cond;
  DcmQueryRetrieveIndexDatabaseHandle index(dvi.getDatabaseFolder(), PSTAT_MAXSTUDYCOUNT, PSTAT_STUDYSIZE, cond);
  if (cond.bad()) {
    error = std::string("cannot open the database index: ") + cond.text();
    return false;
  }
  MemoryFile object;
  std::vector<char> bytes;
  if (!object.ok()) {
    error = std::strerror(errno);
    return false;
  }
  cond = write(object.path().c_str(), uid);
  if (cond.bad()) {
    error = cond.text();
    return false;
  }
  if (!object.read(bytes)) {
    error = std::strerror(errno);
    return false;
  }
  // A name is free when it is chosen, but another run may take it before this
  // file is whole: then the next free one.
  char name[PATH_MAX + 1] = {};
  // Only EEXIST is worth another try, since makeNewStoreFileName then has a new name to find;
  // other errors end the loop. Attempts count from 0 to 20, so at most 21 names are tried.
  for (int attempt = 0;; ++attempt) {
    if (index.makeNewStoreFileName(sopClass, uid, name, sizeof name).bad()) {
      error = "cannot make a file name in the database";
      return false;
    }
    if (writeWhole(name, bytes.data(), bytes.size(), error)) break;
    if (errno != EEXIST || attempt == 20) {
      error = std::string(name) + ": " + error;
      return false;
    }
  }
  DcmQueryRetrieveDatabaseStatus status(STATUS_Success);
  // The entry comes last, so the index does not name a file that is not there; if it fails, the
  // file is removed again.
  if (index.storeRequest(sopClass, uid, name, &status).bad()) {
    ::unlink(name);
    error = "cannot enter the object in the database index";
    return false;
  }
  return true;
}

bool saveStoredPrint(DVInterface& dvi, bool writeRequestedImageSize, std::string& error) {
  return saveToDatabase(
      dvi, UID_RETIRED_StoredPrintStorage,
      [&](const char* path, const char* uid) { return dvi.saveStoredPrint(path, writeRequestedImageSize, OFTrue, uid); },
      error);
}

PrintSpoolers::PrintSpoolers(DVInterface& dvi, std::string config) : dvi_(dvi), config_(std::move(config)) {
  // Named after the run: its second and its process, so two runs never share
  // a job name.
  id_ = std::to_string(long(std::time(nullptr))) + "-" + std::to_string(long(getpid()));
}

// For printer "LP" and a fourth call this gives "<spool folder>/<id_>_LP_0003". The counter runs
// on over all printers, and past 9999 the number just grows wider.
std::string PrintSpoolers::jobBase(const std::string& printer) {
  char counter[24];
  std::snprintf(counter, sizeof counter, "%04lu", counter_++);
  const char* folder = dvi_.getSpoolFolder();
  return std::string(folder && *folder ? folder : ".") + "/" + id_ + "_" + printer + "_" + counter;
}

std::vector<std::string> PrintSpoolers::printers() const {
  std::vector<std::string> out;
  const Uint32 count = dvi_.getNumberOfTargets(DVPSE_printAny);
  for (Uint32 i = 0; i < count; ++i)
    if (const char* id = dvi_.getTargetID(i, DVPSE_printAny); id && *id) out.push_back(id);
  return out;
}

bool PrintSpoolers::configured() const { return !config_.empty() && !text(dvi_.getSpoolerName()).empty(); }

bool PrintSpoolers::start() {
  if (!configured()) return false;
  const std::string spooler = text(dvi_.getSpoolerName());
  const std::string sleep = std::to_string(dvi_.getSpoolerSleep());
  const std::string spoolFolder = text(dvi_.getSpoolFolder());
  bool ok = true;
  // A printer whose spooler cannot be started makes the result false, but the others are still
  // started.
  for (const std::string& printer : printers()) {
    // The spooler outlives this run: it must not hold the caller's pipes, so
    // what it says before its log is open goes into that log file too.
    const std::string log =
        spoolLogPath(text(dvi_.getLogFolder()), spoolFolder.empty() ? "." : spoolFolder, id_, printer);
    int out = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (out < 0) out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attr);
    // These actions run in the child in the order they are added: closing everything above
    // standard error has to come last, as `out` must still be open for the two dup2 calls. The
    // copies do not inherit its close-on-exec flag.
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out >= 0) {
      posix_spawn_file_actions_adddup2(&files, out, STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&files, out, STDERR_FILENO);
    }
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
    // A group of its own, so that a signal reaches it behind any wrapper.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // argv points into these strings, so `args` must stay alive and unchanged until posix_spawn
    // returns.
    std::vector<std::string> args = {spooler, "--spool", id_,     "--printer", printer,
                                     "--config", config_, "--sleep", sleep};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the configured spooler name has to be a path. As the
    // child leads its own group, its pid is also the group number that signalEnd uses.
    if (posix_spawn(&pid, spooler.c_str(), &files, &attr, argv.data(), environ) == 0)
      started_.push_back({printer, pid});
    else
      ok = false;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (out >= 0) ::close(out);
  }
  return ok;
}

bool PrintSpoolers::spool(const std::string& printer, std::string& error) {
  DVPSStoredPrint& sp = dvi_.getPrintHandler();
  // Saved first, so that a job file never names an object that could not be stored.
  if (!saveStoredPrint(dvi_, dvi_.getTargetPrinterSupportsRequestedImageSize(printer.c_str()), error)) return false;
  const std::string study = text(sp.getStudyInstanceUID()), series = text(sp.getSeriesInstanceUID()),
                    instance = text(sp.getSOPInstanceUID());
  if (study.empty() || series.empty() || instance.empty()) {
    error = "the Stored Print has no UIDs";
    return false;
  }
  std::string job = "#\n# print job created " + currentDateTime() + "\n# target printer: [" + printer + "]\n#\n";
  job += "study        " + study + "\nseries       " + series + "\ninstance     " + instance + "\n";
  const std::pair<const char*, const char*> values[] = {
      {"mediumtype   ", dvi_.getPrinterMediumType()},   {"destination  ", dvi_.getPrinterFilmDestination()},
      {"label        ", dvi_.getPrinterFilmSessionLabel()}, {"priority     ", dvi_.getPrinterPriority()},
      {"owner_id     ", dvi_.getPrinterOwnerID()}};
  // Values that are null or empty get no line, and neither does a copy count of 0; PrintJob's
  // defaults stand for them.
  for (const auto& [keyword, value] : values)
    if (value && *value) job += std::string(keyword) + value + "\n";
  if (const unsigned long copies = dvi_.getPrinterNumberOfCopies(); copies > 0)
    job += "copies       " + std::to_string(copies) + "\n";
  const std::string path = jobBase(printer) + ".job";
  if (!writeWhole(path, job.data(), job.size(), error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool PrintSpoolers::terminate(std::string& error) {
  bool ok = true;
  for (const std::string& printer : printers()) {
    const std::string job =
        "#\n# print job created " + currentDateTime() + "\n# target printer: [" + printer + "]\n#\nterminate\n";
    const std::string path = jobBase(printer) + ".job";
    std::string why;
    if (writeWhole(path, job.data(), job.size(), why)) continue;
    // Only the first failure is reported, but the loop goes on to every printer.
    if (ok) error = path + ": " + why;
    ok = false;
    signalEnd(printer);
  }
  return ok;
}

// The spooler ends after its current pass, as on a terminate job.
void PrintSpoolers::signalEnd(const std::string& printer) {
  // A negative number sends the signal to the whole process group. Only spoolers started by this
  // object are known here; for other printers nothing happens.
  for (const Started& s : started_)
    if (s.printer == printer) ::kill(-s.group, SIGTERM);
}

}  // namespace nettool
