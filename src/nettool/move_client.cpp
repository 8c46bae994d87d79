/*
 * Sends a C-MOVE request to an archive and, when a local port is given, receives the moved objects
 * itself while that request is still running. setUp relies on the options being read: it proposes
 * the presentation contexts and creates the receiver if there is a port. runRequest then builds
 * the query and hands it to DIMSE_moveUser, which reports back through two static callbacks that
 * turn their data pointer into the MoveRun again. One follows the responses, the other accepts and
 * serves the sub-associations on which objects arrive. Both depend on request_.assoc, whose peer
 * address also decides who may open a sub-association.
 */
#include "nettool/move_client.h"

#include "nettool/client.h"
#include "nettool/modes.h"
#include "nettool/query.h"
#include "nettool/storage_server.h"
#include "nettool/transport.h"
#include "nettool/write_options.h"

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/dul.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

namespace nettool {

// "--patient" has no branch of its own: like any other text it ends at the patient root pair,
// which the default of model_ relies on. Find and move UIDs of one model stay together because
// setUp proposes both.
MoveModel moveModelFor(const std::string& option) {
  if (option == "--study")
    return {UID_FINDStudyRootQueryRetrieveInformationModel, UID_MOVEStudyRootQueryRetrieveInformationModel};
  if (option == "--psonly")
    return {UID_RETIRED_FINDPatientStudyOnlyQueryRetrieveInformationModel,
            UID_RETIRED_MOVEPatientStudyOnlyQueryRetrieveInformationModel};
  return {UID_FINDPatientRootQueryRetrieveInformationModel, UID_MOVEPatientRootQueryRetrieveInformationModel};
}

namespace {

// One form for an address in text: "" when it is none, an IPv4-mapped IPv6
// address as IPv4.
std::string canonicalAddress(const std::string& text) {
  in_addr v4{};
  in6_addr v6{};
  char out[INET6_ADDRSTRLEN] = {};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return inet_ntop(AF_INET, &v4, out, sizeof(out)) ? out : "";
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return "";
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    // A mapped address holds the IPv4 one in the last four of its sixteen bytes, already in
    // network order as in_addr wants it, so a plain copy is enough.
    std::memcpy(&v4, v6.s6_addr + 12, sizeof(v4));
    return inet_ntop(AF_INET, &v4, out, sizeof(out)) ? out : "";
  }
  return inet_ntop(AF_INET6, &v6, out, sizeof(out)) ? out : "";
}

// The callbacks reach this state through the `this` pointer given to DIMSE_moveUser, so the object
// has to live until that call returns.
class MoveRun : public QueryClient {
 public:
  using QueryClient::QueryClient;

 private:
  void readOptions() override;
  // 0 unless --port sets it. setUp tests the same field, so a receiver exists only together with a
  // port.
  int acceptPort() const override { return int(port_); }
  OFCondition setUp(ClientAssociation& client) override;
  OFCondition runRequest(T_ASC_Association* assoc, const std::string* file) override;
  static void moveProgress(void* data, T_DIMSE_C_MoveRQ* req, int count, T_DIMSE_C_MoveRSP* rsp);
  static void subOperationCallback(void* data, T_ASC_Network* net, T_ASC_Association** sub);
  void acceptSubAssociation(T_ASC_Network* net, T_ASC_Association** sub);
  void serveSubAssociation(T_ASC_Association** sub);
  void readSubAssociationSources();
  bool acceptsSubAssociationFrom(const std::string& address) const;

  storage::ServerOptions store_;
  MoveModel model_ = moveModelFor("--patient");
  // Empty unless --move names a title; runRequest then uses the tool's own.
  std::string destination_;
  OFCmdUnsignedInt port_ = 0;
  // Passed to DIMSE_moveUser: whether data sets announced in pending responses are ignored.
  bool ignorePending_ = true;
  // Sub-associations come from the archive's address, these, or (any) anywhere.
  std::vector<std::string> subSources_;
  bool subFromAny_ = false;
  // Null without a port. runRequest then passes no network for sub-operations, so
  // serveSubAssociation is not reached with a null receiver.
  std::unique_ptr<storage::StorageServer> receiver_;
  // Borrowed from the ClientAssociation in setUp and not released here.
  T_ASC_Network* networkForSubOperations_ = nullptr;
  OFConsoleApplication& app() { return tool_.app; }
};

void MoveRun::readOptions() {
  auto& cmd = tool_.cmd;
  tool_.readVerbosity();
  store_.outputSubdir = tool_.has("--output-subdir");
  if (tool_.has("--filename-extension")) store_.extension = tool_.text("--filename-extension");
  readQueryKeys(tool_, keys_);
  cmd.beginOptionBlock();
  for (const char* m : {"--patient", "--study", "--psonly"})
    if (cmd.findOption(m)) model_ = moveModelFor(m);
  cmd.endOptionBlock();
  tool_.readTitles(true);
  if (tool_.has("--move")) destination_ = tool_.text("--move");

  storage::readPreferOption(tool_, store_.preferOption);
  propose_ = readProposeChoice(tool_);
  tool_.readTimeouts(true);

  cmd.beginOptionBlock();
  // The lower bound of 1 keeps 0 free to mean "no port", which is what --no-port stores.
  if (cmd.findOption("--port")) app().checkValue(cmd.getValueAndCheckMinMax(port_, 1, 65535), &cmd);
  if (cmd.findOption("--no-port")) port_ = 0;
  cmd.endOptionBlock();
  readSubAssociationSources();
  pickLast(tool_, ignorePending_, {{"--pending-ignore", true}, {"--pending-read", false}});
  tool_.readMaxPdu();
  if (tool_.has("--disable-host-lookup")) dcmDisableGethostbyaddr.set(OFTrue);
  tool_.readRepeatAndAbort();
  store_.ignore = tool_.has("--ignore");
  if (tool_.has("--cancel")) request_.cancelAfter = tool_.atLeast("--cancel", 0);
  store_.uidPadding = tool_.has("--uid-padding");

  pickLast(tool_, store_.bitPreserving, {{"--normal", false}, {"--bit-preserving", true}});
  readWriteEncoding(tool_, store_, store_.writeXfer, true);
  // Compressed reception cannot be written in another syntax; the JPEG 2000 ones
  // can still be written implicit, as they are stored as received. These checks
  // come before the padding values, whose errors follow theirs.
  for (const char* w : {"--write-xfer-little", "--write-xfer-big"})
    for (const char* p : {"--bit-preserving", "--prefer-lossless", "--prefer-jpeg8", "--prefer-jpeg12",
                          "--prefer-j2k-lossy", "--prefer-j2k-lossless", "--prefer-rle"})
      tool_.conflict(w, p);
  for (const char* p : {"--bit-preserving", "--prefer-lossless", "--prefer-jpeg8", "--prefer-jpeg12", "--prefer-rle"})
    tool_.conflict("--write-xfer-implicit", p);
  for (const char* o : {"--enable-new-vr", "--disable-new-vr", "--group-length-recalc", "--group-length-create",
                        "--group-length-remove", "--length-explicit", "--length-undefined"})
    tool_.conflict(o, "--bit-preserving");
  readPadding(tool_, store_, false);
  tool_.conflict("--padding-create", "--bit-preserving");
}

// --accept-sub-from: "*" for any address, else numeric addresses separated by
// commas (blanks around them are ignored).
void MoveRun::readSubAssociationSources() {
  // Without the option subSources_ stays empty, and only the archive's own address is accepted.
  if (!tool_.has("--accept-sub-from")) return;
  const std::string value = tool_.text("--accept-sub-from");
  size_t at = 0;
  while (at <= value.size()) {
    // When no comma is left, min turns npos into the text's size: the last entry runs to the end,
    // and `at` then becomes size + 1, which ends the loop.
    const size_t comma = std::min(value.find(',', at), value.size());
    std::string entry = value.substr(at, comma - at);
    // For an entry of blanks alone npos makes this erase everything; in the next line npos + 1
    // wraps to 0, which does no harm on the empty string.
    entry.erase(0, entry.find_first_not_of(" \t"));
    entry.erase(entry.find_last_not_of(" \t") + 1);
    if (entry == "*") {
      subFromAny_ = true;
    } else {
      const std::string address = canonicalAddress(entry);
      if (address.empty()) app().printError(("bad address for --accept-sub-from: " + entry).c_str());
      subSources_.push_back(address);
    }
    at = comma + 1;
  }
}

bool MoveRun::acceptsSubAssociationFrom(const std::string& address) const {
  if (subFromAny_) return true;
  const std::string from = canonicalAddress(address);
  // Must come before the comparison: if neither address could be read, both would be "" and would
  // count as equal.
  if (from.empty()) return false;
  if (from == canonicalAddress(peerAddress(request_.assoc))) return true;
  return std::find(subSources_.begin(), subSources_.end(), from) != subSources_.end();
}

void MoveRun::moveProgress(void* data, T_DIMSE_C_MoveRQ* req, int count, T_DIMSE_C_MoveRSP* rsp) {
  auto* self = static_cast<MoveRun*>(data);
  if (self->tool_.net.verbose) {
    OFString text;
    std::printf("Move Response %d: ", count);
    std::cout << DIMSE_dumpMessage(text, *rsp, DIMSE_INCOMING) << std::endl;
  }
  // Outside the verbose branch, since the cancel has to be sent at its count whether or not
  // responses are printed.
  self->request_.cancelIfDue(count, req->MessageID, self->tool_.net.verbose);
}

void MoveRun::subOperationCallback(void* data, T_ASC_Network* net, T_ASC_Association** sub) {
  auto* self = static_cast<MoveRun*>(data);
  if (!net) return;
  // A null *sub means a peer is asking to connect; otherwise the open sub-association is served.
  // The two functions keep this state by setting *sub back to null whenever they destroy the
  // association.
  if (*sub == nullptr) self->acceptSubAssociation(net, sub);
  else self->serveSubAssociation(sub);
}

void MoveRun::acceptSubAssociation(T_ASC_Network* net, T_ASC_Association** sub) {
  OFCondition cond = ASC_receiveAssociation(net, sub, int(tool_.net.maxPdu));
  // Objects come only from the archive the move was sent to (or the addresses
  // --accept-sub-from names): anyone else who reaches the port while the move
  // runs is turned away.
  if (cond.good()) {
    const std::string from = peerAddress(*sub), archive = peerAddress(request_.assoc);
    if (!acceptsSubAssociationFrom(from)) {
      printToolError("Sub-association from %s refused: not the archive's address %s (see --accept-sub-from)",
                     from.c_str(), archive.c_str());
      T_ASC_RejectParameters rej = {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_NOREASON};
      ASC_rejectAssociation(*sub, &rej);
      // A bad condition skips the negotiation below and leads to the cleanup at the end, which
      // frees the rejected association.
      cond = DUL_ASSOCIATIONREJECTED;
    }
  }
  const auto syntaxes = storage::preferredSyntaxesFor(store_.preferOption);
  if (cond.good()) {
    // Verification is accepted besides storage, so that serveSubAssociation can answer a C-ECHO on
    // the same association.
    const char* verification[] = {UID_VerificationSOPClass};
    cond = ASC_acceptContextsWithPreferredTransferSyntaxes((*sub)->params, verification, 1,
                                                           const_cast<const char**>(syntaxes.data()),
                                                           int(syntaxes.size()));
  }
  if (cond.good())
    cond = ASC_acceptContextsWithPreferredTransferSyntaxes((*sub)->params, dcmAllStorageSOPClassUIDs,
                                                           numberOfDcmAllStorageSOPClassUIDs,
                                                           const_cast<const char**>(syntaxes.data()),
                                                           int(syntaxes.size()));
  if (cond.good()) cond = ASC_acknowledgeAssociation(*sub);
  // Receiving may fail before there is an association, hence the test of *sub. The null left
  // behind lets a later callback accept another peer.
  if (cond.bad() && *sub) {
    ASC_dropAssociation(*sub);
    ASC_destroyAssociation(sub);
    *sub = nullptr;
  }
}

void MoveRun::serveSubAssociation(T_ASC_Association** sub) {
  // A timeout of 0 only polls. Returning with *sub untouched gives control back to DIMSE_moveUser,
  // which also has the archive's responses to read.
  if (!ASC_dataWaiting(*sub, 0)) return;
  T_DIMSE_Message msg;
  T_ASC_PresentationContextID presId = 0;
  OFCondition cond = receiver_->receiveCommand(*sub, tool_.net.blockMode, int(tool_.net.dimseTimeout), &presId,
                                               &msg, nullptr);
  if (cond == EC_Normal) {
    // One command is handled per call. On success the association stays open, and the next
    // callback takes the next command.
    switch (msg.CommandField) {
      case DIMSE_C_STORE_RQ: cond = receiver_->receiveObject(*sub, msg, presId); break;
      case DIMSE_C_ECHO_RQ: cond = receiver_->answerEcho(*sub, msg, presId); break;
      case DIMSE_NOTHING: break;  // answered as it came
      default: cond = DIMSE_BADCOMMANDTYPE; break;
    }
  }
  // The orderly end: the release is acknowledged while the connection still exists, then the
  // association is dropped and destroyed. It returns here because the cleanup below would
  // otherwise work on a null association.
  if (cond == DUL_PEERREQUESTEDRELEASE) {
    ASC_acknowledgeRelease(*sub);
    ASC_dropSCPAssociation(*sub);
    ASC_destroyAssociation(sub);
    *sub = nullptr;
    return;
  }
  // The peer has already ended the association, so no abort is sent and no error printed; only the
  // cleanup below is left to do.
  if (cond == DUL_PEERABORTEDASSOCIATION) {
  } else if (cond != EC_Normal) {
    printToolError("DIMSE Failure (aborting sub-association):\n");
    dumpCondition(cond);
    ASC_abortAssociation(*sub);
  }
  if (cond != EC_Normal) {
    ASC_dropAssociation(*sub);
    ASC_destroyAssociation(sub);
    *sub = nullptr;
  }
}

OFCondition MoveRun::runRequest(T_ASC_Association* assoc, const std::string* file) {
  const auto& s = tool_.net;
  const DIC_US msgId = assoc->nextMsgID++;
  if (s.verbose) {
    std::printf("================================\n");
    if (file) std::printf("Sending query file: %s\n", file->c_str());
    else std::printf("Sending query\n");
  }
  DcmDataset query;
  if (buildQuery(file, keys_, query).bad()) return DIMSE_BADDATA;
  // 0 is not a valid context ID: it says that the archive accepted no context for the move class.
  const T_ASC_PresentationContextID presId = ASC_findAcceptedPresentationContextID(assoc, model_.move.c_str());
  if (presId == 0) return DIMSE_NOVALIDPRESENTATIONCONTEXTID;
  if (s.verbose) {
    std::printf("Move SCU RQ: MsgID %d\nRequest:\n", int(msgId));
    query.print(std::cout);
    std::cout.flush();
  }
  // Zeroed first, so the fields not set below have a defined value.
  T_DIMSE_C_MoveRQ req = {};
  req.MessageID = msgId;
  OFStandard::strlcpy(req.AffectedSOPClassUID, model_.move.c_str(), sizeof(req.AffectedSOPClassUID));
  req.Priority = DIMSE_PRIORITY_MEDIUM;
  req.DataSetType = DIMSE_DATASET_PRESENT;
  // Without --move the calling title of this association becomes the destination, so the archive
  // is asked to send the objects to this tool's own title.
  if (destination_.empty()) ASC_getAPTitles(assoc->params, req.MoveDestination, sizeof(req.MoveDestination), nullptr, 0, nullptr, 0);
  else OFStandard::strlcpy(req.MoveDestination, destination_.c_str(), sizeof(req.MoveDestination));

  // Set before DIMSE_moveUser, as its callbacks need it: cancelIfDue to send the cancel,
  // acceptsSubAssociationFrom to learn the archive's address.
  request_.assoc = assoc;
  request_.presId = presId;
  T_DIMSE_C_MoveRSP rsp = {};
  DcmDataset* detail = nullptr;
  DcmDataset* identifiers = nullptr;
  const OFCondition cond = DIMSE_moveUser(assoc, presId, &req, &query, moveProgress, this, s.blockMode,
                                          int(s.dimseTimeout), receiver_ ? networkForSubOperations_ : nullptr,
                                          subOperationCallback, this, &rsp, &detail, &identifiers, ignorePending_);
  if (cond == EC_Normal) {
    if (s.verbose) {
      OFString text;
      std::cout << DIMSE_dumpMessage(text, rsp, DIMSE_INCOMING) << std::endl;
      if (identifiers) {
        std::printf("Response Identifiers:\n");
        identifiers->print(std::cout);
        std::cout.flush();
      }
    }
  } else {
    printToolError("Move Failed:");
    dumpCondition(cond);
  }
  printStatusDetail(detail);
  // DIMSE_moveUser leaves the response's data set to its caller. The pointer is still null when
  // none came, and deleting null does nothing.
  delete identifiers;
  return cond;
}

OFCondition MoveRun::setUp(ClientAssociation& client) {
  if (port_) {
    receiver_ = std::make_unique<storage::StorageServer>(tool_, store_);
    networkForSubOperations_ = client.network();
  }
  // Presentation context IDs have to be odd and distinct within an association, hence 1 and 3.
  addQueryContext(client.parameters(), 1, model_.find.c_str(), propose_);
  return addQueryContext(client.parameters(), 3, model_.move.c_str(), propose_);
}

}  // namespace

int runMoveClient(Tool& tool) {
  MoveRun run(tool);
  return run.run();
}

}  // namespace nettool
