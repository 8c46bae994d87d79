// Figures of the DICOM server with the print service's handlers behind it, over
// loopback: C-ECHO round trips, whole print jobs (film session, film box of six
// 512 x 512 16-bit images, six N-SETs, N-ACTION, N-DELETE) and the data rate of
// the image N-SETs. The printer is left out: it is measured on its own.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include "support/print_objects.h"
#include "support/print_server.h"
#include "support/print_service_rig.h"
#include "support/recording_print_target.h"
#include "test_scu.h"

namespace {

class NoPage final : public service::FilmBoxPrinter {
 public:
  std::int32_t DoPrint(const QString&) override { return 0; }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testprint::RecordingPrintTarget printer;
  NoPage page;
  testprint::PrintServiceRig rig(QString(), printer, &page);
  service::PrintService& svc = rig.svc;
  svc.MakePrinterdataset();

  dicom::Viewer viewer;
  int closed = 0;
  const quint16 port = testprint::listenQuietly(viewer, svc, closed);
  if (port == 0) return 1;

  constexpr int kEchoes = 2000;
  constexpr int kJobs = 40;
  bool ok = true;
  double echoMs = 0, jobMs = 0, setMs = 0;
  testscu::runPeer([&] {
    testscu::Scu scu;
    if (!scu.connect(port)) {
      ok = false;
      return;
    }
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kEchoes; ++i) ok = ok && scu.echo(static_cast<quint16>(i + 1)) == 0;
    echoMs = t.nsecsElapsed() / 1e6;

    const dicom::DataSet image = testprint::grayImageBox(testprint::benchImage(512, 251));
    qint64 setNs = 0;
    t.restart();
    for (int job = 0; job < kJobs && ok; ++job) {
      const QString session = dicom::newUid();
      dicom::DataSet copies;
      copies.attributes().add(0x2000, 0x0010, "1");
      ok = scu.nCreate(service::sop::FilmSession, session, &copies).status == 0;
      dicom::DataSet boxData;
      boxData.attributes().add(0x2010, 0x0010, "STANDARD\\2,3");
      dicom::DataSetList refs;
      dicom::DataSet ref = refs.addNew();
      ref.attributes().add(0x0008, 0x1150, service::sop::FilmSession);
      ref.attributes().add(0x0008, 0x1155, session);
      boxData.attributes().add(0x2010, 0x0500, refs);
      const testscu::Response box = scu.nCreate(service::sop::FilmBox, QString(), &boxData);
      ok = ok && box.status == 0 && box.dataSet;
      if (!ok) break;
      const dicom::DataSetList cells = box.dataSet->attributes().item(0x2010, 0x0510).sequence();
      QElapsedTimer s;
      s.start();
      for (int i = 1; i <= cells.count(); ++i)
        ok = ok && scu.nSet(service::sop::GrayscaleImageBox, cells.item(i).sopInstanceUid(), image).status == 0;
      setNs += s.nsecsElapsed();
      ok = ok && scu.nAction(service::sop::FilmBox, box.affectedSopInstanceUid, 1).status == 0;
      ok = ok && scu.nDelete(service::sop::FilmSession, session).status == 0;
    }
    jobMs = t.nsecsElapsed() / 1e6;
    setMs = setNs / 1e6;
    scu.release();
  });
  const double imageMib = 512.0 * 512 * 2 / (1024 * 1024);
  std::printf("C-ECHO round trip: %.3f ms (%d in %.0f ms)\n", echoMs / kEchoes, kEchoes, echoMs);
  std::printf("print job of 6 images: %.2f ms (%d in %.0f ms)\n", jobMs / kJobs, kJobs, jobMs);
  std::printf("image N-SET: %.2f ms each, %.1f MiB/s\n", setMs / (kJobs * 6), imageMib * kJobs * 6 / (setMs / 1000));
  std::printf("objects left in the store: %d\n", svc.store().count());
  if (!ok) std::fprintf(stderr, "a job was not answered with success\n");
  return ok ? 0 : 1;
}
