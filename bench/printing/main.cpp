// Prints film boxes of 512 x 512 (and one of 2048 x 2048) 16-bit images to the built-in PDF printer and
// reports how long a page takes from the print call until it is handed to the
// printer, and how many pages a second it sustains.
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "dicom/image.h"
#include "platform/printing/qt_print_target.h"
#include "platform/system.h"
#include "service/film_printer.h"
#include "support/cups_pdf.h"
#include "support/print_objects.h"
#include "support/print_rig.h"

namespace {

// Passes everything to the Qt printer, timing the hand-over and removing each
// file once written so that 200 pages do not fill the disk.
class TimedTarget final : public platform::PrintTarget {
 public:
  explicit TimedTarget(platform::QtPrintTarget& t) : t_(t) {}
  QStringList printerNames() const override { return t_.printerNames(); }
  void selectPrinter(int index) override { t_.selectPrinter(index); }
  QString currentPrinterName() const override { return t_.currentPrinterName(); }
  void setCopies(int copies) override { t_.setCopies(copies); }
  void setOrientation(platform::PageOrientation o) override { t_.setOrientation(o); }
  platform::PrintableArea printableArea() override { return t_.printableArea(); }
  void drawPicture(const QImage& p, const QRectF& r) override { t_.drawPicture(p, r); }
  double textWidth(const QString& text) override { return t_.textWidth(text); }
  void drawText(double x, double y, const QString& text) override { t_.drawText(x, y, text); }
  void endPage() override {
    QElapsedTimer timer;
    timer.start();
    t_.endPage();
    endNs += timer.nsecsElapsed();
    bytes += QFile(t_.lastPdfFile()).size();
    QFile::remove(t_.lastPdfFile());
  }
  void abortPage() override { t_.abortPage(); }
  qint64 endNs = 0;
  qint64 bytes = 0;

 private:
  platform::QtPrintTarget& t_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  platform::keepPictureBuffersInHeap();  // as the program does
  QGuiApplication app(argc, argv);
  QTemporaryDir folder;
  testprint::ServiceRig rig(folder.path());
  const service::PrintCounters& counters = rig.counters;
  platform::QtPrintTarget qt(folder.filePath("pdf"));
  TimedTarget target(qt);
  const auto builtIn = static_cast<std::int16_t>(qt.printerNames().size() - 1);
  std::int16_t index = builtIn;
  testprint::PrintJob job(1);
  service::FilmPrinter printer(rig.env, job.store, target, index, rig.counters, rig.lut);
  printer.lerimagem();

  std::vector<dicom::DataSet> images;
  for (int i = 0; i < 64; ++i) images.push_back(testprint::ctImage(i));
  auto filmBox = [&](const QString& format, int cells) {
    const dicom::DataSet box = job.addFilmBox(format, "PORTRAIT");
    for (int n = 1; n <= cells; ++n) job.setImage(box, n, images[static_cast<size_t>(n - 1)]);
    return box;
  };
  const dicom::DataSet one = filmBox("STANDARD\\1,1", 1);
  const dicom::DataSet twenty = filmBox("STANDARD\\4,5", 20);
  const dicom::DataSet sixtyFour = filmBox("STANDARD\\8,8", 64);
  const dicom::DataSet large = job.addFilmBox("STANDARD\\1,1", "PORTRAIT");
  job.setImage(large, 1, testprint::ctImage(0, 2048));

  std::printf("bench_printing: 512x512 16-bit images (and one of 2048x2048), built-in PDF printer\n");
  bool ok = true;
  for (const auto& [name, box, goal] :
       {std::tuple{"STANDARD\\1,1", one, 0.0}, std::tuple{"STANDARD\\4,5", twenty, 25.0},
        std::tuple{"STANDARD\\8,8", sixtyFour, 75.0}, std::tuple{"1,1 2048x2048", large, 25.0}}) {
    std::vector<double> total, handOver;
    qint64 bytes = 0;
    for (int i = 0; i < 21; ++i) {
      target.endNs = 0;
      target.bytes = 0;
      QElapsedTimer timer;
      timer.start();
      printer.DoPrint(box.sopInstanceUid());
      if (i == 0) continue;  // warm-up
      total.push_back(timer.nsecsElapsed() / 1e6);
      handOver.push_back(target.endNs / 1e6);
      bytes = target.bytes;
    }
    std::printf("  %-14s print call to page handed over: median %.1f ms (min %.1f, max %.1f); of it ending the page %.1f ms; PDF %.0f kB\n",
                name, median(total), *std::min_element(total.begin(), total.end()),
                *std::max_element(total.begin(), total.end()), median(handOver), bytes / 1e3);
    if (goal > 0) {
      const bool met = median(total) < goal;
      ok = ok && met;
      std::printf("  %-14s goal under %.0f ms: %s\n", name, goal, met ? "met" : "MISSED");
    }
  }

  // Where a cell's time goes before the printer: taking the image box's image
  // on the main thread, building the image (its copy of the pixels and the
  // toolkit's own) and rendering it to 8-bit grey, as a page does.
  for (const auto& [name, ds] : {std::pair{"512x512", images[0]}, std::pair{"2048x2048", testprint::ctImage(1, 2048)}}) {
    dicom::DataSet imageBox;
    dicom::DataSetList items;
    items.add(ds);
    imageBox.attributes().add(0x2020, 0x0110, items);
    std::vector<double> take, build, render;
    for (int i = 0; i < 11; ++i) {
      QElapsedTimer timer;
      timer.start();
      const dicom::PageImage page = dicom::PageImage::take(imageBox.attributes().item(0x2020, 0x0110), 1);
      const double taken = timer.nsecsElapsed() / 1e6;
      dicom::Image image(page);
      const double built = timer.nsecsElapsed() / 1e6;
      const dicom::Picture picture = image.render();
      if (i == 0 || picture.image.isNull()) continue;
      take.push_back(taken);
      build.push_back(built - taken);
      render.push_back(timer.nsecsElapsed() / 1e6 - built);
    }
    std::printf("  one %-9s image: taking %.3f ms, building %.2f ms, rendering %.2f ms (medians)\n", name, median(take),
                median(build), median(render));
  }

  // The same page through the machine's cups-pdf queue, when there is one: the
  // time until CUPS has the job (cups-pdf converts it later, on its own).
  const int queue = static_cast<int>(qt.printerNames().indexOf(QStringLiteral("PDF")));
  if (queue >= 0 && queue < builtIn) {
    const QString title = QStringLiteral("lumivar-bench-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    qt.setDocumentName(title);
    index = static_cast<std::int16_t>(queue);
    std::vector<double> total;
    for (int i = 0; i < 10; ++i) {
      QElapsedTimer timer;
      timer.start();
      printer.DoPrint(twenty.sopInstanceUid());
      total.push_back(timer.nsecsElapsed() / 1e6);
    }
    index = builtIn;
    std::printf("  %-14s to the CUPS queue PDF, print call to job handed to CUPS: median %.1f ms (max %.1f)\n",
                "STANDARD\\4,5", median(total), *std::max_element(total.begin(), total.end()));
    for (const QString& f : testprint::waitForCupsPdf(title, 10, 120000)) QFile::remove(f);
  } else {
    std::printf("  no CUPS queue PDF: the queue is not measured\n");
  }

  // 200 film boxes of one film session, all showing the same 20 image boxes.
  {
    const dicom::DataSet first = twenty.clone();
    for (int i = 0; i < 200; ++i) {
      dicom::DataSet box = job.store.addNew();
      dicom::DataSet copy = first.clone();
      box.attributes().add(0x0008, 0x0016, "1.2.840.10008.5.1.1.2");
      for (const dicom::Attribute& a : copy.attributes().all()) box.attributes().add(a.group(), a.element(), a);
      box.setSopInstanceUid(dicom::newUid());
      job.session.childList().add(box);
    }
  }
  // The session also holds the boxes above; print only the 200.
  dicom::DataSetList boxes = job.session.childList();
  for (const dicom::DataSet& box : {one, twenty, sixtyFour, large}) boxes.remove(box.sopInstanceUid());
  const int before = counters.pages;
  QElapsedTimer timer;
  timer.start();
  printer.DoPrint(job.session.sopInstanceUid());
  const double seconds = timer.nsecsElapsed() / 1e9;
  const int pages = counters.pages - before;
  const double rate = pages / seconds;
  std::printf("  200 film boxes STANDARD\\4,5: %d pages in %.2f s, %.1f pages per second\n", pages, seconds, rate);
  const bool rateMet = pages == 200 && rate >= 5;
  std::printf("  sustained goal at least 5 pages per second: %s\n", rateMet ? "met" : "MISSED");
  if (!rig.logBox.text().isEmpty()) std::printf("  log: %s\n", qPrintable(rig.logBox.text()));
  return ok && rateMet ? 0 : 1;
}
