#include "dicom/association_server.h"

#include <dcmtk/dcmdata/dctk.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dicom/dcmtk_access.h"
#include "dicom/dimse_answers.h"
#include "dicom/viewer_access.h"

namespace dicom {

namespace {

// Print Management meta SOP classes and their members, and Verification.
const char* kAbstractSyntaxes[] = {
    UID_VerificationSOPClass,
    UID_BasicGrayscalePrintManagementMetaSOPClass,
    UID_BasicColorPrintManagementMetaSOPClass,
    UID_BasicFilmSessionSOPClass,
    UID_BasicFilmBoxSOPClass,
    UID_BasicGrayscaleImageBoxSOPClass,
    UID_BasicColorImageBoxSOPClass,
    UID_PrinterSOPClass,
    UID_PresentationLUTSOPClass,
};
const char* kTransferSyntaxes[] = {
    UID_LittleEndianExplicitTransferSyntax,
    UID_LittleEndianImplicitTransferSyntax,
};

// The largest PDU the server receives: the toolkit's most. A 512 KiB image
// comes in four pieces instead of thirty-two.
constexpr int kMaxReceivePdu = ASC_MAXIMUMPDUSIZE;

// Sends an A-ABORT without waiting for the peer to hang up, which the toolkit
// otherwise does for as long as its timeout: a peer that never does would keep
// the slot.
void abortNow(T_ASC_Association* assoc, ReadDeadlines& deadlines) {
  deadlines.handshakeUntil = 1;
  ASC_abortAssociation(assoc);
}

// The same for a rejection: the peer is not waited for to hang up.
void reject(T_ASC_Association*& assoc, ReadDeadlines& deadlines, T_ASC_RejectParameters why) {
  deadlines.handshakeUntil = 1;
  ASC_rejectAssociation(assoc, &why);
  ASC_dropAssociation(assoc);
  ASC_destroyAssociation(&assoc);
}

}  // namespace

void AssociationServer::serveConnection(int fd, const QString& address, bool refuse) {
  const ServerLimits& limits = ctx_.limits;
  auto deadlines = std::make_shared<ReadDeadlines>();
  deadlines->handshakeUntil = nowMs() + limits.handshakeMs;
  deadlines->pduMs = limits.pduMs;
  // A network of its own for every connection: nothing of the toolkit's is
  // shared between threads.
  T_ASC_Network* net = nullptr;
  const int handshakeSeconds = std::max(1, (limits.handshakeMs + 999) / 1000);
  if (ctx_.stopping || ASC_initializeNetwork(NET_ACCEPTOR, 0, handshakeSeconds, &net).bad()) {
    ::close(fd);
    if (!refuse) admission_.release(address);
    return;
  }
  ASC_setTransportLayer(net, new ServerLayer(ctx_.connections, deadlines), 1);
  T_ASC_Association* assoc = nullptr;
  OFCondition cond;
  {
    dcmtk_internals::HandOver handOver(fd);
    cond = ASC_receiveAssociation(net, &assoc, kMaxReceivePdu, nullptr, nullptr, OFFalse, DUL_NOBLOCK,
                                  handshakeSeconds);
    if (!handOver.taken()) ::close(fd);  // the toolkit never made a connection of it
  }

  std::shared_ptr<MainCall> closed;
  if (cond.bad()) {
    if (deadlines->expired)
      ctx_.trace(QStringLiteral("association request cut: not complete within %1 ms").arg(limits.handshakeMs));
    else if (cond != DUL_NOASSOCIATIONREQUEST)
      ctx_.trace(QStringLiteral("association request refused: %1").arg(conditionText(cond)));
    if (assoc) {
      ASC_dropAssociation(assoc);
      ASC_destroyAssociation(&assoc);
    }
  } else if (refuse || ctx_.refusing) {
    reject(assoc, *deadlines, {ASC_RESULT_REJECTEDTRANSIENT, ASC_SOURCE_SERVICEPROVIDER_PRESENTATION_RELATED,
                   ASC_REASON_SP_PRES_LOCALLIMITEXCEEDED});
    ctx_.trace(ctx_.refusing ? QStringLiteral("association rejected: the server is about to restart")
                             : QStringLiteral("association rejected: no slot free for it"));
  } else {
    ++ctx_.open;
    closed = serve(assoc, fd, deadlines);
    // Counted before the association stops being open, so a drain never sees neither.
    if (closed) ctx_.calls.expectClose();
    --ctx_.open;
  }
  ASC_dropNetwork(&net);
  // The slot is free before the close is told.
  if (!refuse) admission_.release(address);
  if (closed) ctx_.calls.post(closed);
}

std::shared_ptr<MainCall> AssociationServer::serve(T_ASC_Association* assoc, int fd,
                                                   const std::shared_ptr<ReadDeadlines>& deadlines) {
  char context[65] = {};
  ASC_getApplicationContextName(assoc->params, context, sizeof context);
  if (std::strcmp(context, UID_StandardApplicationContext) != 0) {
    reject(assoc, *deadlines, {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_APPCONTEXTNAMENOTSUPPORTED});
    ctx_.trace(QStringLiteral("association rejected: application context \"%1\" is not DICOM's")
                   .arg(QString::fromLatin1(context)));
    return nullptr;
  }
  OFCondition cond = ASC_acceptContextsWithPreferredTransferSyntaxes(
      assoc->params, kAbstractSyntaxes, DIM_OF(kAbstractSyntaxes), kTransferSyntaxes, DIM_OF(kTransferSyntaxes));
  const auto& dul = assoc->params->DULparams;
  auto association = ViewerAccess::make(text(dul.callingPresentationAddress), text(dul.callingAPTitle),
                                        text(dul.calledAPTitle));
  const QString who = QStringLiteral("#%1 %2 (%3)").arg(association->id()).arg(association->firstPeerText(),
                                                                               association->secondPeerText());
  if (cond.bad() || ASC_countAcceptedPresentationContexts(assoc->params) == 0) {
    reject(assoc, *deadlines, {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_NOREASON});
    ctx_.trace(QStringLiteral("association %1 rejected: no presentation context it proposed is served").arg(who));
    return nullptr;
  }

  Viewer* viewer = ctx_.viewer;
  auto request = std::make_shared<MainCall>();
  request->associationId = association->id();
  request->run = [viewer, association] { emit viewer->associationRequest(association.get()); };
  const bool handled = ctx_.calls.callAndWait(request);
  // Once its request event has begun, the closed event follows whatever becomes
  // of the association.
  auto closed = std::make_shared<MainCall>();
  closed->associationId = association->id();
  closed->isClose = true;
  closed->run = [viewer, association] { emit viewer->associationClosed(association.get()); };

  if (!handled || ASC_acknowledgeAssociation(assoc).bad()) {
    if (!ctx_.stopping) abortNow(assoc, *deadlines);
    ASC_dropAssociation(assoc);
    ASC_destroyAssociation(&assoc);
    ctx_.trace(QStringLiteral("association %1 ended before it began").arg(who));
    return ctx_.calls.started(*request) ? closed : nullptr;
  }
  deadlines->handshakeUntil = 0;
  ctx_.trace(QStringLiteral("association %1 accepted").arg(who));

  // A response goes out in two PDUs (command, data set); without this the second
  // waits for the peer's delayed acknowledgement of the first.
  const int noDelay = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  const int idleMs = ctx_.limits.idleMs;
  // Only print requests keep an association alive: a peer that does nothing
  // but C-ECHO would otherwise hold its slot for ever.
  std::int64_t idleUntil = nowMs() + idleMs;
  for (;;) {
    bool idle = nowMs() >= idleUntil;
    if (idle || (!ASC_dataWaiting(assoc, 0) &&
                 !waitReadable(fd, static_cast<int>(std::max<std::int64_t>(0, idleUntil - nowMs())), &idle))) {
      if (idle) {
        ctx_.trace(QStringLiteral("association %1 aborted: no print request for %2 ms").arg(who).arg(idleMs));
        abortNow(assoc, *deadlines);
      } else {
        // Closed without an A-ABORT, which would wait for the peer to hang up.
        ctx_.trace(QStringLiteral("association %1 aborted: server stopping").arg(who));
      }
      break;
    }
    T_ASC_PresentationContextID presId = 0;
    T_DIMSE_Message msg;
    DcmDataset* commandSet = nullptr;
    cond = DIMSE_receiveCommand(assoc, DIMSE_NONBLOCKING, ctx_.pduSeconds(), &presId, &msg, nullptr, &commandSet);
    std::unique_ptr<DcmDataset> commandGuard(commandSet);
    if (deadlines->expired) {
      ctx_.trace(QStringLiteral("association %1 aborted: a PDU took longer than %2 ms").arg(who).arg(ctx_.limits.pduMs));
      abortNow(assoc, *deadlines);
      break;
    }
    if (cond == DUL_PEERREQUESTEDRELEASE) {
      ASC_acknowledgeRelease(assoc);
      ctx_.trace(QStringLiteral("association %1 released").arg(who));
      break;
    }
    if (cond == DUL_PEERABORTEDASSOCIATION) {
      ctx_.trace(QStringLiteral("association %1 aborted by the peer").arg(who));
      break;
    }
    if (cond == DIMSE_NODATAAVAILABLE) continue;
    if (cond.bad() && commandSet &&
        dcmtk_internals::answerUnknownCommand(assoc, presId, commandSet, status::UnrecognizedOperation,
                                              ctx_.pduSeconds())) {
      ctx_.trace(
          QStringLiteral("association %1: unknown command answered as not served (%2)").arg(who, conditionText(cond)));
      continue;
    }
    if (cond.bad()) {
      ctx_.trace(QStringLiteral("association %1 aborted: %2").arg(who, conditionText(cond)));
      abortNow(assoc, *deadlines);
      break;
    }
    if (ctx_.stopping) break;
    try {
      if (handleCommand(assoc, association, presId, msg, commandSet)) idleUntil = nowMs() + idleMs;
    } catch (const Error& e) {
      ctx_.trace(QStringLiteral("association %1 aborted: %2").arg(who, QString::fromLocal8Bit(e.what())));
      if (!ctx_.stopping) abortNow(assoc, *deadlines);
      break;
    }
  }
  ASC_dropAssociation(assoc);
  ASC_destroyAssociation(&assoc);
  return closed;
}

bool AssociationServer::waitReadable(int fd, int timeoutMs, bool* timedOut) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {ctx_.wakeFd, POLLIN, 0}};
  const std::int64_t until = nowMs() + timeoutMs;
  for (;;) {
    const int n = ::poll(fds, 2, static_cast<int>(std::max<std::int64_t>(0, until - nowMs())));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) *timedOut = true;
    if (n <= 0 || fds[1].revents) return false;
    return true;
  }
}

bool AssociationServer::handleCommand(T_ASC_Association* assoc, const std::shared_ptr<Association>& association,
                                      T_ASC_PresentationContextID presId, T_DIMSE_Message& msg,
                                      DcmDataset* commandSet) {
  // The data set that follows the command is read whatever the command, so the
  // next command starts on a clean stream.
  std::unique_ptr<DcmDataset> data;
  if (carriesDataSet(commandSet)) {
    DcmDataset* ds = nullptr;
    T_ASC_PresentationContextID dataPresId = 0;
    const OFCondition cond = DIMSE_receiveDataSetInMemory(assoc, DIMSE_NONBLOCKING, ctx_.pduSeconds(), &dataPresId,
                                                          &ds, nullptr, nullptr);
    data.reset(ds);
    if (cond.bad()) throw Error(QStringLiteral("data set not received: %1").arg(conditionText(cond)).toStdString());
  }

  if (msg.CommandField == DIMSE_C_ECHO_RQ) {
    T_DIMSE_Message rsp = echoResponse(msg);
    // The event is queued before the answer leaves, so it keeps its place behind
    // what the peer sent earlier; the answer does not wait for the handler.
    const int number = msg.msg.CEchoRQ.MessageID;
    Viewer* viewer = ctx_.viewer;
    auto call = std::make_shared<MainCall>();
    call->run = [viewer, number] { emit viewer->verifyReceived(number); };
    ctx_.calls.post(call);
    send(assoc, presId, rsp, nullptr);
    return false;
  }

  if (!isNormalisedRequest(msg.CommandField)) {
    if (answerUnserved(assoc, presId, msg))
      ctx_.trace(QStringLiteral("command 0x%1 answered as not served").arg(msg.CommandField, 4, 16, QLatin1Char('0')));
    return false;
  }
  answerOnMainThread(assoc, association, presId, msg, commandSet, std::move(data));
  return true;
}

void AssociationServer::answerOnMainThread(T_ASC_Association* assoc, const std::shared_ptr<Association>& association,
                                           T_ASC_PresentationContextID presId, T_DIMSE_Message& msg,
                                           DcmDataset* commandSet, std::unique_ptr<DcmDataset> data) {
  std::shared_ptr<Request> request = ViewerAccess::request(
      DcmtkAccess::copyOf(*commandSet), data ? DcmtkAccess::adopt(std::move(data)) : DataSet(), association.get());
  // The response is copied on the Viewer's thread, before the next handler can
  // change the stored object it may be.
  auto snapshot = std::make_shared<std::unique_ptr<DcmDataset>>();
  auto takeSnapshot = [snapshot](const Request& r) {
    if (auto response = r.responseDataSet()) {
      *snapshot = std::make_unique<DcmDataset>();
      DcmtkAccess::copyElements(*DcmtkAccess::item(*response), **snapshot);
    }
  };
  // A deferred answer: the handler returns and this worker waits for the call
  // below, made later on the Viewer's thread.
  auto answered = std::make_shared<MainThreadCalls::Wakeup>();
  std::weak_ptr<Request> weak = request;
  MainThreadCalls& calls = ctx_.calls;
  ViewerAccess::impl(*request).deferral = [&calls, weak, answered, takeSnapshot] {
    auto made = std::make_shared<bool>(false);  // Viewer's thread only
    return std::function<void(quint16)>([&calls, weak, answered, takeSnapshot, made](quint16 st) {
      if (*made) return;  // the worker may be reading the status already
      *made = true;
      const std::shared_ptr<Request> r = weak.lock();
      if (!r) return;  // the association ended meanwhile
      r->setStatus(st);
      takeSnapshot(*r);
      calls.give(*answered);
    });
  };
  Viewer* viewer = ctx_.viewer;
  auto call = std::make_shared<MainCall>();
  call->run = [viewer, request, association, takeSnapshot] {
    emit viewer->normalizeReceived(request.get());
    if (!ViewerAccess::impl(*request).deferred) takeSnapshot(*request);
  };
  if (!calls.callAndWait(call)) throw Error("server stopping");
  if (!call->threw && ViewerAccess::impl(*request).deferred && !calls.wait(*answered))
    throw Error("server stopping");

  quint16 status = status::ProcessingFailure;
  if (!call->threw && request->status()) status = *request->status();
  DcmDataset* out = call->threw || msg.CommandField == DIMSE_N_DELETE_RQ ? nullptr : snapshot->get();
  T_DIMSE_Message rsp = normalisedResponse(msg, *request, status, out);
  send(assoc, presId, rsp, out);
}

}  // namespace dicom
