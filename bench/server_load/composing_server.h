#pragma once
// The print service as the program runs it, for the benchmarks of this folder:
// the built-in PDF printer chosen, pages composed on the composer pool beside
// the requests, and the DICOM server listening on 127.0.0.1.
#include <QDir>
#include <QTemporaryDir>

#include "dicom/viewer.h"
#include "platform/printing/page_job_target.h"
#include "platform/printing/qt_print_target.h"
#include "service/page_composer.h"
#include "support/print_server.h"
#include "support/print_service_rig.h"

namespace benchserver {

struct ComposingServer {
  QTemporaryDir folder;
  platform::QtPrintTarget printer{QDir(folder.path()).filePath(QStringLiteral("pdf"))};
  testprint::PrintServiceRig rig{folder.path(), printer};
  platform::QtPageJobTargets pages{QDir(folder.path()).filePath(QStringLiteral("pdf"))};
  dicom::Viewer viewer;
  int closed = 0;
  quint16 port = 0;  // 0 when the server could not listen (the reason is on stderr)

  // Every requestor here calls from 127.0.0.1, which holds a quarter of the
  // slots: `maxAssociations` leaves room for all of them.
  explicit ComposingServer(int maxAssociations) {
    rig.printerIndex = builtInPrinter();
    rig.filmPrinter.lerimagem();
    rig.svc.MakePrinterdataset();
    rig.filmPrinter.setPageJobTargets([this] { return pages.make(); }, service::PageComposer::defaultThreads());
    dicom::ServerLimits limits;
    limits.maxAssociations = maxAssociations;
    viewer.setLimits(limits);
    port = testprint::listenQuietly(viewer, rig.svc, closed);
  }

  std::int16_t builtInPrinter() const { return static_cast<std::int16_t>(printer.printerNames().size() - 1); }
};

}  // namespace benchserver
