#include "nettool/print_spooler.h"

#include "nettool/client.h"
#include "nettool/modes.h"
#include "nettool/print_common.h"
#include "nettool/tool.h"

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmpstat/dviface.h>
#include <dcmtk/dcmpstat/dvpsdef.h>
#include <dcmtk/dcmpstat/dvpspr.h>
#include <dcmtk/dcmpstat/dvpssp.h>

#include <dirent.h>
#include <unistd.h>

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

void applySession(DVInterface& dvi, const SessionValues& v) {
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

}  // namespace

bool SpoolLog::open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "a");
  if (!file_) return false;
  path_ = path;
  std::setvbuf(file_, nullptr, _IONBF, 0);
  std::fflush(stdout);
  std::fflush(stderr);
  savedOut_ = dup(STDOUT_FILENO);
  savedErr_ = dup(STDERR_FILENO);
  dup2(fileno(file_), STDOUT_FILENO);
  dup2(fileno(file_), STDERR_FILENO);
  return true;
}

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

bool PrintSpooler::scanSpoolFolder(JobList& jobs, bool& terminate, const std::string& prefix) {
  DIR* dir = opendir(s_.spoolFolder.c_str());
  if (!dir) {
    std::fprintf(stderr, "error: unable to read spool directory '%s'\n", s_.spoolFolder.c_str());
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > 4 && endsWith(name, ".job"))
      names.push_back(name);
  }
  closedir(dir);
  // Job names carry their creation time: in name order they print as written.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = s_.spoolFolder + "/" + name;
    auto job = std::make_unique<PrintJob>();
    bool isTerminate = false;
    if (parseJobFile(path, path + ".old", *job, isTerminate, s_.disposal)) {
      if (isTerminate) terminate = true;
      else jobs.push_back(std::move(job));
    } else {
      if (isTerminate) terminate = true;
      std::fprintf(stderr, "spooler: parsing of job file '%s' failed.\n", path.c_str());
    }
  }
  return true;
}

bool PrintSpooler::processJobList(JobList& jobs) {
  bool ok = true;
  while (!jobs.empty()) {
    std::unique_ptr<PrintJob> job = std::move(jobs.front());
    jobs.pop_front();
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
  ++processed_;
  if (s_.verbose) std::fprintf(stderr, "\n%s\nprocessing %s\n", currentDateTime().c_str(), file.c_str());

  {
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

  DVPSPrintMessageHandler handler;
  // The target's timeout also bounds each answer: a printer that accepts and
  // then stays silent must not hold the spooler for good.
  if (target_.timeout >= 1) handler.setTimeout(DIMSE_NONBLOCKING, int(target_.timeout));
  OFCondition cond = handler.negotiateAssociation(nullptr, s_.ownTitle.c_str(), target_.aetitle.c_str(),
                                                  target_.hostname.c_str(), target_.port, long(target_.maxPdu),
                                                  target_.supportsPresentationLut, target_.supportsAnnotation,
                                                  target_.implicitOnly);
  if (cond.bad()) {
    std::fprintf(stderr, "spooler: connection setup with printer failed.\n");
    dumpCondition(cond);
    return false;
  }

  bool ok = true;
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
    std::string folder = text(dvi.getLogFolder());
    if (folder.empty()) folder = s.spoolFolder;
    log.open(folder + "/" + prefix + "_" + printer + ".log");
    std::fprintf(stderr, "%s v4.0.1 2008-02-15\n%s\nstarted\n", kAppName, currentDateTime().c_str());
  }

  warnIfNoDictionary();
  PrintTarget target = readTarget(dvi, printer.c_str());
  if (target.timeout >= 1) dcmConnectionTimeout.set(Sint32(target.timeout));

  const char* startError = nullptr;
  if (target.useTls) startError = "error: not compiled with OpenSSL, cannot use TLS.\n";
  else if (target.hostname.empty()) startError = "error: no hostname for print target '%s' - no config file?\n";
  else if (target.aetitle.empty()) startError = "error: no aetitle for print target '%s'\n";
  else if (target.port == 0) startError = "error: no or invalid port number for print target '%s'\n";
  if (startError) {
    std::fprintf(stderr, startError, printer.c_str());
    log.close();
    return kFailure;
  }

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
    const std::string filePrefix = prefix + "_" + printer + "_";
    JobList jobs;
    bool terminate = false;
    while (!terminate) {
      sleep(unsigned(sleepSeconds));
      if (!spool.scanSpoolFolder(jobs, terminate, filePrefix)) {
        std::fprintf(stderr, "spooler: non recoverable error occured, terminating.\n");
        log.close();
        return kFailure;
      }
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
  const bool hadLog = log.isFile();
  const std::string logPath = log.path();
  log.close();
  if (spooler && hadLog && spool.filesProcessed() == 0) std::remove(logPath.c_str());
  return 0;
}

}  // namespace nettool
