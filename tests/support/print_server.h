#pragma once
// The DICOM server of a test bound to the request handlers, as the main window
// binds them: association request, normalised requests and association closed
// (counted, so a test can wait for a peer's close).
#include <QObject>

#include <cstdio>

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

// For the benchmarks: binds as above and listens on a free loopback port with
// the server's trace off. The port, or 0 with the reason on the error stream.
inline quint16 listenQuietly(dicom::Viewer& viewer, service::PrintService& svc, int& closed) {
  serve(viewer, svc, closed);
  if (!viewer.listen(0, QStringLiteral("127.0.0.1"))) {
    std::fprintf(stderr, "listen: %s\n", qPrintable(viewer.errorString()));
    return 0;
  }
  viewer.setNetworkLogging(false);
  return viewer.listeningPort();
}

}  // namespace testprint
