#include "nettool/build_config.h"
#include "nettool/client.h"
#include "nettool/modes.h"
#include "nettool/server_files.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvr.h>
#include <dcmtk/dcmnet/dcasccff.h>
#include <dcmtk/dcmnet/dcasccfg.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/dul.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace nettool {
namespace {

const char* const kStopTitle = NETTOOL_STOP_TITLE;
static_assert(sizeof(NETTOOL_STOP_TITLE) == 17, "the stop title fills an AE title");

struct ServerOptions {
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
  bool writeMeta = true;
  E_TransferSyntax writeXfer = EXS_Unknown;
  E_GrpLenEncoding groupLength = EGL_recalcGL;
  E_EncodingType lengthEncoding = EET_ExplicitLength;
  E_PaddingEncoding padding = EPD_withoutPadding;
  OFCmdUnsignedInt filePad = 0, itemPad = 0;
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
};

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

// The connection's socket, which DCMTK keeps to its derived classes.
struct SocketOf : DcmTransportConnection {
  static DcmNativeSocketType of(DcmTransportConnection* conn) {
    DcmNativeSocketType (DcmTransportConnection::*get)() = &SocketOf::getSocket;
    return (conn->*get)();
  }
};

// Whether the association's peer runs on this machine: a loopback address, or
// the very address the connection reached us on.
bool peerIsLocal(T_ASC_Association* assoc) {
  DcmTransportConnection* conn = DUL_getTransportConnection(assoc->DULassociation);
  if (!conn) return false;
  const int fd = int(SocketOf::of(conn));
  sockaddr_storage peer{}, local{};
  socklen_t peerLen = sizeof(peer), localLen = sizeof(local);
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) return false;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0) return false;
  if (peer.ss_family == AF_INET) {
    const auto* p = reinterpret_cast<sockaddr_in*>(&peer);
    const auto* l = reinterpret_cast<sockaddr_in*>(&local);
    const uint32_t addr = ntohl(p->sin_addr.s_addr);
    return (addr >> 24) == 127 || (local.ss_family == AF_INET && p->sin_addr.s_addr == l->sin_addr.s_addr);
  }
  if (peer.ss_family == AF_INET6) {
    const auto* p = reinterpret_cast<sockaddr_in6*>(&peer);
    const auto* l = reinterpret_cast<sockaddr_in6*>(&local);
    if (IN6_IS_ADDR_LOOPBACK(&p->sin6_addr)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&p->sin6_addr) && p->sin6_addr.s6_addr[12] == 127) return true;
    return local.ss_family == AF_INET6 && std::memcmp(&p->sin6_addr, &l->sin6_addr, sizeof(in6_addr)) == 0;
  }
  return false;
}

struct Reception;
void handleProgress(Reception*, T_DIMSE_StoreProgress*, T_DIMSE_C_StoreRQ*, char*, DcmDataset**, T_DIMSE_C_StoreRSP*);

class StorageServer {
 public:
  explicit StorageServer(Tool& tool) : tool_(tool) {}
  int run();

 private:
  void readOptions();
  std::vector<const char*> preferredSyntaxes() const;
  OFCondition serveAssociation(T_ASC_Network* net);
  OFCondition acceptUnknownSyntaxes(T_ASC_Parameters* params, const std::vector<const char*>& syntaxes);
  OFCondition runCommandLoop(T_ASC_Association* assoc);
  OFCondition answerEcho(T_ASC_Association* assoc, T_DIMSE_Message& msg, T_ASC_PresentationContextID id);
  OFCondition receiveObject(T_ASC_Association* assoc, T_DIMSE_Message& msg, T_ASC_PresentationContextID id);
  void closeStudyByTimeout();
  void handleEndOfStudy();
  void renameStudyFiles();
  void runReceptionCommand();
  void runEndOfStudyCommand();
  void runCommand(const std::string& command, std::vector<std::pair<std::string, std::string>> substitutes);
  void reapChildren();

  friend void handleProgress(struct Reception*, T_DIMSE_StoreProgress*, T_DIMSE_C_StoreRQ*, char*, DcmDataset**,
                             T_DIMSE_C_StoreRSP*);

  Tool& tool_;
  ServerOptions o_;
  Study study_;
  DcmAssociationConfiguration config_;
  std::string profileKey_;
  bool stopAfterThis_ = false;
};

// State of one C-STORE while the provider runs.
struct Reception {
  StorageServer* server = nullptr;
  T_ASC_Association* assoc = nullptr;
  std::string fileName;
  DcmFileFormat* format = nullptr;
  bool ended = false;
  Uint16 finalStatus = STATUS_Success;
};

void StorageServer::readOptions() {
  auto& cmd = tool_.cmd;
  tool_.readVerbosity();
  o_.fork = tool_.has("--fork");
  o_.forkedChild = tool_.has("--forked-child");
  tool_.readTimeouts(false);
  if (tool_.has("--output-directory")) o_.outputDir = tool_.text("--output-directory");
  o_.outputSubdir = tool_.has("--output-subdir");

  cmd.beginOptionBlock();
  for (const char* p : {"--prefer-uncompr", "--prefer-little", "--prefer-big", "--prefer-lossless", "--prefer-jpeg8",
                        "--prefer-jpeg12", "--prefer-j2k-lossless", "--prefer-j2k-lossy", "--prefer-rle", "--implicit"})
    if (cmd.findOption(p)) o_.preferOption = p;
  cmd.endOptionBlock();

  if (tool_.has("--aetitle")) o_.ownTitle = tool_.text("--aetitle");
  tool_.readMaxPdu();
  if (tool_.has("--disable-host-lookup")) dcmDisableGethostbyaddr.set(OFTrue);
  o_.refuse = tool_.has("--refuse");
  o_.reject = tool_.has("--reject");
  o_.ignore = tool_.has("--ignore");
  if (tool_.has("--sleep-after")) o_.sleepAfter = tool_.atLeast("--sleep-after", 0);
  if (tool_.has("--sleep-during")) o_.sleepDuring = tool_.atLeast("--sleep-during", 0);
  o_.abortAfter = tool_.has("--abort-after");
  o_.abortDuring = tool_.has("--abort-during");
  o_.promiscuous = tool_.has("--promiscuous");
  o_.uidPadding = tool_.has("--uid-padding");

  if (cmd.findOption("--config-file"))
    tool_.readConfigFile({"--prefer-little", "--prefer-big", "--prefer-lossless", "--prefer-jpeg8", "--prefer-jpeg12",
                          "--prefer-rle", "--implicit", "--promiscuous"},
                         o_.configFile, o_.profile);

  cmd.beginOptionBlock();
  if (cmd.findOption("--normal")) o_.bitPreserving = false;
  if (cmd.findOption("--bit-preserving")) o_.bitPreserving = true;
  cmd.endOptionBlock();
  if (o_.bitPreserving) {
    for (const char* other : {"--write-xfer-little", "--write-xfer-big", "--write-xfer-implicit", "--enable-new-vr",
                              "--disable-new-vr", "--group-length-recalc", "--group-length-create",
                              "--group-length-remove", "--length-explicit", "--length-undefined", "--padding-create",
                              "--sort-conc-studies"})
      tool_.conflict(other, "--bit-preserving");
  }
  cmd.beginOptionBlock();
  if (cmd.findOption("--write-file")) o_.writeMeta = true;
  if (cmd.findOption("--write-dataset")) o_.writeMeta = false;
  cmd.endOptionBlock();

  cmd.beginOptionBlock();
  if (cmd.findOption("--write-xfer-same")) o_.writeXfer = EXS_Unknown;
  if (cmd.findOption("--write-xfer-little")) o_.writeXfer = EXS_LittleEndianExplicit;
  if (cmd.findOption("--write-xfer-big")) o_.writeXfer = EXS_BigEndianExplicit;
  if (cmd.findOption("--write-xfer-implicit")) o_.writeXfer = EXS_LittleEndianImplicit;
  cmd.endOptionBlock();
  for (const char* w : {"--write-xfer-little", "--write-xfer-big", "--write-xfer-implicit"})
    for (const char* p : {"--prefer-lossless", "--prefer-jpeg8", "--prefer-jpeg12", "--prefer-j2k-lossy",
                          "--prefer-j2k-lossless", "--prefer-rle"})
      tool_.conflict(w, p);

  cmd.beginOptionBlock();
  if (cmd.findOption("--enable-new-vr")) dcmEnableGenerationOfNewVRs();
  if (cmd.findOption("--disable-new-vr")) dcmDisableGenerationOfNewVRs();
  cmd.endOptionBlock();
  cmd.beginOptionBlock();
  if (cmd.findOption("--group-length-recalc")) o_.groupLength = EGL_recalcGL;
  if (cmd.findOption("--group-length-create")) o_.groupLength = EGL_withGL;
  if (cmd.findOption("--group-length-remove")) o_.groupLength = EGL_withoutGL;
  cmd.endOptionBlock();
  cmd.beginOptionBlock();
  if (cmd.findOption("--length-explicit")) o_.lengthEncoding = EET_ExplicitLength;
  if (cmd.findOption("--length-undefined")) o_.lengthEncoding = EET_UndefinedLength;
  cmd.endOptionBlock();
  cmd.beginOptionBlock();
  if (cmd.findOption("--padding-off")) o_.padding = EPD_withoutPadding;
  if (cmd.findOption("--padding-create")) {
    tool_.app.checkValue(cmd.getValueAndCheckMin(o_.filePad, 0), &cmd);
    tool_.app.checkValue(cmd.getValueAndCheckMin(o_.itemPad, 0), &cmd);
    o_.padding = EPD_withPadding;
  }
  cmd.endOptionBlock();
  tool_.conflict("--padding-create", "--write-dataset");

  if (tool_.has("--sort-conc-studies")) {
    o_.sortStudies = true;
    o_.sortPrefix = tool_.text("--sort-conc-studies");
  }
  cmd.beginOptionBlock();
  if (cmd.findOption("--default-filenames")) o_.nameForm = NameForm::Uid;
  if (cmd.findOption("--unique-filenames")) o_.nameForm = NameForm::Unique;
  cmd.endOptionBlock();
  if (tool_.has("--timenames")) o_.nameForm = NameForm::Time;
  tool_.conflict("--timenames", "--unique-filenames");
  if (tool_.has("--filename-extension")) o_.extension = tool_.text("--filename-extension");

  if (tool_.has("--exec-on-reception")) o_.receptionCommand = tool_.text("--exec-on-reception");
  if (tool_.has("--exec-on-eostudy")) {
    tool_.app.checkDependence("--exec-on-eostudy", "--sort-conc-studies", o_.sortStudies);
    o_.endOfStudyCommand = tool_.text("--exec-on-eostudy");
  }
  if (tool_.has("--rename-on-eostudy")) {
    tool_.app.checkDependence("--rename-on-eostudy", "--sort-conc-studies", o_.sortStudies);
    o_.renameOnEndOfStudy = true;
  }
  if (tool_.has("--eostudy-timeout")) {
    if (!o_.sortStudies && o_.endOfStudyCommand.empty() && !o_.renameOnEndOfStudy)
      tool_.app.printError(
          "--eostudy-timeout only in combination with --sort-conc-studies, --exec-on-eostudy or --rename-on-eostudy");
    o_.endOfStudyTimeout = tool_.atLeast("--eostudy-timeout", 0);
  }
  o_.execSync = tool_.has("--exec-sync");
}

std::vector<const char*> StorageServer::preferredSyntaxes() const {
  const char* little = UID_LittleEndianExplicitTransferSyntax;
  const char* big = UID_BigEndianExplicitTransferSyntax;
  const char* implicit = UID_LittleEndianImplicitTransferSyntax;
  const std::string& p = o_.preferOption;
  const char* lead = nullptr;
  if (p == "--implicit") return {implicit};
  if (p == "--prefer-little") return {little, big, implicit};
  if (p == "--prefer-big") return {big, little, implicit};
  if (p == "--prefer-jpeg8") lead = UID_JPEGProcess1TransferSyntax;
  if (p == "--prefer-jpeg12") lead = UID_JPEGProcess2_4TransferSyntax;
  if (p == "--prefer-lossless") lead = UID_JPEGProcess14SV1TransferSyntax;
  if (p == "--prefer-rle") lead = UID_RLELosslessTransferSyntax;
  if (p == "--prefer-j2k-lossless") lead = UID_JPEG2000LosslessOnlyTransferSyntax;
  if (p == "--prefer-j2k-lossy") lead = UID_JPEG2000TransferSyntax;
  if (lead) return {lead, little, big, implicit};
  if (gLocalByteOrder == EBO_LittleEndian) return {little, big, implicit};
  return {big, little, implicit};
}

OFCondition StorageServer::acceptUnknownSyntaxes(T_ASC_Parameters* params, const std::vector<const char*>& syntaxes) {
  for (int t = int(syntaxes.size()) - 1; t >= 0; --t) {
    const int count = ASC_countPresentationContexts(params);
    for (int i = 0; i < count; ++i) {
      T_ASC_PresentationContext pc;
      OFCondition cond = ASC_getPresentationContext(params, i, &pc);
      if (cond.bad()) return cond;
      const bool unknown = dcmFindNameOfUID(pc.abstractSyntax) == nullptr;
      bool proposes = false;
      for (int k = 0; k < pc.transferSyntaxCount; ++k)
        if (std::strcmp(pc.proposedTransferSyntaxes[k], syntaxes[t]) == 0) proposes = true;
      if (unknown && proposes) {
        cond = ASC_acceptPresentationContext(params, pc.presentationContextID, syntaxes[t]);
      } else if (pc.resultReason != ASC_P_ACCEPTANCE) {
        const bool tsReason = unknown || pc.resultReason == ASC_P_TRANSFERSYNTAXESNOTSUPPORTED;
        cond = ASC_refusePresentationContext(params, pc.presentationContextID,
                                             tsReason ? ASC_P_TRANSFERSYNTAXESNOTSUPPORTED
                                                      : ASC_P_ABSTRACTSYNTAXNOTSUPPORTED);
      }
      if (cond.bad()) return cond;
    }
  }
  return EC_Normal;
}

void StorageServer::closeStudyByTimeout() {
  study_.endedByTimeout = true;
  study_.lastDir = study_.subdir;
  handleEndOfStudy();
  study_.uid.clear();
  study_.subdir.clear();
  study_.endedByTimeout = false;
}

OFCondition StorageServer::serveAssociation(T_ASC_Network* net) {
  const bool timed = o_.endOfStudyTimeout >= 0;
  T_ASC_Association* assoc = nullptr;
  OFCondition cond = ASC_receiveAssociation(net, &assoc, tool_.net.maxPdu, nullptr, nullptr, OFFalse,
                                            timed ? DUL_NOBLOCK : DUL_BLOCK, timed ? int(o_.endOfStudyTimeout) : 0);
  if (cond.code() == DULC_FORKEDCHILD) return cond;

  const auto verboseDump = [&](const OFCondition& c) {
    if (tool_.net.verbose) dumpCondition(c);
  };
  bool stop = false;
  if (cond.bad()) {
    if (cond == DUL_NOASSOCIATIONREQUEST && timed && !study_.uid.empty()) closeStudyByTimeout();
    else if (cond != DUL_NOASSOCIATIONREQUEST) verboseDump(cond);
  } else {
    do {
      if (tool_.net.verbose) {
        if (o_.fork)
          std::printf("Association Received in %s process (pid: %ld)\n",
                      DUL_processIsForkedChild() ? "child" : "parent", long(getpid()));
        else
          std::printf("Association Received\n");
      }
      if (o_.refuse) {
        T_ASC_RejectParameters rej = {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_NOREASON};
        if (tool_.net.verbose) std::printf("Refusing Association (forced via command line)\n");
        const OFCondition r = ASC_rejectAssociation(assoc, &rej);
        if (r.bad()) {
          std::printf("Association Reject Failed:\n");
          dumpCondition(r);
        }
        break;
      }
      const auto syntaxes = preferredSyntaxes();
      if (!profileKey_.empty()) {
        cond = config_.evaluateAssociationParameters(profileKey_.c_str(), *assoc);
        if (cond.bad()) {
          verboseDump(cond);
          break;
        }
      } else {
        const char* verification[] = {UID_VerificationSOPClass};
        cond = ASC_acceptContextsWithPreferredTransferSyntaxes(assoc->params, verification, 1,
                                                               const_cast<const char**>(syntaxes.data()),
                                                               int(syntaxes.size()));
        if (cond.good())
          cond = ASC_acceptContextsWithPreferredTransferSyntaxes(
              assoc->params, dcmAllStorageSOPClassUIDs, numberOfDcmAllStorageSOPClassUIDs,
              const_cast<const char**>(syntaxes.data()), int(syntaxes.size()));
        if (cond.good() && o_.promiscuous) cond = acceptUnknownSyntaxes(assoc->params, syntaxes);
        if (cond.bad()) {
          verboseDump(cond);
          break;
        }
      }
      ASC_setAPTitles(assoc->params, nullptr, nullptr, o_.ownTitle.c_str());

      char context[BUFSIZ] = {};
      cond = ASC_getApplicationContextName(assoc->params, context, sizeof(context));
      if (cond.bad() || std::strcmp(context, UID_StandardApplicationContext) != 0) {
        T_ASC_RejectParameters rej = {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER,
                                      ASC_REASON_SU_APPCONTEXTNAMENOTSUPPORTED};
        if (tool_.net.verbose) std::printf("Association Rejected: bad application context name: %s\n", context);
        verboseDump(ASC_rejectAssociation(assoc, &rej));
        break;
      }
      if (o_.reject && std::strlen(assoc->params->theirImplementationClassUID) == 0) {
        T_ASC_RejectParameters rej = {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_NOREASON};
        if (tool_.net.verbose) std::printf("Association Rejected: No Implementation Class UID provided\n");
        verboseDump(ASC_rejectAssociation(assoc, &rej));
        break;
      }
      cond = ASC_acknowledgeAssociation(assoc);
      if (cond.bad()) {
        dumpCondition(cond);
        break;
      }
      if (tool_.net.verbose) {
        std::printf("Association Acknowledged (Max Send PDV: %lu)\n", (unsigned long)assoc->sendPDVLength);
        if (ASC_countAcceptedPresentationContexts(assoc->params) == 0)
          std::printf("    (but no valid presentation contexts)\n");
        if (tool_.net.debug) {
          OFString text;
          std::cout << ASC_dumpParameters(text, assoc->params, ASC_ASSOC_AC) << std::endl;
        }
      }
      char calling[64] = {}, called[64] = {};
      if (ASC_getAPTitles(assoc->params, calling, sizeof(calling), called, sizeof(called), nullptr, 0).good()) {
        study_.callingTitle = calling;
        study_.calledTitle = called;
      } else {
        study_.callingTitle.clear();
        study_.calledTitle.clear();
      }

      cond = runCommandLoop(assoc);
      if (cond == DUL_PEERREQUESTEDRELEASE) {
        if (tool_.net.verbose) std::printf("Association Release\n");
        cond = ASC_acknowledgeRelease(assoc);
      } else if (cond == DUL_PEERABORTEDASSOCIATION) {
        if (tool_.net.verbose) std::printf("Association Aborted\n");
      } else {
        std::fprintf(stderr, "storescp: DIMSE Failure (aborting association)\n");
        ASC_abortAssociation(assoc);
      }
      // Whoever can reach the port could stop the server; only a local peer may.
      stop = study_.callingTitle == kStopTitle && study_.calledTitle == kStopTitle && peerIsLocal(assoc);
    } while (false);
  }

  if (assoc) {
    cond = ASC_dropSCPAssociation(assoc, 180);
    if (cond.bad()) {
      dumpCondition(cond);
      std::exit(1);
    }
    cond = ASC_destroyAssociation(&assoc);
    if (cond.bad()) {
      dumpCondition(cond);
      std::exit(1);
    }
  }
  if (stop) std::exit(1);
  return EC_Normal;
}

OFCondition StorageServer::runCommandLoop(T_ASC_Association* assoc) {
  OFCondition cond = EC_Normal;
  const bool timed = o_.endOfStudyTimeout >= 0;
  while (cond == EC_Normal || cond == DIMSE_NODATAAVAILABLE || cond == DIMSE_OUTOFRESOURCES) {
    T_ASC_PresentationContextID presId = 0;
    T_DIMSE_Message msg;
    DcmDataset* detail = nullptr;
    cond = timed ? DIMSE_receiveCommand(assoc, DIMSE_NONBLOCKING, int(o_.endOfStudyTimeout), &presId, &msg, &detail)
                 : DIMSE_receiveCommand(assoc, DIMSE_BLOCKING, 0, &presId, &msg, &detail);
    if (cond == DIMSE_NODATAAVAILABLE && timed && !study_.uid.empty()) closeStudyByTimeout();
    if (detail) {
      std::printf("Extra Status Detail: \n");
      detail->print(std::cout);
      delete detail;
    }
    if (cond != EC_Normal) continue;
    switch (msg.CommandField) {
      case DIMSE_C_ECHO_RQ: cond = answerEcho(assoc, msg, presId); break;
      case DIMSE_C_STORE_RQ: cond = receiveObject(assoc, msg, presId); break;
      default:
        cond = DIMSE_BADCOMMANDTYPE;
        std::fprintf(stderr, "storescp: Cannot handle command: 0x%x\n", unsigned(msg.CommandField));
        break;
    }
  }
  return cond;
}

OFCondition StorageServer::answerEcho(T_ASC_Association* assoc, T_DIMSE_Message& msg, T_ASC_PresentationContextID id) {
  if (tool_.net.verbose) {
    OFString text;
    std::cout << "Received " << DIMSE_dumpMessage(text, msg.msg.CEchoRQ, DIMSE_INCOMING) << std::endl;
  }
  const OFCondition cond = DIMSE_sendEchoResponse(assoc, id, &msg.msg.CEchoRQ, STATUS_Success, nullptr);
  if (cond.bad()) {
    std::fprintf(stderr, "storescp: Echo SCP Failed:\n");
    dumpCondition(cond);
  }
  return cond;
}

void handleProgress(Reception* r, T_DIMSE_StoreProgress* progress, T_DIMSE_C_StoreRQ* req, char* imageFileName,
                    DcmDataset** imageDataSet, T_DIMSE_C_StoreRSP* rsp);

void onStoreProgress(void* data, T_DIMSE_StoreProgress* progress, T_DIMSE_C_StoreRQ* req, char* imageFileName,
                     DcmDataset** imageDataSet, T_DIMSE_C_StoreRSP* rsp, DcmDataset** /*statusDetail*/) {
  auto* r = static_cast<Reception*>(data);
  handleProgress(r, progress, req, imageFileName, imageDataSet, rsp);
  if (progress->state == DIMSE_StoreEnd || rsp->DimseStatus != STATUS_Success) {
    r->ended = progress->state == DIMSE_StoreEnd;
    r->finalStatus = rsp->DimseStatus;
  }
}

void handleProgress(Reception* r, T_DIMSE_StoreProgress* progress, T_DIMSE_C_StoreRQ* req, char* imageFileName,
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

  if (o.bitPreserving) {
    s.study_.written.push_back(namePart(imageFileName ? imageFileName : r->fileName));
    return;
  }
  if (!imageDataSet || !*imageDataSet || o.ignore) return;
  DcmDataset* dataset = *imageDataSet;

  std::string target = r->fileName;
  if (o.sortStudies) {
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
  r->fileName = target;

  const E_TransferSyntax xfer = o.writeXfer != EXS_Unknown ? o.writeXfer : dataset->getOriginalXfer();
  const OFCondition cond =
      r->format->saveFile(target.c_str(), xfer, o.lengthEncoding, o.groupLength, o.padding, Uint32(o.filePad),
                          Uint32(o.itemPad), o.writeMeta ? EWM_fileformat : EWM_dataset);
  if (cond.bad()) {
    std::fprintf(stderr, "storescp: Cannot write image file: %s\n", target.c_str());
    rsp->DimseStatus = STATUS_STORE_Refused_OutOfResources;
    // What could not be written leaves no partial file behind.
    unlink(target.c_str());
    s.study_.written.pop_back();
    return;
  }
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
    const std::string lastWritten = study_.written.empty() ? "" : study_.written.back();
    name = objectFileName(o_.nameForm, o_.outputDir, modality.empty() ? "UNKNOWN" : modality,
                          req->AffectedSOPInstanceUID, o_.extension, currentStamp(), study_.timeCounter, lastWritten);
  }
  if (tool_.net.verbose) {
    OFString text;
    std::cout << "Received " << DIMSE_dumpMessage(text, *req, DIMSE_INCOMING) << std::endl;
  }

  Reception r;
  r.server = this;
  r.assoc = assoc;
  r.fileName = name.path;
  DcmFileFormat format;
  r.format = &format;
  DcmDataset* dataset = format.getDataset();
  const bool bitPreserving = o_.bitPreserving;
  OFCondition cond = DIMSE_storeProvider(assoc, id, req, bitPreserving ? name.path.c_str() : nullptr,
                                         o_.writeMeta ? 1 : 0, bitPreserving ? nullptr : &dataset, onStoreProgress,
                                         &r, tool_.net.blockMode, int(tool_.net.dimseTimeout));
  if (cond.bad()) {
    std::fprintf(stderr, "storescp: Store SCP Failed:\n");
    dumpCondition(cond);
    if (!o_.ignore && name.path != "nul") unlink(r.fileName.c_str());
    if (!o_.ignore && bitPreserving) unlink(name.path.c_str());
    return cond;
  }
  if (o_.ignore) {
    unlink(name.path.c_str());
    return cond;
  }
  // Only an object whose success was answered counts as stored: a refused write
  // runs no command and prints no report line.
  if (!r.ended || r.finalStatus != STATUS_Success) return cond;

  std::string path = r.fileName;
  if (o_.outputSubdir) {
    const std::string studyDate = bitPreserving ? "" : readElementText(dataset, DCM_StudyDate);
    const std::string patientId = bitPreserving ? "" : readElementText(dataset, DCM_PatientID);
    const SubdirPath sub = subdirPath(o_.outputDir, modality, studyDate, patientId, name.namePart, o_.extension);
    for (const auto& level : sub.levels) makeDirectory(level);
    if (std::rename(path.c_str(), sub.file.c_str()) == 0) path = sub.file;
  }
  if (!o_.receptionCommand.empty()) runReceptionCommand();
  std::printf("DSCP::FR::<%s>\n", path.c_str());
  std::fflush(stdout);
  handleEndOfStudy();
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
    if (std::rename(from.c_str(), to.c_str()) != 0)
      std::fprintf(stderr, "storescp: Cannot rename file '%s' to '%s'.\n", from.c_str(), to.c_str());
  }
  names.erase(names.begin(), names.begin() + long(count));
}

void StorageServer::reapChildren() {
  // Started commands and forked children end on their own; collect them.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

int StorageServer::run() {
  readOptions();
  if (!o_.configFile.empty()) {
    OFCondition cond = DcmAssociationConfigurationFile::initialize(config_, o_.configFile.c_str());
    if (cond.bad()) {
      std::fprintf(stderr, "error reading config file: %s\n", cond.text());
      return 1;
    }
    profileKey_ = profileKey(o_.profile);
    if (!config_.isKnownProfile(profileKey_.c_str())) {
      std::fprintf(stderr, "unknown configuration profile name: %s\n", profileKey_.c_str());
      return 1;
    }
    if (!config_.isValidSCPProfile(profileKey_.c_str())) {
      std::fprintf(stderr, "profile '%s' is not valid for SCP use, duplicate abstract syntaxes found.\n",
                   profileKey_.c_str());
      return 1;
    }
  }
  warnIfNoDictionary();
  if (o_.outputDir != ".") {
    if (o_.outputDir.size() > 1 && o_.outputDir.back() == '/') o_.outputDir.pop_back();
    if (!directoryExists(o_.outputDir)) {
      std::fprintf(stderr, "Error: invalid output directory encountered ('%s')\n", o_.outputDir.c_str());
      return 1;
    }
  }
  bool handedSocket = false;
  if (o_.forkedChild) {
    DUL_markProcessAsForkedChild();
    char buf[256];
    const ssize_t n = read(STDIN_FILENO, buf, 255);
    if (n < 0) {
      std::fprintf(stderr, "Error while reading socket handle: %d\n", errno);
      return 1;
    }
    buf[n] = '\0';
    dcmExternalSocketHandle.set(DcmNativeSocketType(std::atoi(buf)));
    handedSocket = true;
  } else if (o_.fork) {
    DUL_requestForkOnTransportConnectionReceipt(tool_.argc, tool_.argv);
  }

  T_ASC_Network* net = nullptr;
  OFCondition cond = ASC_initializeNetwork(NET_ACCEPTOR, int(tool_.net.port), int(tool_.net.acseTimeout), &net);
  if (cond.bad()) {
    dumpCondition(cond);
    return 1;
  }
  while (cond.good()) {
    cond = serveAssociation(net);
    reapChildren();
    if (handedSocket || DUL_processIsForkedChild()) break;
  }
  cond = ASC_dropNetwork(&net);
  if (cond.bad()) {
    dumpCondition(cond);
    return 1;
  }
  OFStandard::shutdownNetwork();
  return 0;
}

}  // namespace

int runStorageServer(Tool& tool) {
  StorageServer server(tool);
  return server.run();
}

}  // namespace nettool
