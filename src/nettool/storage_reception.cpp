// One C-STORE: naming, writing, filing, the report line, commands and study ends.
#include "nettool/file_write.h"
#include "nettool/storage_server.h"
#include "nettool/transport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvr.h>
#include <dcmtk/dcmnet/diutil.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace nettool {
namespace storage {

std::string modalityOf(const char* sopClass) {
  const char* m = dcmSOPClassUIDToModality(sopClass);
  return m ? m : "";
}

// The element's whole value at the top level, padding removed; "" when missing.
std::string readElementText(DcmItem* dataset, const DcmTagKey& tag) {
  OFString value;
  if (!dataset || dataset->findAndGetOFStringArray(tag, value, OFFalse).bad()) return "";
  std::string v = value.c_str();
  while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.pop_back();
  size_t lead = 0;
  while (lead < v.size() && v[lead] == ' ') ++lead;
  return v.substr(lead);
}

bool directoryExists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeDirectory(const std::string& path) { return directoryExists(path) || mkdir(path.c_str(), 0777) == 0; }

std::string directoryPart(const std::string& path) {
  const size_t at = path.rfind('/');
  return at == std::string::npos ? "" : path.substr(0, at + 1);
}

std::string namePart(const std::string& path) {
  const size_t at = path.rfind('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

namespace {

// The size the blocks are reserved for: only a hint, what is written counts.
long long expectedSize(DcmFileFormat& format, E_TransferSyntax xfer, const ServerOptions& o) {
  const Uint32 expected = format.getDataset()->calcElementLength(xfer, o.lengthEncoding);
  return expected == DCM_UndefinedLength ? -1 : (long long)(expected) + 1024 + (long long)(o.filePad);
}

// Writes the object to a new file that must not exist yet. The file's blocks
// are reserved in one call before the write: block by block, the file system's
// reservation cost more than the copy itself, and the answer waits for it.
OFCondition writeNewFile(DcmFileFormat& format, const std::string& path, E_TransferSyntax xfer,
                         const ServerOptions& o, long long* written) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return EC_InvalidFilename;
  const long long expected = expectedSize(format, xfer, o);
  if (expected > 0) (void)fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(expected));
  const OFCondition cond = writeObject(format, fd, xfer, o, written);
  return ::close(fd) == 0 || cond.bad() ? cond : OFCondition(EC_InvalidStream);
}

enum class SpareUse { Stored, Failed, NotUsed };

// Writes the object over a spare file made in that folder and names it; a spare
// longer than the object is cut to it. NotUsed leaves nothing behind.
SpareUse writeIntoSpare(DcmFileFormat& format, const std::string& spareDir, const std::string& target,
                        E_TransferSyntax xfer, const ServerOptions& o, long long* written) {
  const SpareFile spare = takeSpareFile(spareDir);
  if (spare.fd < 0) return SpareUse::NotUsed;
  const long long expected = expectedSize(format, xfer, o);
  if (expected > spare.size) (void)fallocate(spare.fd, FALLOC_FL_KEEP_SIZE, 0, off_t(expected));
  SpareUse use = SpareUse::Failed;
  if (writeObject(format, spare.fd, xfer, o, written).good() &&
      (*written >= spare.size || ftruncate(spare.fd, off_t(*written)) == 0)) {
    if (linkUnnamed(spare.fd, target)) use = SpareUse::Stored;
    // Only a taken name is the object's failure; without the link the usual way is left.
    else if (errno != EEXIST) use = SpareUse::NotUsed;
  }
  ::close(spare.fd);
  return use;
}

}  // namespace

// The connection's socket, which DCMTK keeps to its derived classes.
void handleProgress(Reception* r, T_DIMSE_StoreProgress* progress, T_DIMSE_C_StoreRQ* req, char* imageFileName,
                    DcmDataset** imageDataSet, T_DIMSE_C_StoreRSP* rsp);

void onStoreProgress(void* data, T_DIMSE_StoreProgress* progress, T_DIMSE_C_StoreRQ* req, char* imageFileName,
                     DcmDataset** imageDataSet, T_DIMSE_C_StoreRSP* rsp, DcmDataset** /*statusDetail*/) {
  handleProgress(static_cast<Reception*>(data), progress, req, imageFileName, imageDataSet, rsp);
}

// The object's path in the sub-folders of modality, study date and patient
// (created here); without a data set in memory both substitutes are used.
std::string filedPath(StorageServer& s, const Reception& r, DcmDataset* dataset) {
  const std::string studyDate = dataset ? readElementText(dataset, DCM_StudyDate) : "";
  const std::string patientId = dataset ? readElementText(dataset, DCM_PatientID) : "";
  const SubdirPath sub = subdirPath(s.o_.outputDir, r.modality, studyDate, patientId, r.namePart, s.o_.extension);
  for (const auto& level : sub.levels) makeDirectory(level);
  return sub.file;
}

void handleProgress(Reception* r, T_DIMSE_StoreProgress* progress, T_DIMSE_C_StoreRQ* req, char* /*imageFileName*/,
                    DcmDataset** imageDataSet, T_DIMSE_C_StoreRSP* rsp) {
  StorageServer& s = *r->server;
  const ServerOptions& o = s.o_;
  const bool verbose = s.tool_.net.verbose;
  if ((o.abortDuring && progress->state != DIMSE_StoreBegin) || (o.abortAfter && progress->state == DIMSE_StoreEnd)) {
    if (verbose) std::printf("ABORT initiated (due to command line options)\n");
    ASC_abortAssociation(r->assoc);
    rsp->DimseStatus = STATUS_STORE_Refused_OutOfResources;
    return;
  }
  if (o.sleepDuring > 0) sleep(unsigned(o.sleepDuring));
  if (verbose) {
    std::printf(progress->state == DIMSE_StoreBegin ? "RECV:" : progress->state == DIMSE_StoreEnd ? "\n" : ".");
    std::fflush(stdout);
  }
  if (progress->state != DIMSE_StoreEnd) return;

  if (r->unwritable) {
    std::fprintf(stderr, "storescp: Cannot write image file: %s\n", r->fileName.c_str());
    rsp->DimseStatus = STATUS_STORE_Refused_OutOfResources;
    return;
  }
  if (r->badUid) {
    std::fprintf(stderr, "storescp: Bad SOP Instance UID: %s\n", req->AffectedSOPInstanceUID);
    rsp->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
    return;
  }
  if (o.bitPreserving) {
    // The provider wrote a file of its own; it takes the object's name only if no
    // other object holds it.
    s.study_.written.push_back(namePart(r->fileName));
    if (o.outputSubdir) r->fileName = filedPath(s, *r, nullptr);
    if (!r->partial.empty() && !moveWithoutReplacing(r->partial, r->fileName)) {
      s.study_.written.pop_back();
      std::fprintf(stderr, "storescp: Cannot write image file: %s\n", r->fileName.c_str());
      rsp->DimseStatus = STATUS_STORE_Refused_OutOfResources;
      return;
    }
    r->partial.clear();
    r->written = true;
    return;
  }
  if (!imageDataSet || !*imageDataSet || o.ignore) return;
  DcmDataset* dataset = *imageDataSet;
  // The request's UID is checked before the transfer; a data set that names a UID
  // which could never be a file's name is refused before anything is written.
  const std::string datasetUid = readElementText(dataset, DCM_SOPInstanceUID);
  if (!datasetUid.empty() && !validUid(datasetUid)) {
    std::fprintf(stderr, "storescp: Bad SOP Instance UID: %s\n", datasetUid.c_str());
    rsp->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
    return;
  }

  std::string target = r->fileName;
  if (o.sortStudies) {
    r->study->hold();
    s.study_.lastStoreMs = steadyMs();
    const std::string studyUid = readElementText(dataset, DCM_StudyInstanceUID);
    if (studyUid.empty()) {
      std::fprintf(stderr, "storescp: No study instance UID found in data set.\n");
      rsp->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
      return;
    }
    if (s.study_.uid.empty() || s.study_.uid != studyUid) {
      if (!s.study_.uid.empty()) s.study_.lastDir = s.study_.subdir;
      s.study_.uid = studyUid;
      const Stamp t = currentStamp();
      char stamp[64];
      std::snprintf(stamp, sizeof(stamp), "_%04u%02u%02u_%02u%02u%02u%03u", t.year, t.month, t.day, t.hour, t.minute,
                    t.second, t.millisecond);
      s.study_.subdir = directoryPart(r->fileName) + o.sortPrefix + stamp;
      if (directoryExists(s.study_.subdir))
        std::fprintf(stderr, "storescp: Warning: Subdirectory for studies already existent. (%s)\n",
                     s.study_.subdir.c_str());
      if (!makeDirectory(s.study_.subdir)) {
        std::fprintf(stderr, "storescp: Could not create subdirectory %s.\n", s.study_.subdir.c_str());
        rsp->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
        return;
      }
      if (o.nameForm == NameForm::Time) s.study_.timeCounter = -1;
    }
    target = s.study_.subdir + "/" + namePart(r->fileName);
  }
  s.study_.written.push_back(namePart(target));
  // Filed into its sub-folders at once: a copy of an object filed before finds
  // its name taken, as it would without sub-folders.
  const std::string filed = o.outputSubdir ? filedPath(s, *r, dataset) : target;
  r->fileName = filed;

  const E_TransferSyntax xfer = o.writeXfer != EXS_Unknown ? o.writeXfer : dataset->getOriginalXfer();
  // Written beside the target and moved into place: a reader never sees half an
  // object, and an object already stored under that name is never replaced.
  long long written = 0;
  const std::string spareDir = directoryPart(target);
  SpareUse use = writeIntoSpare(*r->format, spareDir, filed, xfer, o, &written);
  if (use == SpareUse::NotUsed) {
    const std::string partial = partialFileBeside(filed);
    const OFCondition cond =
        partial.empty() ? OFCondition(EC_InvalidFilename) : writeNewFile(*r->format, partial, xfer, o, &written);
    use = cond.good() && moveWithoutReplacing(partial, filed) ? SpareUse::Stored : SpareUse::Failed;
    if (use == SpareUse::Failed && !partial.empty()) unlink(partial.c_str());
  }
  if (use != SpareUse::Stored) {
    std::fprintf(stderr, "storescp: Cannot write image file: %s\n", filed.c_str());
    rsp->DimseStatus = STATUS_STORE_Refused_OutOfResources;
    s.study_.written.pop_back();
    return;
  }
  // The next object of a series is most likely as large as this one.
  prepareSpareFile(spareDir, written);
  r->written = true;
  if (rsp->DimseStatus == STATUS_Success) {
    char sopClass[128] = {}, sopInstance[128] = {};
    if (!DU_findSOPClassAndInstanceInDataSet(dataset, sopClass, sizeof(sopClass), sopInstance, sizeof(sopInstance),
                                             o.uidPadding)) {
      std::fprintf(stderr, "storescp: Bad image file: %s\n", target.c_str());
      rsp->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
    } else if (std::strcmp(sopClass, req->AffectedSOPClassUID) != 0 ||
               std::strcmp(sopInstance, req->AffectedSOPInstanceUID) != 0) {
      rsp->DimseStatus = STATUS_STORE_Error_DataSetDoesNotMatchSOPClass;
    }
  }
}

OFCondition StorageServer::receiveObject(T_ASC_Association* assoc, T_DIMSE_Message& msg,
                                         T_ASC_PresentationContextID id) {
  T_DIMSE_C_StoreRQ* req = &msg.msg.CStoreRQ;
  const std::string modality = modalityOf(req->AffectedSOPClassUID);
  FileName name;
  if (o_.ignore) {
    char tmp[] = "/tmp/vellorandix-ignoreXXXXXX";
    const int fd = mkstemp(tmp);
    if (fd >= 0) close(fd);
    name = {tmp, tmp};
  } else {
    lockStudy();
    const std::string lastWritten = study_.written.empty() ? "" : study_.written.back();
    name = objectFileName(o_.nameForm, o_.outputDir, modality.empty() ? "UNKNOWN" : modality,
                          req->AffectedSOPInstanceUID, o_.extension, currentStamp(), study_.timeCounter, lastWritten);
    unlockStudy();
  }
  if (tool_.net.verbose) {
    OFString text;
    std::cout << "Received " << DIMSE_dumpMessage(text, *req, DIMSE_INCOMING) << std::endl;
  }

  StudyHold study(*this);
  Reception r;
  r.study = &study;
  r.server = this;
  r.assoc = assoc;
  r.fileName = name.path;
  r.modality = modality;
  r.namePart = name.namePart;
  // A UID that is no UID could clash with another object's name once cut or
  // cleaned; the object is received and refused, and nothing is written.
  r.badUid = !o_.ignore && !validUid(req->AffectedSOPInstanceUID);
  DcmFileFormat format;
  r.format = &format;
  DcmDataset* dataset = format.getDataset();
  const bool bitPreserving = o_.bitPreserving && !r.badUid;
  if (bitPreserving && !o_.ignore) {
    r.partial = partialFileBeside(name.path);
    r.unwritable = r.partial.empty();
  }
  const bool toFile = bitPreserving && !r.unwritable;
  const std::string& streamed = o_.ignore ? name.path : r.partial;
  OFCondition cond = DIMSE_storeProvider(assoc, id, req, toFile ? streamed.c_str() : nullptr, o_.writeMeta ? 1 : 0,
                                         toFile ? nullptr : &dataset, onStoreProgress, &r, tool_.net.blockMode,
                                         int(tool_.net.dimseTimeout));
  // The answer leaves now: the peer need not wait for the report, the commands
  // and the freeing of the object.
  if (cond.good()) sendHeld(assoc);
  if (!r.partial.empty()) unlink(r.partial.c_str());  // left only when it was not moved into place
  if (cond.bad()) {
    std::fprintf(stderr, "storescp: Store SCP Failed:\n");
    dumpCondition(cond);
    if (o_.ignore) {
      unlink(name.path.c_str());
    } else if (r.written) {
      // The peer was told nothing; the object it will send again must find its name free.
      unlink(r.fileName.c_str());
      if (!study_.written.empty()) study_.written.pop_back();
    }
    return cond;
  }
  if (o_.ignore) {
    unlink(name.path.c_str());
    return cond;
  }
  // An object that was not written runs no command and prints no report line. One
  // that was written counts even when its UIDs earned the peer a failure status:
  // the file is there, and its study must still be closed in order.
  if (!r.written) return cond;

  const std::string& path = r.fileName;
  if (!o_.receptionCommand.empty()) runReceptionCommand();
  std::printf("DSCP::FR::<%s>\n", path.c_str());
  std::fflush(stdout);
  handleEndOfStudy();
  study.release();
  if (o_.sleepAfter > 0) sleep(unsigned(o_.sleepAfter));
  return cond;
}

void StorageServer::runCommand(const std::string& command, std::vector<std::pair<std::string, std::string>> subs) {
  // The titles stand in their argument as they came; no shell ever reads them.
  subs.emplace_back("#a", study_.callingTitle);
  subs.emplace_back("#c", study_.calledTitle);
  const auto argv = commandArguments(command, subs);
  if (!startCommandProcess(argv, o_.execSync))
    std::fprintf(stderr, "storescp: Error while executing command '%s'.\n", command.c_str());
}

void StorageServer::runReceptionCommand() {
  std::vector<std::pair<std::string, std::string>> subs;
  if (!o_.ignore) {
    subs.emplace_back("#p", o_.sortStudies ? study_.subdir : o_.outputDir);
    subs.emplace_back("#f", study_.written.empty() ? "" : study_.written.back());
  }
  runCommand(o_.receptionCommand, subs);
}

void StorageServer::runEndOfStudyCommand() { runCommand(o_.endOfStudyCommand, {{"#p", study_.lastDir}}); }

void StorageServer::handleEndOfStudy() {
  if (o_.renameOnEndOfStudy && !study_.lastDir.empty()) renameStudyFiles();
  if (!o_.endOfStudyCommand.empty() && !study_.lastDir.empty()) runEndOfStudyCommand();
  study_.lastDir.clear();
}

void StorageServer::renameStudyFiles() {
  auto& names = study_.written;
  const size_t count = study_.endedByTimeout ? names.size() : (names.empty() ? 0 : names.size() - 1);
  int counter = 1;
  for (size_t i = 0; i < count; ++i, ++counter) {
    const std::string from = study_.lastDir + "/" + names[i];
    const std::string to = study_.lastDir + "/" + renamedStudyFile(names[i], o_.nameForm == NameForm::Time, counter);
    if (!moveWithoutReplacing(from, to))
      std::fprintf(stderr, "storescp: Cannot rename file '%s' to '%s'.\n", from.c_str(), to.c_str());
  }
  names.erase(names.begin(), names.begin() + long(count));
}

}  // namespace storage
}  // namespace nettool
