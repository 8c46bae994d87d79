// The print server under load, in one process: the DICOM server, the request
// handlers and the film printer on the built-in PDF printer, driven over
// loopback by the test requestor. Prints figures and the goals they are held to.
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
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
#include "support/cups_pdf.h"
#include "support/cups_queue_lock.h"
#include "support/print_service_rig.h"
#include "test_scu.h"

namespace {

struct Film {
  const char* format;
  int cells;
};

// One film session with one film box of `format`, every cell the same image.
// The N-ACTION's round trip in ms, or -1 when a step failed.
double failed(const char* film, const char* step, quint16 status) {
  std::fprintf(stderr, "%s: %s answered 0x%04x\n", film, step, status);
  return -1;
}

double printFilm(testscu::Scu& scu, const Film& film, const dicom::DataSet& imageBox) {
  const QString session = dicom::newUid();
  dicom::DataSet copies;
  copies.attributes().add(0x2000, 0x0010, "1");
  if (const quint16 st = scu.nCreate(service::sop::FilmSession, session, &copies).status)
    return failed(film.format, "film session N-CREATE", st);
  const dicom::DataSet boxData = testprint::filmBoxRequest(QString::fromLatin1(film.format), session);
  const testscu::Response box = scu.nCreate(service::sop::FilmBox, QString(), &boxData);
  if (box.status != 0 || !box.dataSet) return failed(film.format, "film box N-CREATE", box.status);
  const dicom::DataSetList cells = box.dataSet->attributes().item(0x2010, 0x0510).sequence();
  for (int i = 1; i <= cells.count(); ++i)
    if (const quint16 st = scu.nSet(service::sop::GrayscaleImageBox, cells.item(i).sopInstanceUid(), imageBox).status)
      return failed(film.format, "image box N-SET", st);
  QElapsedTimer t;
  t.start();
  if (const quint16 st = scu.nAction(service::sop::FilmBox, box.affectedSopInstanceUid, 1).status)
    return failed(film.format, "N-ACTION", st);
  const double ms = t.nsecsElapsed() / 1e6;
  if (const quint16 st = scu.nDelete(service::sop::FilmSession, session).status)
    return failed(film.format, "N-DELETE", st);
  return ms;
}

// The share `q` of the sorted values lies at or below it.
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

const char* verdict(bool met) { return met ? "met" : "not met"; }

// CPU time of the calling thread.
double threadCpuMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  platform::keepPictureBuffersInHeap();  // as the program does
  QGuiApplication app(argc, argv);
  benchserver::ComposingServer server(256);
  if (server.port == 0) return 1;
  const quint16 port = server.port;
  platform::QtPrintTarget& printer = server.printer;
  testprint::PrintServiceRig& rig = server.rig;
  // The pictures bench_printing draws, so the two paths are compared on the same pages.
  const dicom::DataSet image512 = testprint::grayImageBox(testprint::ctImage(0, 512));
  const dicom::DataSet image2048 = testprint::grayImageBox(testprint::ctImage(0, 2048));
  std::atomic<bool> ok{true};

  std::printf("bench_server_load: 512x512 and 2048x2048 16-bit images, built-in PDF printer, %d page composers\n",
              service::PageComposer::defaultThreads());

  // Twenty associations of one STANDARD\2,3 job each: one after another, then
  // all at once; then sixty at once.
  constexpr int kWave = 20, kBigWave = 60;
  const Film wave{"STANDARD\\2,3", 6};
  // Each requestor sends its own copy: encoding a data set is not safe from
  // two threads at once.
  std::vector<dicom::DataSet> waveImages;
  for (int i = 0; i < kBigWave; ++i) waveImages.push_back(image512.clone());
  auto oneJob = [&](int i) {
    testscu::Scu scu;
    if (!scu.connect(port)) {
      std::fprintf(stderr, "association refused: %s\n", qPrintable(scu.error()));
      ok = false;
    } else if (printFilm(scu, wave, waveImages[static_cast<size_t>(i)]) < 0) {
      ok = false;
    }
    scu.release();
  };
  double sequentialMs = 0;
  testscu::runPeer([&] {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kWave; ++i) oneJob(i);
    sequentialMs = t.nsecsElapsed() / 1e6;
  });
  // A wave of `n` at once: its time, and the share of it the main thread was busy.
  auto atOnce = [&](int n, double* mainBusy) {
    double ms = 0;
    const double cpu0 = threadCpuMs();
    testscu::runPeer([&] {
      QElapsedTimer t;
      t.start();
      std::vector<std::thread> peers;
      for (int i = 0; i < n; ++i) peers.emplace_back(oneJob, i);
      for (std::thread& p : peers) p.join();
      ms = t.nsecsElapsed() / 1e6;
    });
    *mainBusy = (threadCpuMs() - cpu0) / std::max(ms, 1.0);
    return ms;
  };
  double mainBusy = 0, bigMainBusy = 0;
  const double concurrentMs = atOnce(kWave, &mainBusy);
  const double bigMs = atOnce(kBigWave, &bigMainBusy);
  std::printf("  %d STANDARD\\2,3 associations: one after another %.0f ms, all at once %.0f ms (%.1fx)\n", kWave,
              sequentialMs, concurrentMs, sequentialMs / std::max(concurrentMs, 1.0));
  std::printf("  goal: all at once at least 3x faster: %s\n", verdict(sequentialMs >= 3 * concurrentMs));
  std::printf("  main thread busy during the %d at once: %.0f %% (goal under 50 %%: %s)\n", kWave, 100 * mainBusy,
              verdict(mainBusy < 0.5));
  const double perJob = concurrentMs / kWave, bigPerJob = bigMs / kBigWave;
  std::printf("  %d at once: %.0f ms, %.2f ms a job against %.2f ms at %d, main thread busy %.0f %% "
              "(goal no more a job: %s)\n",
              kBigWave, bigMs, bigPerJob, perJob, kWave, 100 * bigMainBusy, verdict(bigPerJob <= perJob));

  // N-ACTION to page handed over, per film shape.
  struct Shape {
    Film film;
    const dicom::DataSet* image;
    const char* name;
    double goalMs;
  };
  const Shape shapes[] = {{{"STANDARD\\1,1", 1}, &image512, "STANDARD\\1,1 of 512x512", 0},
                          {{"STANDARD\\4,5", 20}, &image512, "STANDARD\\4,5 of 512x512", 25},
                          {{"STANDARD\\8,8", 64}, &image512, "STANDARD\\8,8 of 512x512", 75},
                          {{"STANDARD\\1,1", 1}, &image2048, "STANDARD\\1,1 of 2048x2048", 25}};
  for (const Shape& s : shapes) {
    std::vector<double> ms;
    testscu::runPeer([&] {
      testscu::Scu scu;
      if (!scu.connect(port)) {
        ok = false;
        return;
      }
      for (int i = 0; i < 7; ++i) {
        const double m = printFilm(scu, s.film, *s.image);
        if (m < 0) ok = false;
        else ms.push_back(m);
      }
      scu.release();
    });
    std::printf("  %-28s N-ACTION to page: median %.1f ms", s.name, median(ms));
    if (s.goalMs > 0) std::printf("  (goal under %.0f ms: %s)", s.goalMs, verdict(median(ms) < s.goalMs));
    std::printf("\n");
  }

  // The round trips of `probe` on one association, one every 2 ms, while another
  // (calling as `callingAe`) prints `count` films; their N-ACTIONs into `actionMs`.
  auto whilePrinting = [&](const Film& film, int count, const char* callingAe, auto probe,
                           std::vector<double>* actionMs) {
    std::vector<double> probeMs;
    testscu::runPeer([&] {
      testscu::Scu prober;
      if (!prober.connect(port)) {
        ok = false;
        return;
      }
      std::atomic<bool> printing{true};
      std::thread printerPeer([&] {
        testscu::Scu scu;
        if (!scu.connect(port, callingAe)) ok = false;
        for (int i = 0; i < count && ok; ++i) {
          const double m = printFilm(scu, film, image512);
          if (m < 0) ok = false;
          else if (actionMs) actionMs->push_back(m);
        }
        scu.release();
        printing = false;
      });
      while (printing) {
        QElapsedTimer t;
        t.start();
        if (probe(prober) != 0) ok = false;
        probeMs.push_back(t.nsecsElapsed() / 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      printerPeer.join();
      prober.release();
    });
    return probeMs;
  };

  // C-ECHO on one association while another prints STANDARD\8,8 pages.
  const std::vector<double> echoMs = whilePrinting({"STANDARD\\8,8", 64}, 5, "TESTSCU",
                                                   [](testscu::Scu& scu) { return scu.echo(); }, nullptr);
  const double worstEcho = echoMs.empty() ? 0 : *std::max_element(echoMs.begin(), echoMs.end());
  std::printf("  C-ECHO while STANDARD\\8,8 pages are composed: %zu echoes, median %.2f ms, worst %.2f ms\n",
              echoMs.size(), median(echoMs), worstEcho);
  std::printf("  goal: C-ECHO under 5 ms: %s\n", verdict(worstEcho < 5));

  // N-GET of the printer on one association while another prints STANDARD\4,5
  // pages on the machine's CUPS queue "PDF" (scripts/cups.sh makes it).
  {
    testsupport::CupsQueueLock steady(testsupport::CupsQueueLock::Steady);
    const auto queue = static_cast<std::int16_t>(printer.printerNames().indexOf(QStringLiteral("PDF")));
    if (queue < 0) {
      std::printf("  N-GET while STANDARD\\4,5 pages go to CUPS: no CUPS queue named PDF, not measured\n");
    } else {
      rig.printerIndex = queue;
      const QDateTime began = QDateTime::currentDateTime().addSecs(-1);
      std::vector<double> actionMs;
      // A calling AE title of its own: its pages' files are told apart by it.
      const std::vector<double> getMs = whilePrinting(
          {"STANDARD\\4,5", 20}, 10, "BENCH_CUPS_LOAD",
          [](testscu::Scu& scu) { return scu.nGet(service::sop::Printer, service::sop::PrinterInstance).status; },
          &actionMs);
      rig.printerIndex = server.builtInPrinter();
      const double p95 = quantile(getMs, 0.95);
      std::printf("  N-GET while STANDARD\\4,5 pages go to the CUPS queue PDF: %zu N-GETs, median %.2f ms, p95 %.2f ms, "
                  "worst %.2f ms; N-ACTION median %.1f ms\n",
                  getMs.size(), median(getMs), p95, getMs.empty() ? 0 : *std::max_element(getMs.begin(), getMs.end()),
                  median(actionMs));
      std::printf("  goal: N-GET p95 under 5 ms while pages go to CUPS: %s\n", verdict(!getMs.empty() && p95 < 5));
      // The files cups-pdf made of these pages, once written, are not kept.
      const QString mine = QStringLiteral("Lumivar-BENCH_CUPS_LOAD-*.pdf");
      const QDeadlineTimer deadline(60000);
      QStringList made;
      do {
        made.clear();
        for (const QDir& out : testprint::cupsPdfFolders())
          for (const QFileInfo& f : out.entryInfoList({mine}, QDir::Files))
            if (f.lastModified() >= began) made << f.filePath();
        if (made.size() >= static_cast<int>(actionMs.size())) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      } while (!deadline.hasExpired());
      for (const QString& f : made) QFile::remove(f);
    }
  }
  if (!ok) std::fprintf(stderr, "a request was not answered with success\n");
  return ok ? 0 : 1;
}
