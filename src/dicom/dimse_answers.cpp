/*
 * Builds DIMSE responses by copying the identifying fields of a request into a zeroed message, and
 * sends them over the association. The file-local helpers run in a fixed order: emptyMessage, then
 * fill, then withInstance, because fill assigns the opts bits that withInstance adds to.
 * echoResponse and normalisedResponse only return a message, which the caller passes to send;
 * answerUnserved builds and sends in one call. No state is kept between calls, so what links an
 * answer to its request is the message ID copied from it.
 */
#include "dicom/dimse_answers.h"

#include <dcmtk/dcmdata/dctk.h>

#include <cstring>

#include "dicom/dcmtk_access.h"

namespace dicom {

namespace {

// A UID longer than the field is cut to fit, and strlcpy always leaves a terminating null within
// sizeof(DIC_UI).
void copyUid(DIC_UI& to, const QString& from) {
  const QByteArray b = from.toLatin1();
  OFStandard::strlcpy(to, b.constData(), sizeof(DIC_UI));
}

// Every response struct of the toolkit names these fields alike.
template <class Rsp>
void fill(Rsp& r, DIC_US messageId, const QString& sopClass, unsigned classOpt, DIC_US status,
          T_DIMSE_DataSetType dataType) {
  r.MessageIDBeingRespondedTo = messageId;
  copyUid(r.AffectedSOPClassUID, sopClass);
  // A plain assignment, which drops earlier bits: anything that adds an optional field must come
  // after this call. The bits tell the toolkit which optional fields to put in the command.
  r.opts = classOpt;
  r.DimseStatus = status;
  r.DataSetType = dataType;
}

template <class Rsp>
void withInstance(Rsp& r, const QString& sopInstance, unsigned instanceOpt) {
  copyUid(r.AffectedSOPInstanceUID, sopInstance);
  r.opts |= instanceOpt;
}

// Zeroing covers the whole union, so an optional field that nobody sets has its opts bit clear and
// stays out of the response.
T_DIMSE_Message emptyMessage() {
  T_DIMSE_Message m;
  std::memset(&m, 0, sizeof m);
  return m;
}

}  // namespace

// A null pointer gives an empty string; trimming drops the padding around UIDs, so they compare
// and copy cleanly.
QString text(const char* s) { return QString::fromLatin1(s ? s : "").trimmed(); }

void send(T_ASC_Association* assoc, T_ASC_PresentationContextID presId, T_DIMSE_Message& rsp, DcmDataset* data) {
  const OFCondition cond = DIMSE_sendMessageUsingMemoryData(assoc, presId, &rsp, nullptr, data, nullptr, nullptr);
  if (cond.bad()) throw Error(QStringLiteral("response not sent: %1").arg(conditionText(cond)).toStdString());
}

T_DIMSE_Message echoResponse(const T_DIMSE_Message& echo) {
  T_DIMSE_Message rsp = emptyMessage();
  rsp.CommandField = DIMSE_C_ECHO_RSP;
  fill(rsp.msg.CEchoRSP, echo.msg.CEchoRQ.MessageID, text(echo.msg.CEchoRQ.AffectedSOPClassUID),
       O_ECHO_AFFECTEDSOPCLASSUID, STATUS_Success, DIMSE_DATASET_NULL);
  return rsp;
}

// True means the response went out; a failed send leaves as the Error thrown by send.
bool answerUnserved(T_ASC_Association* assoc, T_ASC_PresentationContextID presId, const T_DIMSE_Message& msg) {
  T_DIMSE_Message rsp = emptyMessage();
  const DIC_US st = status::UnrecognizedOperation;
  const auto& m = msg.msg;
  switch (msg.CommandField) {
    case DIMSE_C_STORE_RQ:
      rsp.CommandField = DIMSE_C_STORE_RSP;
      fill(rsp.msg.CStoreRSP, m.CStoreRQ.MessageID, text(m.CStoreRQ.AffectedSOPClassUID), O_STORE_AFFECTEDSOPCLASSUID,
           st, DIMSE_DATASET_NULL);
      withInstance(rsp.msg.CStoreRSP, text(m.CStoreRQ.AffectedSOPInstanceUID), O_STORE_AFFECTEDSOPINSTANCEUID);
      break;
    case DIMSE_C_FIND_RQ:
      rsp.CommandField = DIMSE_C_FIND_RSP;
      fill(rsp.msg.CFindRSP, m.CFindRQ.MessageID, text(m.CFindRQ.AffectedSOPClassUID), O_FIND_AFFECTEDSOPCLASSUID, st,
           DIMSE_DATASET_NULL);
      break;
    case DIMSE_C_GET_RQ:
      rsp.CommandField = DIMSE_C_GET_RSP;
      // The sub-operation counts of C-GET and C-MOVE responses are left out, as their opts bits
      // stay clear.
      fill(rsp.msg.CGetRSP, m.CGetRQ.MessageID, text(m.CGetRQ.AffectedSOPClassUID), O_GET_AFFECTEDSOPCLASSUID, st,
           DIMSE_DATASET_NULL);
      break;
    case DIMSE_C_MOVE_RQ:
      rsp.CommandField = DIMSE_C_MOVE_RSP;
      fill(rsp.msg.CMoveRSP, m.CMoveRQ.MessageID, text(m.CMoveRQ.AffectedSOPClassUID), O_MOVE_AFFECTEDSOPCLASSUID, st,
           DIMSE_DATASET_NULL);
      break;
    default:
      // Returns before send, so the still empty message never reaches the peer.
      return false;
  }
  send(assoc, presId, rsp, nullptr);
  return true;
}

// Pass the same data to send afterwards: the message only records whether a data set follows, not
// the set itself. A command that isNormalisedRequest rejects gives back a zeroed message.
T_DIMSE_Message normalisedResponse(const T_DIMSE_Message& msg, const Request& request, quint16 status,
                                   DcmDataset* data) {
  T_DIMSE_Message rsp = emptyMessage();
  const T_DIMSE_DataSetType dataType = data ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
  // N-GET, N-SET, N-ACTION and N-DELETE name their target in the Requested UIDs, which the
  // response returns as Affected ones; N-CREATE and N-EVENT-REPORT already use Affected UIDs.
  const QString requestedClass = request.requestedSopClassUid();
  const QString requestedInstance = request.requestedSopInstanceUid();
  const auto& m = msg.msg;
  switch (msg.CommandField) {
    case DIMSE_N_GET_RQ:
      rsp.CommandField = DIMSE_N_GET_RSP;
      fill(rsp.msg.NGetRSP, m.NGetRQ.MessageID, requestedClass, O_NGET_AFFECTEDSOPCLASSUID, status, dataType);
      withInstance(rsp.msg.NGetRSP, requestedInstance, O_NGET_AFFECTEDSOPINSTANCEUID);
      break;
    case DIMSE_N_SET_RQ:
      rsp.CommandField = DIMSE_N_SET_RSP;
      fill(rsp.msg.NSetRSP, m.NSetRQ.MessageID, requestedClass, O_NSET_AFFECTEDSOPCLASSUID, status, dataType);
      withInstance(rsp.msg.NSetRSP, requestedInstance, O_NSET_AFFECTEDSOPINSTANCEUID);
      break;
    case DIMSE_N_ACTION_RQ:
      rsp.CommandField = DIMSE_N_ACTION_RSP;
      fill(rsp.msg.NActionRSP, m.NActionRQ.MessageID, requestedClass, O_NACTION_AFFECTEDSOPCLASSUID, status, dataType);
      withInstance(rsp.msg.NActionRSP, requestedInstance, O_NACTION_AFFECTEDSOPINSTANCEUID);
      rsp.msg.NActionRSP.ActionTypeID = m.NActionRQ.ActionTypeID;
      // Without this bit the action type would be set in the struct but not sent.
      rsp.msg.NActionRSP.opts |= O_NACTION_ACTIONTYPEID;
      break;
    case DIMSE_N_CREATE_RQ: {
      rsp.CommandField = DIMSE_N_CREATE_RSP;
      fill(rsp.msg.NCreateRSP, m.NCreateRQ.MessageID, request.affectedSopClassUid(), O_NCREATE_AFFECTEDSOPCLASSUID,
           status, dataType);
      // The instance the server made when the peer left the UID to it.
      QString instance = request.affectedSopInstanceUid();
      // The peer's own UID wins. If it sent none and data holds 1.2.3, the response names 1.2.3;
      // with neither, the field is omitted rather than sent empty.
      if (instance.isEmpty() && data) {
        OFString uid;
        data->findAndGetOFString(DCM_SOPInstanceUID, uid);
        instance = QString::fromLatin1(uid.c_str()).trimmed();
      }
      if (!instance.isEmpty()) withInstance(rsp.msg.NCreateRSP, instance, O_NCREATE_AFFECTEDSOPINSTANCEUID);
      break;
    }
    case DIMSE_N_DELETE_RQ:
      rsp.CommandField = DIMSE_N_DELETE_RSP;
      // An N-DELETE response carries no data set.
      fill(rsp.msg.NDeleteRSP, m.NDeleteRQ.MessageID, requestedClass, O_NDELETE_AFFECTEDSOPCLASSUID, status,
           DIMSE_DATASET_NULL);
      withInstance(rsp.msg.NDeleteRSP, requestedInstance, O_NDELETE_AFFECTEDSOPINSTANCEUID);
      break;
    case DIMSE_N_EVENT_REPORT_RQ:
      rsp.CommandField = DIMSE_N_EVENT_REPORT_RSP;
      fill(rsp.msg.NEventReportRSP, m.NEventReportRQ.MessageID, request.affectedSopClassUid(),
           O_NEVENTREPORT_AFFECTEDSOPCLASSUID, status, dataType);
      withInstance(rsp.msg.NEventReportRSP, request.affectedSopInstanceUid(), O_NEVENTREPORT_AFFECTEDSOPINSTANCEUID);
      rsp.msg.NEventReportRSP.EventTypeID = m.NEventReportRQ.EventTypeID;
      rsp.msg.NEventReportRSP.opts |= O_NEVENTREPORT_EVENTTYPEID;
      break;
    default:
      break;
  }
  return rsp;
}

bool isNormalisedRequest(T_DIMSE_Command c) {
  return c == DIMSE_N_GET_RQ || c == DIMSE_N_SET_RQ || c == DIMSE_N_ACTION_RQ || c == DIMSE_N_CREATE_RQ ||
         c == DIMSE_N_DELETE_RQ || c == DIMSE_N_EVENT_REPORT_RQ;
}

bool carriesDataSet(const DcmDataset* commandSet) {
  Uint16 type = DIMSE_DATASET_NULL;
  // Without a command set there is nothing to follow it. The cast below is for a toolkit lookup
  // that is not const.
  if (!commandSet) return false;
  const_cast<DcmDataset*>(commandSet)->findAndGetUint16(DCM_CommandDataSetType, type);
  return type != DIMSE_DATASET_NULL;
}

}  // namespace dicom
