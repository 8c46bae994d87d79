/*
 * Sends Stored Print objects to a DICOM printer, either files named on the command line or, in
 * spooler mode, those that job files in a folder ask for. runPrintSpooler checks the configuration
 * and the target, then calls printStoredPrintFile per file or loops: waitForWork sleeps,
 * scanSpoolFolder turns job files into a JobList, and processJobList empties it through
 * printStoredPrintFile. The session values must be set before a print, as they are put on top of
 * the loaded film. In spooler mode stdout and stderr go to the SpoolLog until it is closed. A
 * terminate job or SIGTERM ends the loop.
 */
#include "nettool/print_spooler.h"

#include "nettool/client.h"
#include "nettool/modes.h"
#include "nettool/print_common.h"
#include "nettool/print_transport.h"
#include "nettool/tool.h"

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmpstat/dviface.h>
#include <dcmtk/dcmpstat/dvpsdef.h>
#include <dcmtk/dcmpstat/dvpspr.h>
#include <dcmtk/dcmpstat/dvpssp.h>
#include <dcmtk/ofstd/ofconfig.h>

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <algorithm>
#include <utility>
#include <cstdio>
#include <string>
#include <vector>

namespace nettool {
namespace {

constexpr int kFailure = 10;
constexpr unsigned long kDefaultPdu = 16384;
constexpr unsigned long kLargestPdu = 131072;
constexpr long kShortestSleepNs = 200000000;

std::string text(const char* s) { return s ? s : ""; }

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

PrintTarget readTarget(DVInterface& dvi, const char* name) {
  PrintTarget t;
  t.name = name;
  t.hostname = text(dvi.getTargetHostname(name));
  t.description = text(dvi.getTargetDescription(name));
  t.aetitle = text(dvi.getTargetAETitle(name));
  t.port = dvi.getTargetPort(name);
  t.maxPdu = dvi.getTargetMaxPDU(name);
  t.implicitOnly = dvi.getTargetImplicitOnly(name);
  t.disableNewVRs = dvi.getTargetDisableNewVRs(name);
  t.supportsPresentationLut = dvi.getTargetPrinterSupportsPresentationLUT(name);
  t.supportsAnnotation = dvi.getTargetPrinterSupportsAnnotation(name);
  t.supports12Bit = dvi.getTargetPrinterSupports12BitTransmission(name);
  t.plutMatchRequired = dvi.getTargetPrinterPresentationLUTMatchRequired(name);
  t.plutInFilmSession = dvi.getTargetPrinterPresentationLUTinFilmSession(name);
  t.plutPreferScpRendering = dvi.getTargetPrinterPresentationLUTPreferSCPRendering(name);
  t.useTls = dvi.getTargetUseTLS(name);
  t.timeout = dvi.getTargetTimeout(name);
  return t;
}

// The printer's PORT as written: the print classes cut it to 16 bits, so that
// 70000 would become 4464 and -1 65535.
bool portWritten(const std::string& config, const std::string& printer) {
  std::FILE* f = std::fopen(config.c_str(), "rb");
  if (!f) return false;
  OFConfigFile entries(f);
  std::fclose(f);
  entries.select_section(printer.c_str(), "COMMUNICATION");
  const char* value = entries.section_valid(1) ? entries.get_entry("PORT") : nullptr;
  if (!value) return false;
  char* end = nullptr;
  // strtol reports an overflow through errno and does not clear it, so a value left by an earlier
  // call would spoil the test below.
  errno = 0;
  const long port = std::strtol(value, &end, 10);
  while (end && *end && std::isspace(static_cast<unsigned char>(*end))) ++end;
  // Blanks after the number are allowed, other text is not: "104 " passes, while "104x", an empty
  // value, 0 and 70000 fail.
  return errno == 0 && end != value && end && *end == 0 && port >= 1 && port <= 65535;
}

void applySession(DVInterface& dvi, const SessionValues& v) {
  // Cleared first so that no value of the film before carries over. Empty texts and 0 copies are
  // left unset, which leaves them to the printer.
  dvi.clearFilmSessionSettings();
  if (!v.mediumtype.empty()) dvi.setPrinterMediumType(v.mediumtype.c_str());
  if (!v.destination.empty()) dvi.setPrinterFilmDestination(v.destination.c_str());
  if (!v.label.empty()) dvi.setPrinterFilmSessionLabel(v.label.c_str());
  if (!v.priority.empty()) dvi.setPrinterPriority(v.priority.c_str());
  if (!v.owner_id.empty()) dvi.setPrinterOwnerID(v.owner_id.c_str());
  if (v.copies > 0) dvi.setPrinterNumberOfCopies(v.copies);
}

const char* orDefault(const std::string& v) { return v.empty() ? "printer default" : v.c_str(); }
const char* supported(bool b) { return b ? "supported" : "not supported"; }

void listParameters(const PrintTarget& t, bool spooler, unsigned long sleep, const SessionValues& v) {
  std::fprintf(stderr, "Printer parameters for '%s':\n", t.name.c_str());
  std::fprintf(stderr, "  hostname      : %s\n", t.hostname.c_str());
  std::fprintf(stderr, "  port          : %u\n", unsigned(t.port));
  std::fprintf(stderr, "  description   : %s\n", t.description.empty() ? "(none)" : t.description.c_str());
  std::fprintf(stderr, "  aetitle       : %s\n", t.aetitle.c_str());
  std::fprintf(stderr, "  max pdu       : %lu\n", t.maxPdu);
  std::fprintf(stderr, "  timeout       : %ld\n", t.timeout);
  const char* options = t.implicitOnly ? (t.disableNewVRs ? "implicit xfer syntax only, disable post-1993 VRs"
                                                          : "implicit xfer syntax only")
                                       : (t.disableNewVRs ? "disable post-1993 VRs" : "none.");
  std::fprintf(stderr, "  options       : %s\n", options);
  std::fprintf(stderr, "  12-bit xfer   : %s\n", supported(t.supports12Bit));
  std::fprintf(stderr, "  present.lut   : %s\n", supported(t.supportsPresentationLut));
  std::fprintf(stderr, "  annotation    : %s\n", supported(t.supportsAnnotation));
  std::fprintf(stderr, "\nSpooler parameters:\n");
  std::fprintf(stderr, "  mode          : %s\n", spooler ? "spooler mode" : "printer mode");
  if (spooler) {
    std::fprintf(stderr, "  sleep time    : %lu\n", sleep);
  } else {
    if (v.copies > 0) std::fprintf(stderr, "  copies        : %lu\n", v.copies);
    else std::fprintf(stderr, "  copies        : printer default\n");
    std::fprintf(stderr, "  medium        : %s\n", orDefault(v.mediumtype));
    std::fprintf(stderr, "  destination   : %s\n", orDefault(v.destination));
    std::fprintf(stderr, "  label         : %s\n", orDefault(v.label));
    std::fprintf(stderr, "  priority      : %s\n", orDefault(v.priority));
    std::fprintf(stderr, "  owner ID      : %s\n", orDefault(v.owner_id));
  }
  std::fprintf(stderr, "\ntransport layer security parameters:\n");
  std::fprintf(stderr, "  TLS           : %s\n\n", t.useTls ? "enabled" : "disabled");
}

// SIGTERM asks the spooler to end after its current pass, as a terminate job
// does (the print processing sends it when it cannot write that job).
volatile std::sig_atomic_t gEndRequested = 0;
extern "C" void requestEnd(int) { gEndRequested = 1; }

// The signal is taken only while the spooler waits, so that it never comes
// just before a wait that would then not end. Returns the mask for the waits.
sigset_t endOnSigterm() {
  struct sigaction sa {};
  sa.sa_handler = requestEnd;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigset_t term, waiting;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // From here on a SIGTERM that comes during printing stays pending until the next wait lets it
  // in, so a job is not cut off. The old mask is stored in waiting.
  sigprocmask(SIG_BLOCK, &term, &waiting);
  sigdelset(&waiting, SIGTERM);
  return waiting;
}

// Sleeps `seconds`, or with 0 until the watched folder changes; ends early on
// SIGTERM.
void waitForWork(unsigned long seconds, int watchFd, const sigset_t& mask) {
  pollfd p{watchFd, POLLIN, 0};
  timespec delay{time_t(seconds), 0};
  const timespec floor{0, kShortestSleepNs};
  const timespec* timeout = &delay;
  // 5 seconds give a timed sleep of 5 s, 0 with a watch gives a null timeout that waits without
  // end, and 0 without a watch gives 0.2 s.
  if (seconds == 0) timeout = watchFd >= 0 ? nullptr : &floor;  // no watch: never spin
  // ppoll sets the mask and starts to wait in one step. The descriptor is counted for a wait of 0
  // seconds with a watch and left out of a timed sleep, so new files do not cut that sleep short.
  // The result is not needed, as the caller looks at the flag and the folder itself.
  ppoll(&p, seconds == 0 && watchFd >= 0 ? 1 : 0, timeout, &mask);
}

// The names that appear in the spool folder, so that an idle spooler never
// lists a folder that holds many old jobs. Without it the folder is listed on
// every pass.
class SpoolWatch {
 public:
  explicit SpoolWatch(std::string folder) : folder_(std::move(folder)) {
    // Non-blocking, so that the read loop in take ends when the queue is empty instead of waiting
    // for the next event.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && !arm()) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~SpoolWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool watching() const { return fd_ >= 0; }

  int fd() const { return fd_; }

  // The names that appeared since the last call; false when the folder must
  // be listed instead (events were lost, or the folder went or moved).
  bool take(std::vector<std::string>& names) {
    names.clear();
    bool whole = false;
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) whole = true;
        else if (e->len > 0) names.emplace_back(e->name);
        // An event is a fixed head followed by len bytes of name, so the step differs from event
        // to event. Going on by the head alone would read a name as an event.
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    }
    if (whole) {
      inotify_rm_watch(fd_, wd_);
      arm();  // a folder made again under the name is watched again
    }
    return !whole;
  }

 private:
  bool arm() {
    // Written whole (closed) or renamed in: a job is never read half-written.
    wd_ = inotify_add_watch(fd_, folder_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                                      IN_ONLYDIR);
    return wd_ >= 0;
  }

  std::string folder_;
  int fd_ = -1;
  int wd_ = -1;
};

}  // namespace

// Sends stdout and stderr of the whole process to the end of the log file, so that messages of the
// print libraries land there too. When the file cannot be opened, both stay as they were.
bool SpoolLog::open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "a");
  if (!file_) return false;
  path_ = path;
  std::setvbuf(file_, nullptr, _IONBF, 0);
  // Text still buffered here belongs to the old output and would otherwise come out in the log.
  std::fflush(stdout);
  std::fflush(stderr);
  savedOut_ = dup(STDOUT_FILENO);
  savedErr_ = dup(STDERR_FILENO);
  dup2(fileno(file_), STDOUT_FILENO);
  dup2(fileno(file_), STDERR_FILENO);
  return true;
}

// Puts the old output back and ends the log with the time and a last line. A second call finds the
// saved descriptors at -1 and file_ null, and so does no more than flush.
void SpoolLog::close() {
  std::fflush(stdout);
  std::fflush(stderr);
  for (auto [saved, fd] : {std::pair<int*, int>{&savedOut_, STDOUT_FILENO}, {&savedErr_, STDERR_FILENO}}) {
    if (*saved < 0) continue;
    dup2(*saved, fd);
    ::close(*saved);
    *saved = -1;
  }
  if (file_) {
    std::fprintf(file_, "\n%s\nterminating\n", currentDateTime().c_str());
    std::fclose(file_);
    file_ = nullptr;
  }
}

// Appends to jobs what it finds and sets terminate without clearing it. appeared holds the names
// to look at, or is null to have the folder listed. False comes from a folder that cannot be
// opened; a bad job file is reported and passed over.
bool PrintSpooler::scanSpoolFolder(JobList& jobs, bool& terminate, const std::string& prefix,
                                   const std::vector<std::string>* appeared) {
  auto isJob = [&](const std::string& name) {
    // With the prefix run_PR1_ the name run_PR1_7.job is taken, while run_PR2_7.job and
    // run_PR1_7.job.old are not, so a job renamed to .old is not read again.
    return name.compare(0, prefix.size(), prefix) == 0 && name.size() > 4 && endsWith(name, ".job");
  };
  std::vector<std::string> names;
  if (appeared) {
    for (const std::string& name : *appeared)
      if (isJob(name)) names.push_back(name);
  } else {
    DIR* dir = opendir(s_.spoolFolder.c_str());
    if (!dir) {
      std::fprintf(stderr, "error: unable to read spool directory '%s'\n", s_.spoolFolder.c_str());
      return false;
    }
    while (const dirent* e = readdir(dir))
      if (isJob(e->d_name)) names.push_back(e->d_name);
    closedir(dir);
  }
  // Job names carry their creation time: in name order they print as written.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const std::string& name : names) {
    const std::string path = s_.spoolFolder + "/" + name;
    // A name seen appearing may have been read already, or taken by another.
    if (appeared && access(path.c_str(), F_OK) != 0) continue;
    auto job = std::make_unique<PrintJob>();
    bool isTerminate = false;
    if (parseJobFile(path, path + ".old", *job, isTerminate, s_.disposal)) {
      // The loop goes on after a terminate job, so print jobs found in the same pass are still
      // read and printed before the spooler ends.
      if (isTerminate) terminate = true;
      else jobs.push_back(std::move(job));
    } else {
      if (isTerminate) terminate = true;
      std::fprintf(stderr, "spooler: parsing of job file '%s' failed.\n", path.c_str());
    }
  }
  return true;
}

// Takes jobs from the front, so they print in the order scanSpoolFolder gave them. A job that
// fails is reported and dropped, the rest go on, and the list is empty on return; the result tells
// whether all succeeded.
bool PrintSpooler::processJobList(JobList& jobs) {
  bool ok = true;
  while (!jobs.empty()) {
    std::unique_ptr<PrintJob> job = std::move(jobs.front());
    jobs.pop_front();
    // A job without a file names its Stored Print by UIDs, which the database turns into a path.
    // The path is copied into the job before the database is released, so that it does not depend
    // on it, and the release lets other programs use the index while the print runs.
    if (job->storedPrintFile.empty()) {
      job->storedPrintFile = text(dvi_.getFilename(job->study.c_str(), job->series.c_str(), job->instance.c_str()));
      dvi_.releaseDatabase();
    }
    if (job->storedPrintFile.empty()) {
      std::fprintf(stderr, "spooler: unable to find Stored Print object for print job in database\n");
      ok = false;
      continue;
    }
    session_ = {job->mediumtype, job->destination, job->label, job->priority, job->owner_id, job->copies};
    if (!printStoredPrintFile(job->storedPrintFile)) {
      std::fprintf(stderr, "spooler: error occured during spooling of Stored Print object '%s'\n",
                   job->storedPrintFile.c_str());
      ok = false;
    }
  }
  return ok;
}

bool PrintSpooler::printStoredPrintFile(const std::string& file) {
  // Counted before anything can fail, so that the log of a failed print is kept; runPrintSpooler
  // removes the log when this count is 0.
  ++processed_;
  if (s_.verbose) std::fprintf(stderr, "\n%s\nprocessing %s\n", currentDateTime().c_str(), file.c_str());

  {
    // Loaded once by itself to tell an unreadable file from one that is no Stored Print. The block
    // frees it before loadStoredPrint reads the file again.
    DcmFileFormat ff;
    if (ff.loadFile(file.c_str()).bad()) {
      std::fprintf(stderr, "spooler: unable to load file '%s'\n", file.c_str());
      return false;
    }
  }
  if (dvi_.loadStoredPrint(file.c_str()).bad()) {
    std::fprintf(stderr, "spooler: file '%s' is not a valid Stored Print object\n", file.c_str());
    return false;
  }
  // Loading a Stored Print resets the film session; the job's values go on top.
  applySession(dvi_, session_);
  DVPSStoredPrint& sp = dvi_.getPrintHandler();

  // The target's timeout bounds every wait on the printer: a printer that
  // accepts and then stays silent must not hold the spooler for good.
  const bool bounded = target_.timeout >= 1;
  // Declared before the handler, so that it outlives the handler that uses it. Without a timeout
  // it gets 0 and is not passed on at all.
  PrinterTransport transport(bounded ? int(target_.timeout) : 0);
  DVPSPrintMessageHandler handler;
  if (bounded) handler.setTimeout(DIMSE_NONBLOCKING, int(target_.timeout));
  OFCondition cond = handler.negotiateAssociation(
      bounded ? &transport : nullptr, s_.ownTitle.c_str(), target_.aetitle.c_str(), target_.hostname.c_str(),
      target_.port, long(target_.maxPdu), target_.supportsPresentationLut, target_.supportsAnnotation,
      target_.implicitOnly);
  if (cond.bad()) {
    std::fprintf(stderr, "spooler: connection setup with printer failed.\n");
    dumpCondition(cond);
    return false;
  }

  bool ok = true;
  // Reports the first failure and clears ok. The printer call is an argument and runs before step
  // is entered, so each later call needs its own test of ok in front; without it, requests would
  // go on after a failure.
  auto step = [&](OFCondition c, const char* failure) {
    if (ok && c.bad()) {
      std::fprintf(stderr, "spooler: printer communication failed, unable to %s\n", failure);
      ok = false;
    }
  };
  step(sp.printSCUgetPrinterInstance(handler), "request printer settings.");
  if (ok)
    step(sp.printSCUpreparePresentationLUT(handler, target_.plutMatchRequired, target_.plutPreferScpRendering,
                                           target_.supports12Bit),
         "create presentation LUT.");
  // The printer builds the film from the top down: the session must exist before the film box, and
  // the film box before its image boxes can be filled.
  if (ok) step(dvi_.printSCUcreateBasicFilmSession(handler, target_.plutInFilmSession), "create basic film session.");
  if (ok) step(sp.printSCUcreateBasicFilmBox(handler, target_.plutInFilmSession), "create basic film box.");

  const size_t images = sp.getNumberOfImages();
  for (size_t i = 0; ok && i < images; ++i) {
    const char *study = nullptr, *series = nullptr, *instance = nullptr;
    std::string imageFile;
    if (sp.getImageReference(i, study, series, instance).good() && study && series && instance) {
      imageFile = text(dvi_.getFilename(study, series, instance));
      dvi_.releaseDatabase();
    }
    // A missing or unreadable image gives up the film but leaves the loop by break, not return, as
    // the association still has to be released below.
    if (imageFile.empty()) {
      std::fprintf(stderr, "spooler: unable to locate image file in database.\n");
      ok = false;
      break;
    }
    DicomImage image(imageFile.c_str());
    if (image.getStatus() != EIS_Normal) {
      std::fprintf(stderr, "spooler: unable to load image file '%s'\n", imageFile.c_str());
      ok = false;
      break;
    }
    step(sp.printSCUsetBasicImageBox(handler, i, image, s_.monochrome1), "transmit basic grayscale image box.");
  }
  const size_t annotations = sp.getNumberOfAnnotations();
  for (size_t i = 0; ok && i < annotations; ++i)
    step(sp.printSCUsetBasicAnnotationBox(handler, i), "transmit basic annotation box.");
  if (ok && !s_.noPrint) {
    if (s_.sessionPrint) step(sp.printSCUprintBasicFilmSession(handler), "print (at film session level).");
    else step(sp.printSCUprintBasicFilmBox(handler), "print.");
  }
  if (ok) step(sp.printSCUdelete(handler), "delete print objects.");

  // Reached by every path after a successful negotiation. A failed release makes the result false
  // even when the film was printed.
  cond = handler.releaseAssociation();
  if (cond.bad()) {
    std::fprintf(stderr, "spooler: release of connection to printer failed.\n");
    dumpCondition(cond);
    ok = false;
  }
  return ok;
}

int runPrintSpooler(Tool& tool) {
  OFCommandLine& cmd = tool.cmd;
  const bool verbose = tool.has("--verbose");
  const bool debug = tool.has("--debug");
  const bool dump = tool.has("--dump");
  SpoolerSettings s;
  s.verbose = verbose;
  s.noPrint = tool.has("--noprint");
  s.sessionPrint = tool.has("--session-print");
  s.monochrome1 = tool.has("--monochrome1");
  const bool spooler = lastGiven(tool, {"--printfile", "--spoolfile"}) == 1;
  std::string prefix;
  if (spooler) prefix = tool.text("--spoolfile");
  std::string config, printerOption;
  if (tool.has("--config")) config = tool.text("--config");
  if (tool.has("--printer")) printerOption = tool.text("--printer");
  s.ownTitle = kAppName;
  if (tool.has("--aetitle")) s.ownTitle = tool.text("--aetitle");

  SessionValues session;
  if (spooler) {
    for (const char* only : {"--medium-type", "--destination", "--label", "--priority", "--owner", "--copies"})
      tool.app.checkConflict(only, "--spool", tool.has(only));
  } else {
    tool.app.checkConflict("--sleep", "--print", tool.has("--sleep"));
    if (tool.has("--medium-type")) session.mediumtype = tool.text("--medium-type");
    if (tool.has("--destination")) session.destination = tool.text("--destination");
    if (tool.has("--label")) session.label = tool.text("--label");
    if (tool.has("--priority")) session.priority = tool.text("--priority");
    if (tool.has("--owner")) session.owner_id = tool.text("--owner");
    if (tool.has("--copies")) session.copies = tool.inRange("--copies", 1, 100);
  }
  OFCmdUnsignedInt sleepSeconds = 1;
  if (tool.has("--sleep")) {
    tool.app.checkValue(cmd.getValue(sleepSeconds), &cmd);
  }

  setPrintLogLevels(verbose, debug);
  if (dump) DCM_dcmpstatDumpLogger.setLogLevel(OFLogger::DEBUG_LOG_LEVEL);

  if (config.empty()) {
    std::fprintf(stderr, "error: no configuration file specified\n");
    return kFailure;
  }
  if (!readable(config.c_str())) {
    std::fprintf(stderr, "error: can't open configuration file '%s'\n", config.c_str());
    return kFailure;
  }
  DVInterface dvi(config.c_str());

  if (!printerOption.empty()) {
    if (dvi.setCurrentPrinter(printerOption.c_str()).bad()) {
      std::fprintf(stderr, "error: unable to select printer '%s'.\n", printerOption.c_str());
      return kFailure;
    }
  }
  const char* current = dvi.getCurrentPrinter();
  if (!current || !*current) {
    std::fprintf(stderr, "error: no default printer available - no config file?\n");
    return kFailure;
  }
  const std::string printer = current;

  s.spoolFolder = text(dvi.getSpoolFolder());
  if (s.spoolFolder.empty()) s.spoolFolder = ".";
  s.disposal.deleteJobs = dvi.getSpoolerDeletePrintJobs();
  s.disposal.alwaysDeleteTerminate = dvi.getSpoolerAlwaysDeleteTerminateJobs();

  SpoolLog log;
  if (spooler) {
    // Opened before the target is checked, so that start errors are in the log too. If it cannot
    // be opened, messages stay on stderr.
    log.open(spoolLogPath(text(dvi.getLogFolder()), s.spoolFolder, prefix, printer));
    std::fprintf(stderr, "%s v4.0.1 2008-02-15\n%s\nstarted\n", kAppName, currentDateTime().c_str());
  }

  warnIfNoDictionary();
  PrintTarget target = readTarget(dvi, printer.c_str());
  if (target.timeout >= 1) dcmConnectionTimeout.set(Sint32(target.timeout));

  // The texts are format strings that take the printer name; the one about TLS has no place for
  // it, and fprintf ignores an extra argument. The first problem found is the one reported.
  const char* startError = nullptr;
  if (target.useTls) startError = "error: not compiled with OpenSSL, cannot use TLS.\n";
  else if (target.hostname.empty()) startError = "error: no hostname for print target '%s' - no config file?\n";
  else if (target.aetitle.empty()) startError = "error: no aetitle for print target '%s'\n";
  else if (target.port == 0 || !portWritten(config, printer))
    startError = "error: no or invalid port number for print target '%s'\n";
  if (startError) {
    std::fprintf(stderr, startError, printer.c_str());
    log.close();
    return kFailure;
  }

  // 0 becomes 16384 without a word, 200000 becomes 16384 with a warning, and 65536 is kept.
  if (target.maxPdu == 0) {
    target.maxPdu = kDefaultPdu;
  } else if (target.maxPdu > kLargestPdu) {
    std::fprintf(stderr, "warning: max PDU size %lu too big for print target '%s', using default: %lu\n",
                 target.maxPdu, printer.c_str(), kDefaultPdu);
    target.maxPdu = kDefaultPdu;
  }
  if (target.disableNewVRs) dcmDisableGenerationOfNewVRs();

  if (verbose) listParameters(target, spooler, sleepSeconds, session);

  PrintSpooler spool(dvi, target, s);
  if (spooler) {
    if (cmd.getParamCount() > 3)
      std::fprintf(stderr, "warning: filenames specified on command line, will be ignored in spooler mode\n");
    // With the prefix run and the printer PR1 this is run_PR1_, so a spooler leaves the jobs of
    // other runs and printers alone.
    const std::string filePrefix = prefix + "_" + printer + "_";
    JobList jobs;
    bool terminate = false;
    const sigset_t waiting = endOnSigterm();
    // Watched from before the first listing, so that no job falls between.
    SpoolWatch watch(s.spoolFolder);
    bool listed = false;
    std::vector<std::string> appeared;
    while (!terminate && !gEndRequested) {
      // With --sleep 0 the first pass does not wait, since jobs may lie there already and would
      // cause no event. With a sleep time the first pass waits as well.
      if (sleepSeconds > 0 || listed) waitForWork(sleepSeconds, watch.watching() ? watch.fd() : -1, waiting);
      // Events are first taken after the initial listing. A job that came between the start of the
      // watch and that listing is then seen twice, and scanSpoolFolder skips it when its file is
      // gone.
      const bool onlyNew = listed && watch.watching() && watch.take(appeared);
      if (!spool.scanSpoolFolder(jobs, terminate, filePrefix, onlyNew ? &appeared : nullptr)) {
        std::fprintf(stderr, "spooler: non recoverable error occured, terminating.\n");
        log.close();
        return kFailure;
      }
      listed = true;
      // Runs even when terminate has just been set, so the jobs of the last pass are printed
      // before the loop ends. Its result is not needed here, as failures are already reported.
      spool.processJobList(jobs);
    }
    if (verbose) std::fprintf(stderr, "spooler is terminating, goodbye!\n");
  } else {
    const int count = cmd.getParamCount();
    if (count > 3) {
      spool.setSession(session);
      for (int i = 4; i <= count; ++i) {
        const char* file = nullptr;
        cmd.getParam(i, file);
        if (!file || !*file) {
          std::fprintf(stderr, "error: empty file name\n");
          continue;
        }
        if (verbose) std::fprintf(stderr, "spooling file '%s'\n", file);
        if (!spool.printStoredPrintFile(file)) std::fprintf(stderr, "error: spooling of file '%s' failed.\n", file);
      }
    } else {
      std::fprintf(stderr, "spooler: no stored print files specified - nothing to do.\n");
    }
  }

  OFStandard::shutdownNetwork();
  // Asked before the log is closed, because close lets go of the file.
  const bool hadLog = log.isFile();
  const std::string logPath = log.path();
  log.close();
  // A spooler that tried no film leaves no log file. It is removed after close, which still writes
  // its last lines into it.
  if (spooler && hadLog && spool.filesProcessed() == 0) std::remove(logPath.c_str());
  return 0;
}

}  // namespace nettool
