/*
 * Takes a client mode through one DICOM association, from network setup to teardown, on top of the
 * toolkit's ASC calls. The caller runs prepare, adds its presentation contexts to parameters(),
 * then calls run, which makes the request, hands the open association to the caller's operation
 * and finishes by that operation's condition. Each step reports its own failure and returns false,
 * so callers only turn the result into an exit code. Handles still held after a failure are freed
 * by the destructor.
 */
#include "nettool/client.h"

#include "nettool/transport.h"

#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmnet/diutil.h>

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace nettool {

void warnIfNoDictionary() {
  if (!dcmDataDict.isDictionaryLoaded())
    std::fprintf(stderr, "Warning: no data dictionary loaded, check environment variable: %s\n", DCM_DICT_ENVIRONMENT_VARIABLE);
}

// Takes ownership of detail, so the caller's pointer must not be used afterwards; null means the
// peer sent none.
void printStatusDetail(DcmDataset* detail) {
  if (!detail) return;
  std::printf("  Status Detail:\n");
  detail->print(std::cout);
  std::cout.flush();
  delete detail;
}

// Destroying an association also frees the parameters attached to it, so params_ is freed by
// itself only when no association was made.
ClientAssociation::~ClientAssociation() {
  // Only reached with something left after a failure that was already reported.
  if (assoc_) ASC_destroyAssociation(&assoc_);
  else if (params_) ASC_destroyAssociationParameters(&params_);
  // The network goes last because the association was opened on it.
  if (net_) ASC_dropNetwork(&net_);
}

bool ClientAssociation::prepare(int acceptPort) {
  warnIfNoDictionary();
  const auto& s = tool_.net;
  // Port 0 gives a network that can only request associations; another port also listens there,
  // which a client needs when the peer connects back to it.
  OFCondition cond = ASC_initializeNetwork(acceptPort ? NET_ACCEPTORREQUESTOR : NET_REQUESTOR, acceptPort,
                                           int(s.acseTimeout), &net_);
  if (cond.bad()) {
    if (acceptPort) printToolError("cannot create network:");
    dumpCondition(cond);
    return false;
  }
  useCoalescingTransport(net_);
  cond = ASC_createAssociationParameters(&params_, s.maxPdu);
  if (cond.bad()) {
    dumpCondition(cond);
    return false;
  }
  ASC_setAPTitles(params_, s.ownTitle.c_str(), s.peerTitle.c_str(), nullptr);
  cond = ASC_setTransportLayerType(params_, OFFalse);
  if (cond.bad()) {
    dumpCondition(cond);
    return false;
  }
  // The zero fill and the length of one less than the buffer keep the name terminated even if
  // gethostname cuts it short.
  char localHost[129] = {};
  gethostname(localHost, sizeof(localHost) - 1);
  char peerAddress[512];
  // The toolkit takes host and port as one text: peer "pacs" with port 104 becomes "pacs:104".
  std::snprintf(peerAddress, sizeof(peerAddress), "%s:%d", s.peer.c_str(), int(s.port));
  ASC_setPresentationAddresses(params_, localHost, peerAddress);
  return true;
}

bool ClientAssociation::request(bool dumpConnection) {
  const auto& s = tool_.net;
  OFString text;
  if (s.debug) {
    std::printf("Request Parameters:\n");
    std::cout << ASC_dumpParameters(text, params_, ASC_ASSOC_RQ) << std::endl;
  }
  if (s.verbose) std::printf("Requesting Association\n");
  OFCondition cond = ASC_requestAssociation(net_, params_, &assoc_);
  if (cond.bad()) {
    // A rejection is an answer from the peer, with its reason in the parameters; other failures
    // have only the condition to show.
    if (cond == DUL_ASSOCIATIONREJECTED) {
      T_ASC_RejectParameters rej;
      ASC_getRejectParameters(params_, &rej);
      printToolError("Association Rejected:");
      std::fprintf(stderr, "%s\n", ASC_printRejectParameters(text, &rej).c_str());
    } else {
      printToolError("Association Request Failed:");
      dumpCondition(cond);
    }
    return false;
  }
  if (dumpConnection && s.debug) std::cout << ASC_dumpConnectionParameters(text, assoc_) << std::endl;
  if (s.debug) {
    std::printf("Association Parameters Negotiated:\n");
    std::cout << ASC_dumpParameters(text, assoc_->params, ASC_ASSOC_AC) << std::endl;
  }
  // A peer can accept the association and still refuse each proposed context, which leaves nothing
  // to send a message on.
  if (ASC_countAcceptedPresentationContexts(assoc_->params) == 0) {
    printToolError("No Acceptable Presentation Contexts");
    return false;
  }
  if (s.verbose) std::printf("Association Accepted (Max Send PDV: %lu)\n", (unsigned long)assoc_->sendPDVLength);
  return true;
}

bool ClientAssociation::abortAssociation() {
  if (tool_.net.verbose) std::printf("Aborting Association\n");
  const OFCondition cond = ASC_abortAssociation(assoc_);
  if (cond.bad()) {
    printToolError("Association Abort Failed:");
    dumpCondition(cond);
    return false;
  }
  return true;
}

// The result tells whether the association was ended, not whether the operation worked: after a
// failed operation, an abort that succeeds still gives true.
bool ClientAssociation::close(const OFCondition& cond) {
  if (cond == EC_Normal) {
    if (tool_.net.abortAtEnd) return abortAssociation();
    if (tool_.net.verbose) std::printf("Releasing Association\n");
    const OFCondition released = ASC_releaseAssociation(assoc_);
    if (released.bad()) {
      printToolError("Association Release Failed:");
      dumpCondition(released);
      return false;
    }
    return true;
  }
  if (cond == DUL_PEERREQUESTEDRELEASE) {
    printToolError("Protocol Error: peer requested release (Aborting)");
    return abortAssociation();
  }
  // The peer has already ended the association, so there is nothing to release or abort.
  if (cond == DUL_PEERABORTEDASSOCIATION) {
    if (tool_.net.verbose) std::printf("Peer Aborted Association\n");
    return true;
  }
  printToolError("SCU Failed:");
  dumpCondition(cond);
  return abortAssociation();
}

bool ClientAssociation::finish(const OFCondition& opCond) {
  if (!close(opCond)) return false;
  OFCondition cond = ASC_destroyAssociation(&assoc_);
  // The parameters went with the association. Without this the destructor, finding assoc_ null,
  // would free them a second time.
  params_ = nullptr;
  if (cond.bad()) {
    dumpCondition(cond);
    return false;
  }
  cond = ASC_dropNetwork(&net_);
  if (cond.bad()) {
    dumpCondition(cond);
    return false;
  }
  OFStandard::shutdownNetwork();
  return true;
}

// The operation runs only on an association with at least one accepted context, and finish follows
// it whatever condition it returns.
bool ClientAssociation::run(const OFCondition& contexts, bool dumpConnection,
                            const std::function<OFCondition(T_ASC_Association*)>& operation) {
  if (contexts.bad()) {
    dumpCondition(contexts);
    return false;
  }
  if (!request(dumpConnection)) return false;
  return finish(operation(assoc_));
}

}  // namespace nettool
