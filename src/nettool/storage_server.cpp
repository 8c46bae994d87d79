#include "nettool/build_config.h"
#include "nettool/client.h"
#include "nettool/modes.h"
#include "nettool/storage_server.h"
#include "nettool/transport.h"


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
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
namespace nettool {
namespace storage {
namespace {

const char* const kStopTitle = NETTOOL_STOP_TITLE;
static_assert(sizeof(NETTOOL_STOP_TITLE) == 17, "the stop title fills an AE title");

// Whether the association's peer runs on this machine: a loopback address, or
// the very address the connection reached us on.
bool peerIsLocal(T_ASC_Association* assoc) {
  const int fd = socketOf(assoc);
  if (fd < 0) return false;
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

}  // namespace

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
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

void StorageServer::closeIdleStudy() {
  if (!shared_.active()) {
    if (!study_.uid.empty()) closeStudyByTimeout();
    return;
  }
  // Another child may still be storing into the study.
  lockStudy();
  if (!study_.uid.empty() && steadyMs() - study_.lastStoreMs >= std::int64_t(o_.endOfStudyTimeout) * 1000)
    closeStudyByTimeout();
  unlockStudy();
}

OFCondition StorageServer::serveAssociation(T_ASC_Network* net) {
  const bool timed = o_.endOfStudyTimeout >= 0;
  int wait = timed ? int(o_.endOfStudyTimeout) : 0;
  if (timed && shared_.active()) {
    // The children store; the parent waits only until the open study's time is up.
    lockStudy();
    if (!study_.uid.empty()) {
      const std::int64_t left = study_.lastStoreMs + std::int64_t(wait) * 1000 - steadyMs();
      wait = int(std::clamp<std::int64_t>((left + 999) / 1000, std::min(wait, 1), wait));
    }
    unlockStudy();
  }
  T_ASC_Association* assoc = nullptr;
  OFCondition cond = ASC_receiveAssociation(net, &assoc, tool_.net.maxPdu, nullptr, nullptr, OFFalse,
                                            timed ? DUL_NOBLOCK : DUL_BLOCK, wait);
  if (cond.code() == DULC_FORKEDCHILD) return cond;

  const auto verboseDump = [&](const OFCondition& c) {
    if (tool_.net.verbose) dumpCondition(c);
  };
  bool stop = false;
  if (cond.bad()) {
    if (cond == DUL_NOASSOCIATIONREQUEST && timed) closeIdleStudy();
    else verboseDump(cond);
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
    // The wait for the peer to close is a read of the association like any other.
    cond = ASC_dropSCPAssociation(assoc, int(std::min<OFCmdSignedInt>(180, tool_.net.acseTimeout)));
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
  const std::int64_t studyWaitMs = std::int64_t(o_.endOfStudyTimeout) * 1000;
  // With --dimse-timeout, a peer that sends no command for that long is cut off:
  // it would hold every other peer of a single process.
  const std::int64_t idleLimitMs =
      tool_.net.blockMode == DIMSE_NONBLOCKING ? std::int64_t(tool_.net.dimseTimeout) * 1000 : 0;
  std::int64_t idleSince = steadyMs();
  while (cond == EC_Normal || cond == DIMSE_NODATAAVAILABLE || cond == DIMSE_OUTOFRESOURCES) {
    T_DIMSE_BlockingMode mode = DIMSE_BLOCKING;
    int wait = 0;
    if (timed) {
      mode = DIMSE_NONBLOCKING;
      wait = int(o_.endOfStudyTimeout);
    }
    if (idleLimitMs > 0) {
      const int left = int(std::max<std::int64_t>((idleSince + idleLimitMs - steadyMs() + 999) / 1000, 1));
      mode = DIMSE_NONBLOCKING;
      wait = timed ? std::min(wait, left) : left;
    }
    T_ASC_PresentationContextID presId = 0;
    T_DIMSE_Message msg;
    DcmDataset* detail = nullptr;
    cond = receiveCommand(assoc, mode, wait, &presId, &msg, &detail);
    if (cond == DIMSE_NODATAAVAILABLE) {
      const std::int64_t idle = steadyMs() - idleSince;
      if (timed && (idleLimitMs == 0 || idle >= studyWaitMs)) closeIdleStudy();
      if (idleLimitMs > 0 && idle >= idleLimitMs) cond = DUL_READTIMEOUT;
    }
    if (detail) {
      std::printf("Extra Status Detail: \n");
      detail->print(std::cout);
      delete detail;
    }
    if (cond != EC_Normal) continue;
    switch (msg.CommandField) {
      case DIMSE_C_ECHO_RQ: cond = answerEcho(assoc, msg, presId); break;
      case DIMSE_C_STORE_RQ: cond = receiveObject(assoc, msg, presId); break;
      case DIMSE_NOTHING: break;  // answered as it came
      default:
        cond = DIMSE_BADCOMMANDTYPE;
        std::fprintf(stderr, "storescp: Cannot handle command: 0x%x\n", unsigned(msg.CommandField));
        break;
    }
    idleSince = steadyMs();
  }
  return cond;
}

OFCondition StorageServer::receiveCommand(T_ASC_Association* assoc, T_DIMSE_BlockingMode mode, int timeout,
                                          T_ASC_PresentationContextID* presId, T_DIMSE_Message* msg,
                                          DcmDataset** detail) {
  DcmDataset* command = nullptr;
  OFCondition cond = DIMSE_receiveCommand(assoc, mode, timeout, presId, msg, detail, &command);
  Uint16 field = 0;
  if (cond == DIMSE_PARSEFAILED && command &&
      command->findAndGetUint16(DCM_CommandField, field).good() && field == DIMSE_C_STORE_RQ) {
    cond = refuseUnreadableStore(assoc, *presId, *command, cond);
    if (cond.good()) msg->CommandField = DIMSE_NOTHING;
  }
  delete command;
  return cond;
}

// A C-STORE request the toolkit could not take: its data set is read and
// dropped, and the peer hears C000 as for a data set it cannot understand.
OFCondition StorageServer::refuseUnreadableStore(T_ASC_Association* assoc, T_ASC_PresentationContextID presId,
                                                 DcmDataset& command, const OFCondition& why) {
  Uint16 messageId = 0, dataSetType = DIMSE_DATASET_NULL;
  OFString sopClass, sopInstance;
  command.findAndGetUint16(DCM_MessageID, messageId);
  command.findAndGetUint16(DCM_CommandDataSetType, dataSetType);
  command.findAndGetOFString(DCM_AffectedSOPClassUID, sopClass);
  command.findAndGetOFString(DCM_AffectedSOPInstanceUID, sopInstance);
  if (!sopInstance.empty() && !validUid(sopInstance.c_str()))
    std::fprintf(stderr, "storescp: Bad SOP Instance UID: %s\n", sopInstance.c_str());
  else
    std::fprintf(stderr, "storescp: Cannot understand C-STORE request: %s\n", why.text());
  if (dataSetType != DIMSE_DATASET_NULL) {
    DIC_UL bytes = 0, pdvs = 0;
    const OFCondition cond = DIMSE_ignoreDataSet(assoc, tool_.net.blockMode, int(tool_.net.dimseTimeout), &bytes, &pdvs);
    if (cond.bad()) return cond;
  }
  T_DIMSE_Message answer{};
  answer.CommandField = DIMSE_C_STORE_RSP;
  T_DIMSE_C_StoreRSP& rsp = answer.msg.CStoreRSP;
  rsp.MessageIDBeingRespondedTo = messageId;
  rsp.DimseStatus = STATUS_STORE_Error_CannotUnderstand;
  rsp.DataSetType = DIMSE_DATASET_NULL;
  // The instance UID does not fit an answer: it is left out, as the answer may.
  if (!sopClass.empty() && sopClass.length() < sizeof(rsp.AffectedSOPClassUID)) {
    OFStandard::strlcpy(rsp.AffectedSOPClassUID, sopClass.c_str(), sizeof(rsp.AffectedSOPClassUID));
    rsp.opts = O_STORE_AFFECTEDSOPCLASSUID;
  }
  return DIMSE_sendMessageUsingMemoryData(assoc, presId, &answer, nullptr, nullptr, nullptr, nullptr);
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

namespace {

void reapOnSignal(int) {
  const int saved = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

// Forked children and started commands are collected the moment they end, not
// when the next association arrives; restarted calls keep the network layer
// waiting as before.
void reapChildrenAsTheyEnd() {
  struct sigaction sa{};
  sa.sa_handler = reapOnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &sa, nullptr);
}

}  // namespace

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
    // Each child serves one association; a study goes on across them.
    if (o_.sortStudies && !shared_.create()) {
      std::fprintf(stderr, "Error: cannot share the study state between processes: %s\n", std::strerror(errno));
      return 1;
    }
  }

  reapChildrenAsTheyEnd();
  T_ASC_Network* net = nullptr;
  OFCondition cond = ASC_initializeNetwork(NET_ACCEPTOR, int(tool_.net.port), int(tool_.net.acseTimeout), &net);
  if (cond.bad()) {
    dumpCondition(cond);
    return 1;
  }
  // The request within the ACSE timeout, every later PDU within the DIMSE
  // timeout (or a minute) from its first byte.
  const auto ms = [](OFCmdSignedInt seconds) { return int(std::min<OFCmdSignedInt>(seconds, 2000000) * 1000); };
  ReadDeadlines deadlines;
  deadlines.requestMs = ms(tool_.net.acseTimeout);
  deadlines.pduMs = tool_.net.blockMode == DIMSE_NONBLOCKING ? ms(tool_.net.dimseTimeout) : 60000;
  useCoalescingTransport(net, deadlines);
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

}  // namespace storage

int runStorageServer(Tool& tool) {
  storage::StorageServer server(tool);
  return server.run();
}

}  // namespace nettool
