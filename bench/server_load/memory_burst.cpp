// Resident memory of the print server before a burst of large films and after
// it has been idle for 30 s: sixteen associations at once, each printing one
// STANDARD\8,8 film of 512x512 16-bit images on the built-in PDF printer.
// Prints figures and the goal they are held to.
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "composing_server.h"
#include "dicom/viewer.h"
#include "platform/printing/page_job_target.h"
#include "platform/printing/qt_print_target.h"
#include "platform/system.h"
#include "service/page_composer.h"
#include "service/print_objects.h"
#include "support/print_objects.h"
#include "support/print_server.h"
#include "support/print_service_rig.h"
#include "test_scu.h"

namespace {

bool printFilm(testscu::Scu& scu, const dicom::DataSet& image) {
  const QString session = dicom::newUid();
  if (scu.nCreate(service::sop::FilmSession, session, nullptr).status != 0) return false;
  const dicom::DataSet boxData = testprint::filmBoxRequest(QStringLiteral("STANDARD\\8,8"), session);
  const testscu::Response box = scu.nCreate(service::sop::FilmBox, QString(), &boxData);
  if (box.status != 0 || !box.dataSet) return false;
  const dicom::DataSetList cells = box.dataSet->attributes().item(0x2010, 0x0510).sequence();
  for (int i = 1; i <= cells.count(); ++i)
    if (scu.nSet(service::sop::GrayscaleImageBox, cells.item(i).sopInstanceUid(), image).status != 0) return false;
  if (scu.nAction(service::sop::FilmBox, box.affectedSopInstanceUid, 1).status != 0) return false;
  return scu.nDelete(service::sop::FilmSession, session).status == 0;
}

double residentMib() {
  return static_cast<double>(platform::residentBytesOfProcess(QCoreApplication::applicationPid())) / (1024.0 * 1024.0);
}

// Serves the server's events for `ms`.
void idle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  platform::keepPictureBuffersInHeap();  // as the program does
  QGuiApplication app(argc, argv);
  benchserver::ComposingServer server(128);
  if (server.port == 0) return 1;
  const quint16 port = server.port;
  constexpr int kFilms = 16;
  const dicom::DataSet image = testprint::grayImageBox(testprint::ctImage(0, 512));
  std::vector<dicom::DataSet> images;  // one per requestor: encoding is not shared between threads
  for (int i = 0; i < kFilms; ++i) images.push_back(image.clone());
  std::atomic<bool> ok{true};
  auto film = [&](int i) {
    testscu::Scu scu;
    if (!scu.connect(port) || !printFilm(scu, images[static_cast<size_t>(i)])) ok = false;
    scu.release();
  };

  std::printf("bench_memory_burst: %d STANDARD\\8,8 films of 512x512 16-bit images at once, built-in PDF printer\n",
              kFilms);
  // The server as it stands after its first film.
  testscu::runPeer([&] { film(0); });
  idle(2000);
  const double before = residentMib();
  QElapsedTimer t;
  t.start();
  testscu::runPeer([&] {
    std::vector<std::thread> peers;
    for (int i = 0; i < kFilms; ++i) peers.emplace_back(film, i);
    for (std::thread& p : peers) p.join();
  });
  const double burstMs = t.nsecsElapsed() / 1e6;
  const double afterBurst = residentMib();
  idle(30000);
  const double idleAfter = residentMib();
  std::printf("  resident before the burst %.0f MiB, right after it %.0f MiB (burst %.0f ms), after 30 s idle %.0f MiB"
              " (%.2fx)\n",
              before, afterBurst, burstMs, idleAfter, idleAfter / before);
  std::printf("  goal: after 30 s idle within 1.5x of before: %s\n", idleAfter <= 1.5 * before ? "met" : "not met");
  if (!ok) std::fprintf(stderr, "a request was not answered with success\n");
  return ok ? 0 : 1;
}
