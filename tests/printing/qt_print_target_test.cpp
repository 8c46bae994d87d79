#include "support/peer_required.h"
#include "platform/printing/page_job_target.h"
#include "platform/printing/qt_print_target.h"

#include <gtest/gtest.h>

#include <QDir>
#include <array>
#include <string>
#include <vector>
#include <QFile>
#include <QPrinterInfo>
#include <QUuid>
#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cups/cups.h>

#include "service/film_printer.h"
#include "support/cups_pdf.h"
#include "support/cups_queue_lock.h"
#include "support/own_cups_queue.h"
#include "support/pdf_pages.h"
#include "support/print_objects.h"
#include "support/print_rig.h"
#include "support/tempdir.h"

namespace {

int greyAt(const QImage& page, QPoint p) { return qGray(page.pixel(p)); }

QImage black(int w, int h) {
  QImage i(w, h, QImage::Format_Grayscale8);
  i.fill(0);
  return i;
}

TEST(QtPrintTarget, PrinterListIsTheQueuesThenTheBuiltInPrinter) {
  testsupport::CupsQueueLock steady(testsupport::CupsQueueLock::Steady);
  TempProgramFolder folder;
  platform::QtPrintTarget target(folder.file("pdf"));
  QStringList expected = QPrinterInfo::availablePrinterNames();
  expected << "Lumivar PDF";
  EXPECT_EQ(target.printerNames(), expected);
  EXPECT_THROW(target.selectPrinter(static_cast<int>(expected.size())), std::runtime_error);
  EXPECT_THROW(target.selectPrinter(-1), std::runtime_error);
  target.selectPrinter(static_cast<int>(expected.size()) - 1);
  EXPECT_EQ(target.currentPrinterName(), "Lumivar PDF");
}

TEST(QtPrintTarget, BuiltInPrinterWritesCopiesAndOrientation) {
  TempProgramFolder folder;
  platform::QtPrintTarget target(folder.file("pdf"));
  target.selectPrinter(static_cast<int>(target.printerNames().size()) - 1);

  target.setOrientation(platform::PageOrientation::Portrait);
  const platform::PrintableArea portrait = target.printableArea();
  EXPECT_EQ(portrait.left, 0);
  EXPECT_EQ(portrait.top, 0);
  EXPECT_LT(portrait.width, portrait.height);
  EXPECT_NEAR(portrait.width, target.printableRectOnPaper().width() * 20, 1);

  target.setOrientation(platform::PageOrientation::Landscape);
  target.setCopies(2);
  const platform::PrintableArea landscape = target.printableArea();
  EXPECT_GT(landscape.width, landscape.height);
  target.drawPicture(black(4, 4), QRectF(1000, 1000, 2000, 2000));
  target.endPage();
  const QString pdf = target.lastPdfFile();
  ASSERT_TRUE(QFile::exists(pdf)) << pdf.toStdString();
  EXPECT_TRUE(pdf.startsWith(folder.file("pdf")));
  EXPECT_EQ(testprint::pdfPageCount(pdf), 2);
  const QSizeF size = testprint::pdfPageSizePoints(pdf);
  EXPECT_GT(size.width(), size.height());

  // Each page is a file of its own; an aborted page writes nothing.
  target.setCopies(1);
  target.drawPicture(black(4, 4), QRectF(0, 0, 100, 100));
  target.abortPage();
  target.endPage();
  EXPECT_NE(target.lastPdfFile(), pdf);
  EXPECT_EQ(testprint::pdfPageCount(target.lastPdfFile()), 1);
  EXPECT_EQ(QDir(folder.file("pdf")).entryList({"*.pdf"}, QDir::Files).size(), 2);
  // Written beside and renamed: nothing else is left in the folder.
  EXPECT_EQ(QDir(folder.file("pdf")).entryList(QDir::Files).size(), 2);
  // The aborted picture did not reach the next page.
  const testprint::PageMap map{target.printableRectOnPaper(), 36};
  EXPECT_GT(greyAt(testprint::renderPdfPage(target.lastPdfFile(), 36), map.at(50, 50)), 200);
}

TEST(QtPrintTarget, APageThatCannotBeWrittenFailsAndLeavesNoFile) {
  TempProgramFolder folder;
  QFile blocker(folder.file("pdf"));  // a file where the PDF folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  platform::QtPrintTarget target(folder.file("pdf"));
  target.selectPrinter(static_cast<int>(target.printerNames().size()) - 1);
  target.drawPicture(black(4, 4), QRectF(0, 0, 100, 100));
  EXPECT_THROW(target.endPage(), std::runtime_error);
  EXPECT_TRUE(target.lastPdfFile().isEmpty());
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"pdf"});
}

// Page job targets take up the printer of an earlier page: each page still goes
// where its own choice says, lands in the PDF folder only when handed over,
// and no page's folder is left behind.
TEST(QtPageJobTarget, EachPageKeepsItsOwnChoiceOnATakenUpPrinter) {
  testsupport::CupsQueueLock steady(testsupport::CupsQueueLock::Steady);
  TempProgramFolder folder;
  platform::QtPageJobTargets targets(folder.file("pdf"));
  const QStringList names = platform::QtPrintTarget(folder.file("unused")).printerNames();
  const int builtIn = static_cast<int>(names.size()) - 1;
  auto pdfs = [&] { return QDir(folder.file("pdf")).entryList({"*.pdf"}, QDir::Files, QDir::Name); };
  auto leftFolders = [&] { return QDir(folder.file("pdf")).entryList({".page-*"}, QDir::Dirs | QDir::Hidden); };
  auto page = [&](platform::PageJobTarget& t, int index) {
    t.selectPrinter(index);
    t.drawPicture(black(4, 4), QRectF(0, 0, 100, 100));
    t.endPage();
  };

  for (int n = 1; n <= 2; ++n) {
    auto t = targets.make();
    page(*t, builtIn);
    EXPECT_EQ(pdfs().size(), n - 1);  // not before its hand-over
    t->handOver();
    EXPECT_EQ(pdfs().size(), n);
  }
  EXPECT_TRUE(leftFolders().isEmpty());

  // Ended but never handed over: dropped with nothing left.
  targets.make().reset();
  {
    auto t = targets.make();
    page(*t, builtIn);
  }
  EXPECT_EQ(pdfs().size(), 2);
  EXPECT_TRUE(leftFolders().isEmpty());

  // A choice out of range is refused on a taken-up printer too, and a queue
  // chosen after the built-in printer is the queue.
  auto t = targets.make();
  EXPECT_THROW(t->selectPrinter(builtIn + 1), std::runtime_error);
  t->selectPrinter(builtIn);
  EXPECT_EQ(t->currentPrinterName(), "Lumivar PDF");
  if (builtIn > 0) {
    t->selectPrinter(0);
    EXPECT_EQ(t->currentPrinterName(), names[0]);
  }
}

// A program killed while composing leaves its pages' folders with half-written
// files; the next start removes them and nothing else.
TEST(QtPageJobTarget, TheNextStartRemovesPageFoldersOfAKilledProgram) {
  TempProgramFolder folder;
  QDir pdf(folder.file("pdf"));
  ASSERT_TRUE(pdf.mkpath(".page-Ab12Cd"));
  ASSERT_TRUE(pdf.mkpath(".page-x9/inner"));
  ASSERT_TRUE(pdf.mkpath("kept"));
  for (const char* name : {".page-Ab12Cd/20270101-000000-000-0001.pdf.abc.part", ".page-x9/inner/a", "20261231-1.pdf"}) {
    QFile f(pdf.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4 half");
  }
  platform::QtPageJobTargets targets(folder.file("pdf"));
  EXPECT_EQ(pdf.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList{"20261231-1.pdf", "kept"}));
}

// A whole film box through the printing routine onto the built-in printer,
// checked on the page as pdftoppm renders it.
// Pictures in every format the service and a logo file may bring reach the page
// in their own tones: four bands each, transparent ones over white paper.
TEST(QtPrintTarget, PicturesOfEveryFormatKeepTheirTones) {
  struct Case {
    const char* name;
    QImage::Format format;
    std::array<QRgb, 4> bands;  // as drawn; alpha 0 is a transparent band
  };
  const QRgb clear = qRgba(0, 0, 0, 0);
  const std::vector<Case> cases = {
      {"grey", QImage::Format_Grayscale8, {qRgb(0, 0, 0), qRgb(85, 85, 85), qRgb(170, 170, 170), qRgb(255, 255, 255)}},
      {"rgb", QImage::Format_RGB888, {qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200), qRgb(0, 0, 0)}},
      {"indexed", QImage::Format_Indexed8, {qRgb(255, 255, 255), qRgb(60, 60, 60), qRgb(200, 120, 0), qRgb(0, 0, 0)}},
      {"rgb32", QImage::Format_RGB32, {qRgb(10, 10, 10), qRgb(128, 128, 128), qRgb(0, 120, 200), qRgb(240, 240, 240)}},
      {"alpha", QImage::Format_ARGB32, {qRgb(0, 0, 0), clear, qRgb(0, 0, 200), clear}},
      {"premultiplied", QImage::Format_ARGB32_Premultiplied, {clear, qRgb(0, 0, 0), clear, qRgb(200, 0, 0)}},
      {"mono", QImage::Format_Mono, {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 255, 255)}},
  };
  TempProgramFolder folder;
  platform::QtPrintTarget target(folder.file("pdf"));
  target.selectPrinter(static_cast<int>(target.printerNames().size() - 1));
  const double side = 1440;  // an inch a picture, a row each
  for (size_t row = 0; row < cases.size(); ++row) {
    const Case& c = cases[row];
    QImage argb(64, 16, QImage::Format_ARGB32);
    for (int x = 0; x < 64; ++x)
      for (int y = 0; y < 16; ++y) argb.setPixel(x, y, c.bands[static_cast<size_t>(x / 16)]);
    QImage picture;
    if (c.format == QImage::Format_Indexed8 || c.format == QImage::Format_Mono) {
      // Each band its own colour table entry.
      QList<QRgb> table(c.bands.begin(), c.bands.end());
      if (c.format == QImage::Format_Mono) table = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
      picture = argb.convertToFormat(c.format, table, Qt::ThresholdDither | Qt::AvoidDither);
    } else {
      picture = argb.convertToFormat(c.format);
    }
    ASSERT_EQ(picture.format(), c.format) << c.name;
    target.drawPicture(picture, QRectF(0, row * side * 0.5, side * 4, side * 0.4));
  }
  target.endPage();
  const testprint::PageMap map{target.printableRectOnPaper(), 50};
  const QImage page = testprint::renderPdfPage(target.lastPdfFile(), map.dpi);
  ASSERT_FALSE(page.isNull());
  for (size_t row = 0; row < cases.size(); ++row) {
    for (size_t band = 0; band < 4; ++band) {
      SCOPED_TRACE(std::string(cases[row].name) + " band " + std::to_string(band));
      QRgb want = cases[row].bands[band];
      if (qAlpha(want) == 0) want = qRgb(255, 255, 255);
      const QRgb got = page.pixel(map.at(side * (band + 0.5), row * side * 0.5 + side * 0.2));
      EXPECT_NEAR(qRed(got), qRed(want), 16);
      EXPECT_NEAR(qGreen(got), qGreen(want), 16);
      EXPECT_NEAR(qBlue(got), qBlue(want), 16);
    }
  }
}

TEST(QtPrintTarget, FilmBoxPageHasTheImagesWhereTheLayoutPutsThem) {
  TempProgramFolder folder;
  testprint::ServiceRig rig(folder.path());
  rig.settings.footerOn = true;
  rig.settings.footerText = "Rodape";
  const service::PrintCounters& counters = rig.counters;
  const service::TextLogBox& logBox = rig.logBox;
  platform::QtPrintTarget target(folder.file("pdf"));
  const std::int16_t index = static_cast<std::int16_t>(target.printerNames().size() - 1);
  testprint::PrintJob job(1);
  service::FilmPrinter printer(rig.env, job.store, target, index, rig.counters, rig.lut);
  printer.lerimagem();

  const dicom::DataSet box = job.addFilmBox("STANDARD\\2,2", "PORTRAIT");
  for (int n = 1; n <= 3; ++n) job.setImage(box, n, testprint::flatImage(64, 64, 0, 1000, 2000));  // black
  printer.DoPrint(box.sopInstanceUid());
  ASSERT_TRUE(logBox.text().isEmpty()) << logBox.text().toStdString();
  ASSERT_EQ(counters.pages, 1);
  ASSERT_EQ(counters.images, 3);

  const platform::PrintableArea a = target.printableArea();
  const int cw = static_cast<int>(std::nearbyint((a.width + 150) / 2.0 - 150));
  const int rh = static_cast<int>(std::nearbyint((a.height - 15 - 280 + 150) / 2.0 - 150));
  ASSERT_LT(cw, rh);  // square images fill the width and are centred in the height
  const int dy = static_cast<int>(std::nearbyint((rh - cw) / 2.0));
  const testprint::PageMap map{target.printableRectOnPaper(), 50};
  const QImage page = testprint::renderPdfPage(target.lastPdfFile(), map.dpi);
  ASSERT_FALSE(page.isNull());
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const int row = (n - 1) / 2, column = (n - 1) % 2;
    const double x = (cw + 150) * column, y = 15 + (rh + 150) * row + dy;
    const int inside = greyAt(page, map.at(x + cw / 2.0, y + cw / 2.0));
    if (n <= 3) EXPECT_LT(inside, 40);
    else EXPECT_GT(inside, 215);  // the empty image box
    // Near the picture's corners inside, and just outside it above and below.
    if (n <= 3) {
      EXPECT_LT(greyAt(page, map.at(x + 80, y + 80)), 40);
      EXPECT_LT(greyAt(page, map.at(x + cw - 80, y + cw - 80)), 40);
    }
    EXPECT_GT(greyAt(page, map.at(x + cw / 2.0, y - 120)), 215);
    EXPECT_GT(greyAt(page, map.at(x + cw / 2.0, y + cw + 120)), 215);
  }
  // The gap between the two columns stays white.
  EXPECT_GT(greyAt(page, map.at(cw + 75, 15 + dy + cw / 2.0)), 215);
  // The footer line stands 230 above the bottom: something dark in its band.
  int darkest = 255;
  for (int x = 0; x < 1500; x += 10)
    for (int y = a.height - 230; y < a.height - 20; y += 10) darkest = std::min(darkest, greyAt(page, map.at(x, y)));
  EXPECT_LT(darkest, 128);
}

// Grey images without a window of their own come out of the PDF as their
// values say: a flat 128 is mid-grey, ramps run as far as their values go.
TEST(QtPrintTarget, GreyPixelsPrintAsPresentationValues) {
  TempProgramFolder folder;
  testprint::ServiceRig rig(folder.path());
  platform::QtPrintTarget target(folder.file("pdf"));
  const std::int16_t index = static_cast<std::int16_t>(target.printerNames().size() - 1);
  testprint::PrintJob job(1);
  service::FilmPrinter printer(rig.env, job.store, target, index, rig.counters, rig.lut);
  printer.lerimagem();
  const auto cases = testprint::presentationCases();
  const dicom::DataSet box = job.addFilmBox("STANDARD\\3,1", "PORTRAIT");
  for (size_t i = 0; i < cases.size(); ++i) job.setImage(box, static_cast<int>(i) + 1, cases[i].image);
  ASSERT_EQ(printer.DoPrint(box.sopInstanceUid()), 0) << rig.logBox.text().toStdString();

  const platform::PrintableArea a = target.printableArea();
  const int cw = static_cast<int>(std::nearbyint((a.width + 150) / 3.0 - 150));
  const int rh = a.height - 15;
  const double top = 15 + std::nearbyint((rh - cw) / 2.0);  // square images fill the width
  const testprint::PageMap map{target.printableRectOnPaper(), 100};
  const QImage page = testprint::renderPdfPage(target.lastPdfFile(), map.dpi);
  ASSERT_FALSE(page.isNull());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const testprint::PresentationCase& c = cases[i];
    for (const double f : {0.05, 0.3, 0.5, 0.7, 0.95}) {
      const int column = static_cast<int>(f * c.columns);
      const double x = (cw + 150) * static_cast<double>(i) + (column + 0.5) * cw / c.columns;
      EXPECT_NEAR(greyAt(page, map.at(x, top + cw / 2.0)), c.grey(column), 8) << f;
    }
  }
}

// One page through the machine's cups-pdf queue "PDF" (scripts/cups.sh makes it).
TEST(QtPrintTarget, PrintsThroughTheCupsPdfQueue) {
  testsupport::CupsQueueLock steady(testsupport::CupsQueueLock::Steady);
  TempProgramFolder folder;
  platform::QtPrintTarget target(folder.file("pdf"));
  const QStringList names = target.printerNames();
  const int queue = static_cast<int>(names.indexOf("PDF"));
  REQUIRE_PEER(queue >= 0, "no CUPS queue named PDF (run scripts/cups.sh)");
  const QString title = "lumivar-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
  target.setDocumentName(title);
  target.selectPrinter(queue);
  target.setCopies(1);
  target.setOrientation(platform::PageOrientation::Portrait);
  const platform::PrintableArea a = target.printableArea();
  ASSERT_GT(a.width, 0);
  target.drawPicture(black(8, 8), QRectF(1440, 1440, 2880, 2880));  // 2 inches square, 1 inch in
  target.endPage();

  const QStringList files = testprint::waitForCupsPdf(title, 1, 90000);
  ASSERT_EQ(files.size(), 1) << "no " << title.toStdString() << " in "
                             << testprint::cupsPdfFolders().first().path().toStdString();
  const QString found = files.first();
  EXPECT_EQ(testprint::pdfPageCount(found), 1);
  const testprint::PageMap map{target.printableRectOnPaper(), 36};
  const QImage page = testprint::renderPdfPage(found, map.dpi);
  ASSERT_FALSE(page.isNull());
  EXPECT_LT(greyAt(page, map.at(1440 + 1440, 1440 + 1440)), 60);
  EXPECT_GT(greyAt(page, map.at(1440 + 1440, 1440 + 2880 + 400)), 200);
  QFile::remove(found);
}

}  // namespace

// cups-pdf names each file after its job's title: two pages of one film session,
// printed within the same millisecond, must still come out as two files.
TEST(QtPrintTarget, EveryPageOfAFilmSessionIsItsOwnCupsPdfFile) {
  testsupport::CupsQueueLock steady(testsupport::CupsQueueLock::Steady);
  TempProgramFolder folder;
  platform::QtPrintTarget target(folder.file("pdf"));
  const auto queue = static_cast<std::int16_t>(target.printerNames().indexOf("PDF"));
  REQUIRE_PEER(queue >= 0, "no CUPS queue named PDF (run scripts/cups.sh)");
  testprint::ServiceRig rig(folder.path());  // its clock stands still
  testprint::PrintJob job(1);
  service::FilmPrinter printer(rig.env, job.store, target, queue, rig.counters, rig.lut);
  printer.lerimagem();
  for (int n = 0; n < 2; ++n) job.setImage(job.addFilmBox("STANDARD\\1,1", "PORTRAIT"), 1, testprint::flatImage(8, 8, 0, 0, 10));
  const QString ae = QStringLiteral("T") + QUuid::createUuid().toString(QUuid::Id128).left(14).toUpper();
  printer.setCallingAeTitle(ae);
  ASSERT_EQ(printer.DoPrint(job.session.sopInstanceUid()), 0);

  const QString title = QStringLiteral("Lumivar-") + ae + QStringLiteral("-20190717-140231-000-p");
  const QStringList files = testprint::waitForCupsPdf(title, 2, 90000);
  EXPECT_EQ(files.size(), 2) << "in " << testprint::cupsPdfFolders().first().path().toStdString();
  for (const QString& f : files) {
    EXPECT_EQ(testprint::pdfPageCount(f), 1);
    QFile::remove(f);
  }
}

namespace {

// CUPS out of reach, as when cupsd stopped under a running program: this
// thread's connection goes to a socket nobody listens on, until the end.
class CupsOutOfReach {
 public:
  explicit CupsOutOfReach(const QString& folder) {
    const QByteArray dead = QFile::encodeName(QDir(folder).filePath("no-cups-here.sock"));
    cupsSetServer(dead.constData());
  }
  ~CupsOutOfReach() { cupsSetServer(nullptr); }
};

// A page that a queue does not take (cupsreject, cupsd not answering) is
// known: the printer throws PrintRefused with the queue and CUPS's reason.
TEST(QtPrintTarget, APageTheQueueRefusesIsKnownWithCupsReason) {
  testsupport::OwnCupsQueue queue;
  REQUIRE_PEER(queue.made(), "cannot add a CUPS queue: " << queue.error().toStdString());
  TempProgramFolder folder;
  const int index = static_cast<int>(platform::QtPrintTarget(folder.file("pdf")).printerNames().indexOf(queue.name()));
  ASSERT_GE(index, 0);
  auto refusal = [&](auto&& print) -> QString {
    try {
      print();
    } catch (const platform::PrintRefused& e) {
      EXPECT_EQ(e.printer(), queue.name());
      return e.reason();
    }
    return QStringLiteral("<taken>");
  };

  {
    SCOPED_TRACE("cupsd not answering, on a printer chosen while it did");
    platform::QtPageJobTargets targets(folder.file("pdf"));
    auto t = targets.make();
    t->selectPrinter(index);
    t->drawPicture(black(4, 4), QRectF(0, 0, 100, 100));
    t->endPage();
    CupsOutOfReach down(folder.path());
    const QString reason = refusal([&] { t->handOver(); });
    EXPECT_NE(reason, "<taken>");
    EXPECT_FALSE(reason.isEmpty());
    // A printer taken up afresh meanwhile finds no queue at that place: the
    // page is refused, not sent to whatever the place names now.
    auto fresh = targets.make();
    const QString fromList = refusal([&] { fresh->selectPrinter(index); });
    EXPECT_NE(fromList, "<taken>");
    EXPECT_FALSE(fromList.isEmpty());
  }

  ASSERT_TRUE(queue.reject()) << queue.error().toStdString();
  {
    SCOPED_TRACE("the queue does not accept jobs");
    platform::QtPrintTarget target(folder.file("pdf"));
    target.selectPrinter(index);
    target.drawPicture(black(4, 4), QRectF(0, 0, 100, 100));
    const QString reason = refusal([&] { target.endPage(); });
    EXPECT_TRUE(reason.contains(queue.name())) << reason.toStdString();  // CUPS names it, in the user's language
  }
  {
    SCOPED_TRACE("the same through a page job target");
    platform::QtPageJobTargets targets(folder.file("pdf"));
    auto t = targets.make();
    t->selectPrinter(index);
    t->endPage();
    EXPECT_TRUE(refusal([&] { t->handOver(); }).contains(queue.name()));
  }
  // Nothing is left of the refused pages.
  EXPECT_TRUE(QDir(folder.file("pdf")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// On the service's road a refused page fails its N-ACTION with 0x0110, the log
// box names the queue and CUPS's reason, and the printed-sheet log and the
// counters do not count it.
TEST(QtPrintTarget, AFilmBoxTheQueueRefusesFailsAndIsNotCounted) {
  testsupport::OwnCupsQueue queue;
  REQUIRE_PEER(queue.made(), "cannot add a CUPS queue: " << queue.error().toStdString());
  ASSERT_TRUE(queue.reject()) << queue.error().toStdString();
  TempProgramFolder folder;
  platform::QtPrintTarget target(folder.file("pdf"));
  const auto index = static_cast<std::int16_t>(target.printerNames().indexOf(queue.name()));
  ASSERT_GE(index, 0);
  testprint::ServiceRig rig(folder.path());
  rig.options.logPeriod = true;  // chk_logper: a printed sheet gets its line
  testprint::PrintJob job(1);
  service::FilmPrinter printer(rig.env, job.store, target, index, rig.counters, rig.lut);
  printer.lerimagem();
  platform::QtPageJobTargets pages(folder.file("pdf"));
  printer.setPageJobTargets([&pages] { return pages.make(); }, 2);
  job.setImage(job.addFilmBox("STANDARD\\1,1", "PORTRAIT"), 1, testprint::flatImage(8, 8, 0, 0, 10));

  std::optional<std::int32_t> status;
  printer.DoPrintLater(job.session.sopInstanceUid(), [&](std::int32_t s) { status = s; });
  const QDeadlineTimer deadline(60000);
  while (!status && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, service::print_status::ProcessingFailure);
  EXPECT_EQ(rig.counters.pages, 0);
  EXPECT_FALSE(QFile::exists(folder.file("logs/impresso.log")));
  const QStringList log = rig.logBox.text().split("\r\n");
  ASSERT_FALSE(log.isEmpty());
  EXPECT_TRUE(log.first().startsWith("17/07/2019 14:02:31 : A impressora " + queue.name() + " recusou a folha : "))
      << rig.logBox.text().toStdString();
  EXPECT_TRUE(log.first().section(" recusou a folha : ", 1).contains(queue.name())) << log.first().toStdString();
}

}  // namespace
