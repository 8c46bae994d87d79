#pragma once
// The DIMSE responses the print server sends: C-ECHO, the normalised requests
// from what their handler set, and "unrecognized operation" for the requests
// it does not serve.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/dimse.h>

#include <QString>

#include "dicom/viewer.h"

namespace dicom {

// Sends a response; throws Error when the association can no longer carry it.
void send(T_ASC_Association* assoc, T_ASC_PresentationContextID presId, T_DIMSE_Message& rsp, DcmDataset* data);

T_DIMSE_Message echoResponse(const T_DIMSE_Message& echo);

// Answers a C-STORE, C-FIND, C-GET or C-MOVE with "unrecognized operation";
// false for anything else (a C-CANCEL or a response: nothing to answer).
bool answerUnserved(T_ASC_Association* assoc, T_ASC_PresentationContextID presId, const T_DIMSE_Message& msg);

// The response of a normalised request with this status and data set (null: none).
T_DIMSE_Message normalisedResponse(const T_DIMSE_Message& msg, const Request& request, quint16 status,
                                   DcmDataset* data);

bool isNormalisedRequest(T_DIMSE_Command c);
// Whether a data set follows the command.
bool carriesDataSet(const DcmDataset* commandSet);

// Trimmed text of a toolkit string field.
QString text(const char* s);

}  // namespace dicom
