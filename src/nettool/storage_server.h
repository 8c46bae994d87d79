#pragma once
// The storage server's pieces, shared by its three files: options, the serving
// loop, and the reception of objects with what follows it.

#include "nettool/file_write.h"
#include "nettool/server_files.h"
#include "nettool/tool.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmnet/dcasccfg.h>
#include <dcmtk/dcmnet/dimse.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace nettool {
namespace storage {

// The encoding of written files is the base's.
struct ServerOptions : WriteEncoding {
  bool fork = false;
  bool forkedChild = false;
  std::string outputDir = ".";
  bool outputSubdir = false;
  std::string preferOption = "--prefer-uncompr";
  std::string ownTitle = kAppName;
  bool refuse = false, reject = false, ignore = false;
  OFCmdSignedInt sleepAfter = 0, sleepDuring = 0;
  bool abortAfter = false, abortDuring = false, promiscuous = false, uidPadding = false;
  std::string configFile, profile;
  bool bitPreserving = false;
  E_TransferSyntax writeXfer = EXS_Unknown;
  bool sortStudies = false;
  std::string sortPrefix;
  NameForm nameForm = NameForm::Uid;
  std::string extension;
  std::string receptionCommand, endOfStudyCommand;
  bool renameOnEndOfStudy = false;
  OFCmdSignedInt endOfStudyTimeout = -1;
  bool execSync = false;
};

struct Study {
  std::string callingTitle, calledTitle;  // as the peer sent them
  std::string uid, subdir, lastDir;
  std::vector<std::string> written;
  int timeCounter = -1;
  bool endedByTimeout = false;
  std::int64_t lastStoreMs = 0;  // steady clock, shared between the children of --fork
};

// The study state of a server whose associations run in children of --fork: a
// memory file made before the first fork, read and written under a lock, so
// that a study goes on across associations as it does in one process.
class SharedStudy {
 public:
  bool create();
  bool active() const { return fd_ >= 0; }
  // Waits for the lock and loads the state into study (not its titles).
  void lock(Study& study);
  // Saves the state and lets go. keepAllNames: the renaming at a study's end
  // needs every name, the rest only the last one.
  void unlock(const Study& study, bool keepAllNames);

 private:
  int fd_ = -1;
  int depth_ = 0;
};

std::string modalityOf(const char* sopClass);
std::int64_t steadyMs();  // the steady clock, the same in every process
std::string readElementText(DcmItem* dataset, const DcmTagKey& tag);
bool directoryExists(const std::string& path);
bool makeDirectory(const std::string& path);
std::string directoryPart(const std::string& path);
std::string namePart(const std::string& path);

struct Reception;
class StorageServer;
std::string filedPath(StorageServer& s, const Reception& r, DcmDataset* dataset);
void handleProgress(Reception*, T_DIMSE_StoreProgress*, T_DIMSE_C_StoreRQ*, char*, DcmDataset**, T_DIMSE_C_StoreRSP*);

// Transfer syntaxes accepted for incoming contexts by a --prefer-* option (or
// --implicit), most wanted first.
std::vector<const char*> preferredSyntaxesFor(const std::string& option);
// The --prefer-* option (or --implicit) given last into `option`.
void readPreferOption(Tool& tool, std::string& option);

class StorageServer {
 public:
  explicit StorageServer(Tool& tool) : tool_(tool) {}
  // For another mode's incoming associations (the move client's), with the
  // options that mode read.
  StorageServer(Tool& tool, const ServerOptions& options) : tool_(tool), o_(options) {}
  int run();

  // One C-ECHO or C-STORE request on an association: answered, and for a store
  // the object written, named and reported as the server does it.
  OFCondition answerEcho(T_ASC_Association* assoc, T_DIMSE_Message& msg, T_ASC_PresentationContextID id);
  // The next command of the association. A C-STORE request that the toolkit
  // cannot take (a UID longer than a UID may be) is answered here and comes back
  // as DIMSE_NOTHING.
  OFCondition receiveCommand(T_ASC_Association* assoc, T_DIMSE_BlockingMode mode, int timeout,
                             T_ASC_PresentationContextID* presId, T_DIMSE_Message* msg, DcmDataset** detail);
  OFCondition receiveObject(T_ASC_Association* assoc, T_DIMSE_Message& msg, T_ASC_PresentationContextID id);

 private:
  void readOptions();
  OFCondition refuseUnreadableStore(T_ASC_Association* assoc, T_ASC_PresentationContextID presId,
                                    DcmDataset& command, const OFCondition& why);
  std::vector<const char*> preferredSyntaxes() const { return preferredSyntaxesFor(o_.preferOption); }
  OFCondition serveAssociation(T_ASC_Network* net);
  OFCondition acceptUnknownSyntaxes(T_ASC_Parameters* params, const std::vector<const char*>& syntaxes);
  OFCondition runCommandLoop(T_ASC_Association* assoc);
  void closeStudyByTimeout();
  // Closes the open study when it had no object for the end-of-study timeout.
  void closeIdleStudy();
  void lockStudy() { shared_.lock(study_); }
  void unlockStudy() { shared_.unlock(study_, o_.renameOnEndOfStudy); }
  void handleEndOfStudy();
  void renameStudyFiles();
  void runReceptionCommand();
  void runEndOfStudyCommand();
  void runCommand(const std::string& command, std::vector<std::pair<std::string, std::string>> substitutes);
  void reapChildren();

  friend std::string filedPath(StorageServer& s, const Reception& r, DcmDataset* dataset);
  friend struct StudyHold;
  friend void handleProgress(Reception*, T_DIMSE_StoreProgress*, T_DIMSE_C_StoreRQ*, char*, DcmDataset**,
                             T_DIMSE_C_StoreRSP*);

  Tool& tool_;
  ServerOptions o_;
  Study study_;
  SharedStudy shared_;
  DcmAssociationConfiguration config_;
  std::string profileKey_;
};

// The shared study state held from an object's study step to the end of its
// reception (nothing without --fork).
struct StudyHold {
  StorageServer& server;
  bool held = false;
  explicit StudyHold(StorageServer& s) : server(s) {}
  ~StudyHold() { release(); }
  void hold() {
    if (!held) server.lockStudy();
    held = true;
  }
  void release() {
    if (held) server.unlockStudy();
    held = false;
  }
};

// State of one C-STORE while the provider runs.
struct Reception {
  StorageServer* server = nullptr;
  T_ASC_Association* assoc = nullptr;
  std::string fileName;
  std::string modality, namePart;  // for the sub-folders
  StudyHold* study = nullptr;
  DcmFileFormat* format = nullptr;
  std::string partial;   // bit-preserving: where the provider writes before the move
  bool badUid = false;      // refused before anything is written
  bool unwritable = false;  // bit-preserving without a file to stream into
  bool written = false;  // the object's file is complete and listed
};

void onStoreProgress(void* data, T_DIMSE_StoreProgress* progress, T_DIMSE_C_StoreRQ* req, char* imageFileName,
                     DcmDataset** imageDataSet, T_DIMSE_C_StoreRSP* rsp, DcmDataset** statusDetail);

}  // namespace storage
}  // namespace nettool
