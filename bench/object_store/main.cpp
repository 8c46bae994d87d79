// One peer creates a film session of K film boxes of 32 x 32 image boxes and
// releases the association; at once another modality prints a one-page job.
// Prints the second job's time from its connection to its N-ACTION answer, and
// the time one N-DELETE of a ten-box session takes. The printer is left out.
// Arguments: the K values to run (default 5 10 20 40).
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <vector>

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

// A film session with `boxes` film boxes of STANDARD\32,32; false when a step failed.
bool bigSession(testscu::Scu& scu, int boxes, QString* sessionUid) {
  const QString session = dicom::newUid();
  if (sessionUid) *sessionUid = session;
  if (scu.nCreate(service::sop::FilmSession, session, nullptr).status != 0) return false;
  const dicom::DataSet box = testprint::filmBoxRequest(QStringLiteral("STANDARD\\32,32"), session);
  for (int i = 0; i < boxes; ++i)
    if (scu.nCreate(service::sop::FilmBox, QString(), &box).status != 0) return false;
  return true;
}

// A one-page job on a new association; its time to the N-ACTION answer in ms, -1 on failure.
double onePageJob(quint16 port, const dicom::DataSet& image) {
  QElapsedTimer t;
  t.start();
  testscu::Scu scu;
  if (!scu.connect(port)) return -1;
  const QString session = dicom::newUid();
  if (scu.nCreate(service::sop::FilmSession, session, nullptr).status != 0) return -1;
  const dicom::DataSet boxData = testprint::filmBoxRequest(QStringLiteral("STANDARD\\1,1"), session);
  const testscu::Response box = scu.nCreate(service::sop::FilmBox, QString(), &boxData);
  if (box.status != 0 || !box.dataSet) return -1;
  const dicom::DataSetList cells = box.dataSet->attributes().item(0x2010, 0x0510).sequence();
  if (scu.nSet(service::sop::GrayscaleImageBox, cells.item(1).sopInstanceUid(), image).status != 0) return -1;
  if (scu.nAction(service::sop::FilmBox, box.affectedSopInstanceUid, 1).status != 0) return -1;
  const double ms = t.nsecsElapsed() / 1e6;
  scu.nDelete(service::sop::FilmSession, session);
  scu.release();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes
  std::vector<int> ks;
  for (int i = 1; i < argc; ++i) ks.push_back(std::atoi(argv[i]));
  if (ks.empty()) ks = {5, 10, 20, 40};

  testprint::RecordingPrintTarget printer;
  NoPage page;
  testprint::PrintServiceRig rig(QString(), printer, &page);
  rig.svc.MakePrinterdataset();
  dicom::Viewer viewer;
  int closed = 0;
  const quint16 port = testprint::listenQuietly(viewer, rig.svc, closed);
  if (port == 0) return 1;
  const dicom::DataSet image = testprint::grayImageBox(testprint::benchImage(64, 251));
  bool ok = true;

  std::printf("bench_object_store: a session of K film boxes of 32x32 image boxes released, then another "
              "modality's one-page job\n");
  for (const int k : ks) {
    double createMs = 0, jobMs = -1;
    testscu::runPeer([&] {
      testscu::Scu big;
      QElapsedTimer t;
      t.start();
      if (!big.connect(port) || !bigSession(big, k, nullptr)) {
        ok = false;
        return;
      }
      createMs = t.nsecsElapsed() / 1e6;
      big.release();
      jobMs = onePageJob(port, image);
    });
    if (jobMs < 0) ok = false;
    std::printf("  K=%-3d (%5d image boxes): created in %6.0f ms, the other job answered after %8.1f ms\n", k,
                k * 1024, createMs, jobMs);
    if (k == 20) std::printf("  goal: K=20 answered within 1 s: %s\n", jobMs >= 0 && jobMs < 1000 ? "met" : "not met");
  }

  // One N-DELETE of a ten-box session, while the store holds another such session.
  double deleteMs = -1;
  testscu::runPeer([&] {
    testscu::Scu keeper, scu;
    QString session;
    if (!keeper.connect(port) || !bigSession(keeper, 10, nullptr) || !scu.connect(port) ||
        !bigSession(scu, 10, &session)) {
      ok = false;
      return;
    }
    QElapsedTimer t;
    t.start();
    if (scu.nDelete(service::sop::FilmSession, session).status != 0) ok = false;
    deleteMs = t.nsecsElapsed() / 1e6;
    scu.release();
    keeper.release();
  });
  std::printf("  N-DELETE of a 10-box session beside another: %.1f ms\n", deleteMs);
  std::printf("  objects left in the store: %d\n", rig.svc.store().count());
  if (!ok) std::fprintf(stderr, "a request was not answered with success\n");
  return ok ? 0 : 1;
}
