/*
 * Sends a list of DICOM files to a peer as C-STORE requests over one association and turns the
 * outcome into an exit code. Options are read and the files checked first, because the contexts to
 * propose depend on both; then the association runs a callback that stores file after file. While
 * one object is on its way, a reader thread loads the next, and the object sent before is handed
 * to that thread to be freed. The flag unsuccessful_ links the steps: each request raises it, a
 * good answer lowers it, and while it is up no further file is sent. Identifying attributes can be
 * replaced with invented ones in memory just before sending, which leaves the files on disk as
 * they are.
 */
#include "nettool/store_client.h"

#include "nettool/client.h"
#include "nettool/modes.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvr.h>
#include <dcmtk/dcmnet/dcasccff.h>
#include <dcmtk/dcmnet/dcasccfg.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/dimse.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <memory>
#include <cctype>
#include <cstdio>
#include <iostream>

namespace nettool {

namespace {

const char* const kExplicitLittle = UID_LittleEndianExplicitTransferSyntax;
const char* const kExplicitBig = UID_BigEndianExplicitTransferSyntax;
const char* const kImplicitLittle = UID_LittleEndianImplicitTransferSyntax;

// Each entry but the first has a branch in proposedSyntaxFor. "--propose-uncompr" yields an empty
// string there, which buildStorageContexts takes as the explicit syntax of the local byte order.
const char* const kProposeOptions[] = {
    "--propose-uncompr", "--propose-little", "--propose-big", "--propose-implicit", "--propose-lossless",
    "--propose-jpeg8",   "--propose-jpeg12", "--propose-j2k-lossless", "--propose-j2k-lossy", "--propose-rle",
};

OFCondition addOneContext(T_ASC_Parameters* params, int id, const std::string& abstractSyntax,
                          const std::vector<std::string>& syntaxes) {
  // The toolkit wants an array of C strings, so the list holds pointers into the caller's strings;
  // those must stay unchanged until the call returns.
  std::vector<const char*> list;
  for (const auto& s : syntaxes) list.push_back(s.c_str());
  return ASC_addPresentationContext(params, T_ASC_PresentationContextID(id), abstractSyntax.c_str(), list.data(),
                                    int(list.size()));
}

bool listContains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

std::string decimalText(unsigned n) { return std::to_string(n); }

const char* modalityOf(const char* sopClass) {
  const char* m = dcmSOPClassUIDToModality(sopClass);
  if (m) return m;
  // Falls back to the UID's name and then to a fixed text, so the result is not null and can go
  // straight to a %s.
  return dcmFindNameOfUID(sopClass, "unknown SOP class");
}

// One association's worth of sending.
class StoreRun {
 public:
  explicit StoreRun(Tool& tool) : tool_(tool) {}
  int run();

 private:
  bool readOptions();  // false: the config file could not be read (reported)
  void checkFiles();
  OFCondition storeFile(T_ASC_Association* assoc, size_t index);
  OFCondition runStoreRequest(T_ASC_Association* assoc, const std::string& file, const std::string* following);

  // A file read in full, ahead of its turn, while the one before it is on its
  // way and its answer awaited: that wait is most of the time per object.
  struct Loaded {
    // The file's own result travels with the object, so a failure met on the reader thread is
    // reported only when that file's turn comes.
    DcmFileFormat format;
    OFCondition cond;
  };
  static std::unique_ptr<Loaded> load(const std::string& file);

  // One thread reads ahead for the whole run and frees what was sent: starting a
  // thread per file cost the sending thread more than reading the file did.
  class Reader {
   public:
    // Must end the thread before the members go: destroying a std::thread that is still joinable
    // terminates the program.
    ~Reader();
    // The file loaded, from the reader if it was asked for, else read now.
    std::unique_ptr<Loaded> take(const std::string& file);
    // Starts reading the file; the object sent before is freed there first.
    void request(const std::string& file, std::unique_ptr<Loaded> sent);

   private:
    void work();
    std::thread thread_;
    // Guards the flags, names and objects below; the loading and freeing themselves happen outside
    // it.
    std::mutex mutex_;
    std::condition_variable changed_;
    // pending_ is true from a request until its file is loaded, and take() waits for it to drop.
    // There is room for one request at a time, so take() has to come before the next request().
    bool pending_ = false, stop_ = false;
    std::string wanted_, loadedName_;
    std::unique_ptr<Loaded> loaded_, sent_;
  };
  Reader reader_;
  // The object of the previous request, kept until it can be passed to the reader with the next
  // one.
  std::unique_ptr<Loaded> sent_;
  int exitCode() const;

  Tool& tool_;
  StoreContextOptions contexts_;
  std::string configFile_, profile_;
  DcmAssociationConfiguration config_;
  bool uidPadding_ = false;
  bool invent_ = false;
  // Images per series, series per study and studies per patient before a new identity is begun.
  unsigned seriesLimit_ = 100, studyLimit_ = 50, patientLimit_ = 25;
  std::vector<std::string> files_, sopClasses_, sopInstances_;
  // Kept across files: once a request leaves it true, storeFile sends nothing more, even if the
  // association itself is still good.
  bool unsuccessful_ = false;
  unsigned lastStatus_ = 0;
  std::unique_ptr<IdentityInventor> inventor_;
};

bool StoreRun::readOptions() {
  auto& cmd = tool_.cmd;
  tool_.readVerbosity();
  tool_.readTitles(true);

  // The last one given wins.
  cmd.beginOptionBlock();
  for (const char* option : kProposeOptions) {
    if (cmd.findOption(option)) {
      // Both fields are set on each hit, so a later option also clears the implicitOnly left by an
      // earlier "--propose-implicit".
      contexts_.preferredSyntax = proposedSyntaxFor(option);
      contexts_.implicitOnly = std::string(option) == "--propose-implicit";
    }
  }
  cmd.endOptionBlock();
  contexts_.required = tool_.has("--required");
  contexts_.combine = tool_.has("--combine");

  if (cmd.findOption("--config-file"))
    tool_.readConfigFile({"--propose-little", "--propose-big", "--propose-implicit", "--propose-lossless",
                          "--propose-jpeg8", "--propose-jpeg12", "--propose-j2k-lossless", "--propose-j2k-lossy",
                          "--propose-rle", "--required", "--combine"},
                         configFile_, profile_);
  // Read before the options that follow it, so its error comes first.
  if (!configFile_.empty()) {
    const OFCondition cond = DcmAssociationConfigurationFile::initialize(config_, configFile_.c_str());
    if (cond.bad()) {
      std::fprintf(stderr, "error reading config file: %s\n", cond.text());
      return false;
    }
  }

  tool_.readNewVrs();
  tool_.readTimeouts(true);
  tool_.readMaxPdu();
  tool_.readRepeatAndAbort();
  uidPadding_ = tool_.has("--uid-padding");
  invent_ = tool_.has("--invent-instance");
  if (tool_.has("--invent-series")) {
    // Giving any of the three limits turns inventing on by itself, without "--invent-instance";
    // the limits not given keep their defaults.
    invent_ = true;
    seriesLimit_ = unsigned(tool_.atLeast("--invent-series", 1));
  }
  if (tool_.has("--invent-study")) {
    invent_ = true;
    studyLimit_ = unsigned(tool_.atLeast("--invent-study", 1));
  }
  if (tool_.has("--invent-patient")) {
    invent_ = true;
    patientLimit_ = unsigned(tool_.atLeast("--invent-patient", 1));
  }
  if (invent_) inventor_ = std::make_unique<IdentityInventor>(seriesLimit_, studyLimit_, patientLimit_);
  return true;
}

// Runs before the association is set up, so an unreadable file is reported before the peer is
// contacted. With "--required" it also gathers the SOP classes to propose; duplicates may go in,
// as buildStorageContexts drops them.
void StoreRun::checkFiles() {
  for (const auto& name : tool_.files()) {
    if (!OFStandard::isReadable(name.c_str())) tool_.app.printError(("cannot access file: " + name).c_str());
    if (contexts_.required) {
      char sopClass[128] = {};
      char sopInstance[128] = {};
      if (!DU_findSOPClassAndInstanceInFile(name.c_str(), sopClass, sizeof(sopClass), sopInstance,
                                            sizeof(sopInstance), uidPadding_))
        tool_.app.printError(("missing SOP class (or instance) in file: " + name).c_str());
      if (!dcmIsaStorageSOPClassUID(sopClass))
        tool_.app.printError(("unknown storage sop class in file: " + name + ": " + sopClass).c_str());
      sopClasses_.emplace_back(sopClass);
      sopInstances_.emplace_back(sopInstance);
    }
    files_.push_back(name);
  }
}

void progress(void*, T_DIMSE_StoreProgress* p, T_DIMSE_C_StoreRQ*) {
  switch (p->state) {
    case DIMSE_StoreBegin: std::printf("XMIT:"); break;
    case DIMSE_StoreEnd: std::printf("\n"); break;
    default: std::printf("."); break;
  }
  // The dots come without a newline, so without the flush they could sit in the buffer until the
  // object is through.
  std::fflush(stdout);
}

std::unique_ptr<StoreRun::Loaded> StoreRun::load(const std::string& file) {
  auto loaded = std::make_unique<Loaded>();
  loaded->cond = loaded->format.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
  // loadFile leaves values longer than 4096 bytes in the file until they are needed. Pulling them
  // in here puts that disk work on the reader thread instead of in the middle of sending.
  if (loaded->cond.good()) loaded->format.loadAllDataIntoMemory();
  return loaded;
}

StoreRun::Reader::~Reader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<StoreRun::Loaded> StoreRun::Reader::take(const std::string& file) {
  std::unique_ptr<Loaded> found;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns at once when nothing was requested, as for the first file, which is then read on the
    // calling thread.
    changed_.wait(lock, [this] { return !pending_; });
    found = std::move(loaded_);
    if (found && loadedName_ == file) return found;
  }
  // An object loaded under another name is of no use here; it is freed before the wanted file is
  // read, so the two are not in memory together.
  found.reset();
  return load(file);
}

void StoreRun::Reader::request(const std::string& file, std::unique_ptr<Loaded> sent) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wanted_ = file;
    sent_ = std::move(sent);
    pending_ = true;
    // Started at the first request, so a run with a single file sent once has no thread. The new
    // thread first needs the mutex held here and therefore finds the request complete.
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
  }
  changed_.notify_all();
}

void StoreRun::Reader::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stop_; });
    // A pending request is finished even when stop_ is set; the thread leaves only when there is
    // nothing left to load.
    if (!pending_) return;
    std::unique_ptr<Loaded> sent = std::move(sent_);
    // Copied under the lock, since wanted_ may not be read once the lock is let go.
    const std::string file = wanted_;
    lock.unlock();
    // Freed before loading, so that memory holds about two objects, the one being sent and the one
    // being read, rather than three.
    sent.reset();
    auto loaded = load(file);
    lock.lock();
    loaded_ = std::move(loaded);
    loadedName_ = file;
    pending_ = false;
    changed_.notify_all();
  }
}

OFCondition StoreRun::runStoreRequest(T_ASC_Association* assoc, const std::string& file,
                                      const std::string* following) {
  const auto& s = tool_.net;
  const DIC_US msgId = assoc->nextMsgID++;
  // Assumed failed until a good answer arrives, so every early return below counts as a failure.
  unsuccessful_ = true;
  if (s.verbose) std::printf("--------------------------\nSending file: %s\n", file.c_str());

  std::unique_ptr<Loaded> loaded = reader_.take(file);
  // Has to follow take(): a request made first would replace the loaded file with the following
  // one, and take() would then have to read its own again. Without a following file the reader is
  // not asked, and the older object is freed when this one replaces it in sent_.
  if (following) reader_.request(*following, std::move(sent_));
  // Freed by the reader with the next request, not between two objects here.
  struct KeepForReader {
    std::unique_ptr<Loaded>& from;
    std::unique_ptr<Loaded>& to;
    // Runs on every way out, early returns included. As keep is declared after loaded, it is
    // destroyed first and moves the object out before loaded itself goes.
    ~KeepForReader() { to = std::move(from); }
  } keep{loaded, sent_};
  DcmFileFormat& ff = loaded->format;
  OFCondition cond = loaded->cond;
  if (cond.bad()) {
    printToolError("Bad DICOM file: %s: %s", file.c_str(), cond.text());
    return cond;
  }
  DcmDataset* dataset = ff.getDataset();
  if (inventor_ && !inventor_->invent(dataset, s.verbose)) {
    // Reported already; the object goes out with what could be written.
  }
  // Read after inventing, so the request carries the invented instance UID and matches the dataset
  // that is sent.
  char sopClass[128] = {};
  char sopInstance[128] = {};
  if (!DU_findSOPClassAndInstanceInDataSet(dataset, sopClass, sizeof(sopClass), sopInstance, sizeof(sopInstance),
                                           uidPadding_)) {
    printToolError("No SOP Class & Instance UIDs in file: %s", file.c_str());
    return DIMSE_BADDATA;
  }
  const DcmXfer fileXfer(dataset->getOriginalXfer());
  // The syntax the file is stored in takes part in the choice of context if it is known, otherwise
  // the SOP class alone decides. An id of 0 means that no accepted context fits.
  T_ASC_PresentationContextID presId = fileXfer.getXfer() != EXS_Unknown
                                           ? ASC_findAcceptedPresentationContextID(assoc, sopClass, fileXfer.getXferID())
                                           : ASC_findAcceptedPresentationContextID(assoc, sopClass);
  if (presId == 0) {
    printToolError("No presentation context for: (%s) %s", modalityOf(sopClass), sopClass);
    return DIMSE_NOVALIDPRESENTATIONCONTEXTID;
  }
  if (s.verbose) {
    T_ASC_PresentationContext pc;
    ASC_findAcceptedPresentationContext(assoc->params, presId, &pc);
    const DcmXfer netXfer(pc.acceptedTransferSyntax);
    std::printf("Transfer: %s -> %s\n", fileXfer.getXferName(), netXfer.getXferName());
  }

  T_DIMSE_C_StoreRQ req = {};
  req.MessageID = msgId;
  OFStandard::strlcpy(req.AffectedSOPClassUID, sopClass, sizeof(req.AffectedSOPClassUID));
  OFStandard::strlcpy(req.AffectedSOPInstanceUID, sopInstance, sizeof(req.AffectedSOPInstanceUID));
  req.DataSetType = DIMSE_DATASET_PRESENT;
  req.Priority = DIMSE_PRIORITY_LOW;
  if (s.verbose) std::printf("Store SCU RQ: MsgID %d, (%s)\n", int(msgId), modalityOf(sopClass));

  // Zeroed, so a request that gets no answer leaves status 0 behind, which exitCode reports as
  // 255.
  T_DIMSE_C_StoreRSP rsp = {};
  DcmDataset* detail = nullptr;
  cond = DIMSE_storeUser(assoc, presId, &req, nullptr, dataset, s.verbose ? progress : nullptr, nullptr, s.blockMode,
                         int(s.dimseTimeout), &rsp, &detail, nullptr, long(OFStandard::getFileSize(file.c_str())));
  // Statuses 0xB000 to 0xBFFF are warnings: the peer kept the object, so they count as sent. For
  // example 0xB007 & 0xf000 is 0xb000 and passes, while 0xA700 gives 0xa000 and stays a failure.
  if (cond == EC_Normal && (rsp.DimseStatus == STATUS_Success || (rsp.DimseStatus & 0xf000) == 0xb000))
    unsuccessful_ = false;
  lastStatus_ = rsp.DimseStatus;

  if (cond == EC_Normal) {
    if (s.verbose) {
      OFString text;
      std::cout << DIMSE_dumpMessage(text, rsp, DIMSE_INCOMING) << std::endl;
    }
  } else {
    printToolError("Store Failed, file: %s:", file.c_str());
    dumpCondition(cond);
  }
  printStatusDetail(detail);
  return cond;
}

OFCondition StoreRun::storeFile(T_ASC_Association* assoc, size_t index) {
  OFCondition cond = EC_Normal;
  OFCmdUnsignedInt remaining = tool_.net.repeat;
  const std::string& file = files_[index];
  // The decrement happens in the test, so the body sees how many repeats are still to come. With
  // repeat 2, the first pass has remaining 1 and reads the same file ahead; the second has 0 and
  // reads ahead the next file, or none after the last.
  while (cond.good() && remaining-- != 0 && !unsuccessful_) {
    // The request after this one: the same file again, or the next file.
    const std::string* following = remaining != 0 ? &file : index + 1 < files_.size() ? &files_[index + 1] : nullptr;
    cond = runStoreRequest(assoc, file, following);
  }
  return cond;
}

int StoreRun::exitCode() const {
  if (!unsuccessful_) return 0;
  // An exit code has room for one byte, so the high byte of the status is used: 0xA700 gives 167
  // and 0xC000 gives 192. Status 0 together with a failure means that no failing answer explains
  // it, hence 255.
  return lastStatus_ == 0 ? 255 : int(lastStatus_ >> 8);
}

int StoreRun::run() {
  if (!readOptions()) return 1;
  checkFiles();

  ClientAssociation client(tool_);
  if (!client.prepare()) return 1;
  OFCondition cond;
  // A config file's profile replaces the built contexts altogether; the proposal options then have
  // no part in them.
  if (!configFile_.empty()) {
    const std::string key = profileKey(profile_);
    cond = config_.setAssociationParameters(key.c_str(), *client.parameters());
  } else {
    cond = buildStorageContexts(client.parameters(), contexts_, sopClasses_);
  }
  const auto storeEach = [&](T_ASC_Association* assoc) {
    OFCondition stored = EC_Normal;
    // Stops at the first bad condition. A mere refusal by the peer leaves the condition good, but
    // storeFile then skips the remaining files because of unsuccessful_.
    for (size_t i = 0; i < files_.size() && stored.good(); ++i) stored = storeFile(assoc, i);
    return stored;
  };
  if (!client.run(cond, true, storeEach)) return 1;
  return exitCode();
}

}  // namespace

std::string proposedSyntaxFor(const char* option) {
  const std::string o = option;
  if (o == "--propose-little") return kExplicitLittle;
  if (o == "--propose-big") return kExplicitBig;
  if (o == "--propose-implicit") return kImplicitLittle;
  if (o == "--propose-lossless") return UID_JPEGProcess14SV1TransferSyntax;
  if (o == "--propose-jpeg8") return UID_JPEGProcess1TransferSyntax;
  if (o == "--propose-jpeg12") return UID_JPEGProcess2_4TransferSyntax;
  if (o == "--propose-j2k-lossless") return UID_JPEG2000LosslessOnlyTransferSyntax;
  if (o == "--propose-j2k-lossy") return UID_JPEG2000TransferSyntax;
  if (o == "--propose-rle") return UID_RLELosslessTransferSyntax;
  return "";
}

// Proposes for each SOP class either one context with all syntaxes, or one for the preferred
// syntax and a second for the uncompressed rest. Separate contexts let the peer accept both, since
// it picks a single syntax per context. With explicit little endian preferred, the second one
// offers explicit big and implicit little endian.
OFCondition buildStorageContexts(T_ASC_Parameters* params, const StoreContextOptions& options,
                                 std::vector<std::string> sopClasses) {
  std::string preferred = options.preferredSyntax;
  if (preferred.empty()) preferred = gLocalByteOrder == EBO_LittleEndian ? kExplicitLittle : kExplicitBig;
  std::vector<std::string> fallback;
  if (!options.implicitOnly) {
    for (const char* ts : {kExplicitLittle, kExplicitBig, kImplicitLittle})
      if (preferred != ts) fallback.emplace_back(ts);
  }
  std::vector<std::string> combined{preferred};
  for (const auto& ts : fallback)
    if (!listContains(combined, ts)) combined.push_back(ts);

  if (!options.required)
    for (int i = 0; i < numberOfDcmShortSCUStorageSOPClassUIDs; ++i)
      sopClasses.emplace_back(dcmShortSCUStorageSOPClassUIDs[i]);
  // Keeps the first of each duplicate and the given order, so classes passed in by the caller come
  // before the built-in list and get their contexts first.
  std::vector<std::string> classes;
  for (const auto& c : sopClasses)
    if (!listContains(classes, c)) classes.push_back(c);

  int id = 1;
  auto add = [&](const std::string& sopClass, const std::vector<std::string>& syntaxes) -> OFCondition {
    // Context ids are odd numbers from 1 to 255, which makes 128 at most: the 128th gets 255 and
    // the next would be 257. At two contexts per class that is enough for 64 classes.
    if (id > 255) {
      printToolError("Too many presentation contexts");
      return ASC_BADPRESENTATIONCONTEXTID;
    }
    const OFCondition cond = addOneContext(params, id, sopClass, syntaxes);
    id += 2;
    return cond;
  };
  for (const auto& sopClass : classes) {
    OFCondition cond = options.combine ? add(sopClass, combined) : add(sopClass, {preferred});
    if (cond.bad()) return cond;
    if (!options.combine && !fallback.empty()) {
      cond = add(sopClass, fallback);
      if (cond.bad()) return cond;
    }
  }
  return EC_Normal;
}

std::string inventUid(const char* root, unsigned counter) {
  char uid[100];
  const std::string prefix = std::string(root) + "." + decimalText(counter);
  dcmGenerateUniqueIdentifier(uid, prefix.c_str());
  return uid;
}

bool updateStringAttributeValue(DcmItem* dataset, const DcmTagKey& key, const std::string& value) {
  DcmStack stack;
  DcmTag tag(key);
  // Looks at the top level only, not inside sequences, and changes only what is there: an
  // attribute missing from the dataset is reported and not added.
  OFCondition cond = dataset->search(key, stack, ESM_fromHere, OFFalse);
  if (cond != EC_Normal) {
    std::cerr << "error: updateStringAttributeValue: cannot find: " << tag.getTagName() << " " << key << ": "
              << cond.text() << std::endl;
    return false;
  }
  auto* element = static_cast<DcmElement*>(stack.top());
  DcmVR vr(element->ident());
  if (element->getLength() > vr.getMaxValueLength()) {
    std::cerr << "error: updateStringAttributeValue: INTERNAL ERROR: " << tag.getTagName() << " " << key
              << ": value too large (max " << vr.getMaxValueLength() << ") for " << vr.getVRName()
              << " value: " << value << std::endl;
    return false;
  }
  cond = element->putString(value.c_str());
  if (cond != EC_Normal) {
    std::cerr << "error: updateStringAttributeValue: cannot put string in attribute: " << tag.getTagName() << " "
              << key << ": " << cond.text() << std::endl;
    return false;
  }
  return true;
}

std::string IdentityInventor::timed(const char* prefix, unsigned counter) const {
  // Clock and counter are joined without a separator: a clock value of 1000 and counter 3 with
  // "SID_" give "SID_10003".
  return std::string(prefix) + decimalText(unsigned(now_())) + decimalText(counter);
}

// Gives the dataset the current patient, study and series and a new instance, then advances the
// image counter. The identities are made on the first call and kept until a limit is reached, so
// consecutive objects share them.
bool IdentityInventor::invent(DcmDataset* dataset, bool verbose) {
  if (seriesUid_.empty()) seriesUid_ = inventUid("1.2.276.0.7230010.3.1.3", series_);
  if (seriesNumber_.empty()) seriesNumber_ = decimalText(series_);
  if (studyUid_.empty()) studyUid_ = inventUid("1.2.276.0.7230010.3.1.2", study_);
  if (studyId_.empty()) studyId_ = timed("SID_", study_);
  if (patientId_.empty()) patientId_ = timed("PID_", patient_);
  if (patientName_.empty()) patientName_ = timed("DICOM^TEST_PN_", patient_);

  // Checked before the image is numbered. With a limit of 100, images 0 to 99 share a series; the
  // next call finds 100, goes back to image 0 and opens series 1.
  if (image_ >= seriesLimit_) {
    image_ = 0;
    ++series_;
    seriesUid_ = inventUid("1.2.276.0.7230010.3.1.3", series_);
    seriesNumber_ = decimalText(series_);
  }
  // The carry runs from series to study to patient, in this order, so that one call can move all
  // three on.
  if (series_ >= studyLimit_) {
    series_ = 0;
    ++study_;
    studyUid_ = inventUid("1.2.276.0.7230010.3.1.2", study_);
    studyId_ = timed("SID_", study_);
  }
  if (study_ >= patientLimit_) {
    study_ = 0;
    ++patient_;
    patientId_ = timed("PID_", patient_);
    patientName_ = timed("DICOM^TEST_PN_", patient_);
  }
  const std::string instanceUid = inventUid("1.2.276.0.7230010.3.1.4", image_);
  const std::string imageNumber = decimalText(image_);
  if (verbose) {
    std::printf("Inventing Identifying Information (pa%u, st%u, se%u, im%u): \n", patient_, study_, series_, image_);
    std::printf("  PatientName=%s\n  PatientID=%s\n  StudyInstanceUID=%s\n  StudyID=%s\n", patientName_.c_str(),
                patientId_.c_str(), studyUid_.c_str(), studyId_.c_str());
    std::printf("  SeriesInstanceUID=%s\n  SeriesNumber=%s\n  SOPInstanceUID=%s\n  ImageNumber=%s\n",
                seriesUid_.c_str(), seriesNumber_.c_str(), instanceUid.c_str(), imageNumber.c_str());
  }
  bool ok = updateStringAttributeValue(dataset, DCM_PatientName, patientName_);
  // The call stands to the left of && so that it runs even after an earlier failure; the other way
  // round, the first missing attribute would leave the rest unchanged.
  ok = updateStringAttributeValue(dataset, DCM_PatientID, patientId_) && ok;
  ok = updateStringAttributeValue(dataset, DCM_StudyInstanceUID, studyUid_) && ok;
  ok = updateStringAttributeValue(dataset, DCM_StudyID, studyId_) && ok;
  ok = updateStringAttributeValue(dataset, DCM_SeriesInstanceUID, seriesUid_) && ok;
  ok = updateStringAttributeValue(dataset, DCM_SeriesNumber, seriesNumber_) && ok;
  ok = updateStringAttributeValue(dataset, DCM_SOPInstanceUID, instanceUid) && ok;
  ok = updateStringAttributeValue(dataset, DCM_InstanceNumber, imageNumber) && ok;
  ++image_;
  return ok;
}

int runStoreClient(Tool& tool) {
  StoreRun run(tool);
  return run.run();
}

}  // namespace nettool
