#pragma once
// The DICOM server of a test bound to the request handlers, as the main window
// binds them: association request, normalised requests and association closed
// (counted, so a test can wait for a peer's close).
#include <QObject>

#include "dicom/viewer.h"
#include "service/print_service.h"

namespace testprint {

inline void serve(dicom::Viewer& viewer, service::PrintService& svc, int& closed) {
  QObject::connect(&viewer, &dicom::Viewer::associationRequest,
                   [&svc](dicom::Association* a) { svc.Viewer_AssociationRequest2(a); });
  QObject::connect(&viewer, &dicom::Viewer::normalizeReceived,
                   [&svc](dicom::Request* r) { svc.Viewer_NormalizeReceived(r); });
  QObject::connect(&viewer, &dicom::Viewer::associationClosed, [&svc, &closed](dicom::Association* a) {
    svc.Viewer_AssociationClosed(a);
    ++closed;
  });
}

}  // namespace testprint
