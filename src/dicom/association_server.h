#pragma once
// One connection from its hand-over to the toolkit to its end, on a thread of
// its own: the association request under the handshake deadline, the
// application context, the request event, then every command until release,
// abort, the idle deadline or stop; the closed event last, once its slot is free.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include <QString>

#include <memory>

#include "dicom/admission.h"
#include "dicom/server_context.h"

namespace dicom {

class AssociationServer {
 public:
  AssociationServer(ServerContext& ctx, Admission& admission) : ctx_(ctx), admission_(admission) {}

  // Serves `fd` to its end; `refuse` reads its request only to refuse it.
  void serveConnection(int fd, const QString& address, bool refuse);

 private:
  // Serves one association to its end; returns its closed event (null when it
  // was refused before its request event).
  std::shared_ptr<MainCall> serve(T_ASC_Association* assoc, int fd, const std::shared_ptr<ReadDeadlines>& deadlines);
  // Answers one command; true for a print request (not a C-ECHO or a command
  // this server does not serve).
  bool handleCommand(T_ASC_Association* assoc, const std::shared_ptr<Association>& association,
                     T_ASC_PresentationContextID presId, T_DIMSE_Message& msg, DcmDataset* commandSet);
  // Raises the normalised request's event and waits for its answer, at once
  // or kept for later; throws Error when the server stops first.
  void answerOnMainThread(T_ASC_Association* assoc, const std::shared_ptr<Association>& association,
                          T_ASC_PresentationContextID presId, T_DIMSE_Message& msg, DcmDataset* commandSet,
                          std::unique_ptr<DcmDataset> data);
  // Until the socket has data, the time is up (false, timedOut set) or the
  // server stops (false).
  bool waitReadable(int fd, int timeoutMs, bool* timedOut) const;

  ServerContext& ctx_;
  Admission& admission_;
};

}  // namespace dicom
