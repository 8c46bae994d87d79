/*
 * Sends film pages through service::FilmPrinter and checks what reaches the printer, the counters,
 * the log and the returned status. The tests build film sessions, film boxes and image boxes in a
 * print object store, pass a SOP Instance UID to DoPrint or DoPrintLater and inspect the pages
 * that a recording target collected. Images carry their box number as a grey value, so a picture
 * can be traced back to its cell. With DoPrintLater the page jobs' hooks run on other threads, and
 * the test waits in serveUntil for the answer. Settings are shared with the printer and change
 * between pages; after a change to the logo or letterhead, lerimagem() works out the bands again.
 */
#include "service/film_printer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QImage>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "common/threads.h"
#include "dicom/image.h"
#include "platform/system.h"
#include "support/print_objects.h"
#include "support/print_rig.h"
#include "support/recording_print_target.h"
#include "support/serve_until.h"
#include "support/tempdir.h"

using platform::PageOrientation;
using testprint::RecordingPrintTarget;

namespace {

// Flat image whose rendered grey tells which image box it came from:
// value n * 100 in the window [0, 2000].
dicom::DataSet numbered(int n, int columns = 8, int rows = 8) {
  testprint::Gray g;
  g.columns = columns;
  g.rows = rows;
  // Centre 1000 and width 2000 give the window [0, 2000], so value v renders as v * 255 / 2000:
  // image 4 has value 400 and prints as grey 51.
  g.center = 1000;
  g.width = 2000;
  return testprint::grayImage(g, [n](int, int) { return n * 100; });
}

// One corner pixel is enough, because the pictures made by numbered() are flat.
int greyOf(const QImage& picture) { return qGray(picture.pixel(0, 0)); }

// Members are built in the order they are declared: the folder before the rig that takes its path,
// and the target, the job and the lists before the printer that uses them. Keep the printer last,
// so that it is also destroyed first, while what its hooks write to still exists.
class FilmPrinterTest : public ::testing::Test {
 protected:
  TempProgramFolder folder;
  testprint::ServiceRig rig{folder.path()};
  service::Settings& settings = rig.settings;
  service::DiagnosticOptions& options = rig.options;
  service::TextLogBox& logBox = rig.logBox;
  const service::ServiceEnv& env = rig.env;
  service::PrintCounters& counters = rig.counters;
  const service::PrintLookupTable& lut = rig.lut;
  // The printer sees later changes to this index, so a test can pick another printer after the
  // fixture is built.
  std::int16_t printerIndex = 0;
  RecordingPrintTarget target;
  // The session asks for two copies; the log test expects "Copias = 2" from it.
  testprint::PrintJob job{2};
  QStringList warnings;
  QStringList restarts;
  int yields = 0;
  int watchdogResets = 0;
  // The hooks only record. A restart request becomes an entry in restarts instead of ending the
  // process, so tests can count the requests and read their reasons.
  service::FilmPrinter printer{env, job.store, target, printerIndex, counters, lut,
                               service::FilmPrinterHooks{[this] { ++watchdogResets; }, [this] { ++yields; },
                                                         [this](const QString& w) { warnings << w; },
                                                         [this](const QString& r) { restarts << r; }, {}}};

  void SetUp() override {
    settings.printerName = "PDF";
    settings.imageFolder = folder.file("imagens");
    // Works out the logo and the bands from the settings, so it comes after them and before the
    // first page.
    printer.lerimagem();
  }

  QStringList logLines() const {
    // Each line ends in CR LF, so the split leaves an empty string at the end, which is dropped;
    // an empty log box therefore gives an empty list. The newest line comes first.
    QStringList lines = logBox.text().split("\r\n");
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }
  // Puts numbered(i) into image box i, counted from 1, so each cell has a grey of its own. Each
  // call adds another film box to the same session, which matters to a test that prints the whole
  // session.
  dicom::DataSet fullBox(const QString& format, const QString& orientation = QString()) {
    const dicom::DataSet box = job.addFilmBox(format, orientation);
    for (int i = 1; i <= box.childList().count(); ++i) job.setImage(box, i, numbered(i));
    return box;
  }
};

TEST_F(FilmPrinterTest, OneImageFillsThePageWidthBelowTheTopBand) {
  const dicom::DataSet box = fullBox("STANDARD\\1,1", "PORTRAIT");
  EXPECT_EQ(printer.DoPrint(box.sopInstanceUid()), 0);
  ASSERT_EQ(target.pages.size(), 1u);
  const auto pics = target.pages[0].pictures();
  ASSERT_EQ(pics.size(), 1u);
  // cw 11000, R 15, rh 14985: a square picture fills the width and is centred
  // in the height, below ImageTop 15.
  EXPECT_DOUBLE_EQ(pics[0].rect.x(), 0);
  // (14985 - 11000) / 2 = 1992.5, moved to 1992 or 1993 by the single-precision scale.
  EXPECT_NEAR(pics[0].rect.y(), 15 + 1992.5, 0.5);
  EXPECT_NEAR(pics[0].rect.width(), 11000, 0.01);
  EXPECT_NEAR(pics[0].rect.height(), 11000, 0.01);
  // Pages are counted once, whatever the number of copies: this session asks for two.
  EXPECT_EQ(counters.pages, 1);
  EXPECT_EQ(counters.images, 1);
  EXPECT_EQ(target.pages[0].printer, "PDF");
  EXPECT_EQ(watchdogResets, 1);
  EXPECT_EQ(yields, 1);
  // With the log options left off, a page that prints well writes nothing to the log box.
  EXPECT_TRUE(logBox.text().isEmpty());
}

TEST_F(FilmPrinterTest, CellsRowByRowAtTheirGridPlaces) {
  // A printable area that does not start at 0, 0 moves each cell by its offset, here 100 to the
  // right and 50 down.
  target.left = 100;
  target.top = 50;
  const dicom::DataSet box = fullBox("STANDARD\\2,3", "PORTRAIT");
  printer.DoPrint(box.sopInstanceUid());
  ASSERT_EQ(target.pages.size(), 1u);
  const auto pics = target.pages[0].pictures();
  ASSERT_EQ(pics.size(), 6u);
  // cw = 11150 / 2 - 150 = 5425, rh = 15135 / 3 - 150 = 4895: square pictures fill
  // the height and move (5425 - 4895) / 2 = 265 to the right.
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    // The column runs fastest. Cell 4 is row 2, column 2, so x = 5575 + 100 + 265 = 5940 and y =
    // 15 + 5045 + 50 = 5110; the steps are the cell size plus the margin of 150.
    const int row = (n - 1) / 2 + 1, column = (n - 1) % 2 + 1;
    const auto& p = pics[static_cast<size_t>(n - 1)];
    EXPECT_DOUBLE_EQ(p.rect.x(), 5575 * (column - 1) + 100 + 265);
    EXPECT_DOUBLE_EQ(p.rect.y(), 15 + 5045 * (row - 1) + 50);
    EXPECT_NEAR(p.rect.width(), 4895, 0.01);
    EXPECT_NEAR(greyOf(p.picture), n * 100 * 255 / 2000.0, 1.5);
  }
  EXPECT_EQ(counters.images, 6);
}

TEST_F(FilmPrinterTest, EmptyImageBoxLeavesItsCellBlank) {
  settings.headerOn = true;
  settings.headerText = "Cabecalho";
  QImage logo(10, 10, QImage::Format_RGB32);
  logo.fill(Qt::red);
  ASSERT_TRUE(logo.save(folder.file("logo.png")));
  settings.logoOn = true;
  settings.logoFile = folder.file("logo.png");
  // Makes sure the logo did load, so that its absence from the page below comes from the empty
  // first box and not from an unreadable file.
  ASSERT_TRUE(printer.lerimagem().shown);
  const dicom::DataSet box = job.addFilmBox("STANDARD\\2,1");
  // Only the second box gets an image; the first exists in the store but stays empty.
  job.setImage(box, 2, numbered(2));
  printer.DoPrint(box.sopInstanceUid());
  ASSERT_EQ(target.pages.size(), 1u);
  const auto pics = target.pages[0].pictures();
  // Without an image in box 1 the page has neither the logo nor the header line.
  ASSERT_EQ(pics.size(), 1u);
  // An x beyond 5000 puts the picture in the second column: the blank first cell does not pull it
  // to the left.
  EXPECT_GT(pics[0].rect.x(), 5000);
  EXPECT_NE(pics[0].picture.size(), logo.size());
  EXPECT_EQ(counters.images, 1);
  EXPECT_EQ(counters.pages, 1);
  EXPECT_TRUE(target.pages[0].texts().empty());
}

TEST_F(FilmPrinterTest, ColourImageBox) {
  const dicom::DataSet box = job.addFilmBox("STANDARD\\1,1");
  job.setImage(box, 1, testprint::rgbImage(4, 2, [](int, int) { return 0x00FF00u; }), true);
  printer.DoPrint(box.sopInstanceUid());
  ASSERT_EQ(target.pages.at(0).pictures().size(), 1u);
  // The mask drops the alpha byte, so only the colour is compared.
  EXPECT_EQ(target.pages[0].pictures()[0].picture.pixel(0, 0) & 0xFFFFFF, 0x00FF00u);
}

// Grey images without a window print as their values say, not stretched to
// what they use; a compensation of nothing changes nothing.
TEST_F(FilmPrinterTest, GreyPixelsPrintAsPresentationValues) {
  for (const bool compensation : {false, true}) {
    SCOPED_TRACE(compensation ? "compensation of 0, 0" : "no compensation");
    settings.compensationControl = compensation;
    // The target keeps the pages of the previous pass, and at(0) below must be the page of this
    // one.
    target.pages.clear();
    const auto cases = testprint::presentationCases();
    const dicom::DataSet box = job.addFilmBox("STANDARD\\3,1");
    // The format has three cells, so presentationCases() may hold at most three images; a fourth
    // would have no image box to go to.
    for (size_t i = 0; i < cases.size(); ++i) job.setImage(box, static_cast<int>(i) + 1, cases[i].image);
    ASSERT_EQ(printer.DoPrint(box.sopInstanceUid()), 0) << logBox.text().toStdString();
    const auto pics = target.pages.at(0).pictures();
    ASSERT_EQ(pics.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].name);
      const QImage& p = pics[i].picture;
      ASSERT_EQ(p.width(), cases[i].columns);
      for (int x = 0; x < p.width(); ++x) EXPECT_NEAR(qGray(p.pixel(x, p.height() / 2)), cases[i].grey(x), 1) << x;
    }
  }
}

struct CopiesCase {
  const char* name;
  bool fixedCopies;
  // No value means that the attribute is left out of the session, which is a different case from
  // an explicit "0".
  std::optional<QString> asked;
  int copies;
  bool fixedPortrait;
  const char* orientation;
  PageOrientation expected;
};

// The copies end up between 1 and 99: a missing value or "0" gives 1, and "100" gives 99, as does
// a number too long for 32 bits, which must be neither wrapped nor refused. Only the exact word
// PORTRAIT gives portrait; a missing or lower-case value gives landscape unless portrait is fixed.
TEST_F(FilmPrinterTest, CopiesAndOrientation) {
  const CopiesCase cases[] = {
      {"as asked", false, "3", 3, false, "PORTRAIT", PageOrientation::Portrait},
      {"one copy fixed", true, "3", 1, false, "PORTRAIT", PageOrientation::Portrait},
      {"no copies asked", false, std::nullopt, 1, false, "PORTRAIT", PageOrientation::Portrait},
      {"none asked for", false, "0", 1, false, "PORTRAIT", PageOrientation::Portrait},
      {"the most a session gets", false, "99", 99, false, "PORTRAIT", PageOrientation::Portrait},
      {"one above the bound", false, "100", 99, false, "PORTRAIT", PageOrientation::Portrait},
      {"the most of 16 bits", false, "32767", 99, false, "PORTRAIT", PageOrientation::Portrait},
      {"beyond 16 bits", false, "99999", 99, false, "PORTRAIT", PageOrientation::Portrait},
      {"beyond 32 bits", false, "99999999999", 99, false, "PORTRAIT", PageOrientation::Portrait},
      {"bound not read when one copy is fixed", true, "99999", 1, false, "PORTRAIT", PageOrientation::Portrait},
      {"landscape", false, "2", 2, false, "LANDSCAPE", PageOrientation::Landscape},
      {"orientation missing", false, "1", 1, false, "", PageOrientation::Landscape},
      {"lower case is not portrait", false, "1", 1, false, "portrait", PageOrientation::Landscape},
      {"portrait fixed", false, "1", 1, true, "LANDSCAPE", PageOrientation::Portrait},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a session of its own, because the requested copies are an attribute of the
    // session and one case has none.
    testprint::PrintJob own;
    if (c.asked) own.session.attributes().add(0x2000, 0x0010, *c.asked);
    service::FilmPrinter p(env, own.store, target, printerIndex, counters, lut);
    p.lerimagem();
    // Set after the printer was made: the copies and orientation settings are read when a page
    // prints.
    settings.fixedCopies = c.fixedCopies;
    settings.fixedOrientation = c.fixedPortrait;
    const dicom::DataSet box = own.addFilmBox("STANDARD\\1,1", c.orientation);
    // Twice as wide as high, so the picture fills the cell's width in both orientations and its
    // width below tells which printable area the layout used.
    own.setImage(box, 1, numbered(1, 20, 10));
    target.pages.clear();
    options.printerLogDetail = true;
    // The counts of log lines below are per case, so the lines of the previous case must go.
    logBox.setText({});
    p.DoPrint(box.sopInstanceUid());
    ASSERT_EQ(target.pages.size(), 1u);
    EXPECT_EQ(target.pages[0].copies, c.copies);
    EXPECT_EQ(target.pages[0].orientation, c.expected);
    // What a setting fixes is neither read nor logged.
    EXPECT_EQ(logBox.text().contains(QStringLiteral("17/07/2019 14:02:31 : Copias = %1\r\n").arg(c.copies)),
              !c.fixedCopies);
    EXPECT_EQ(logBox.text().contains(QStringLiteral("17/07/2019 14:02:31 : Orientação = ") +
                                     QString::fromUtf8(c.orientation) + QStringLiteral("\r\n")),
              !c.fixedPortrait);
    EXPECT_EQ(logBox.text().count(QStringLiteral(" : Copias = ")), c.fixedCopies ? 0 : 1);
    EXPECT_EQ(logBox.text().count(QStringLiteral(" : Orientação = ")), c.fixedPortrait ? 0 : 1);
    // The line about the limit belongs only to a request that was cut: "100" gets one, while "99"
    // fits exactly and gets none. With one copy fixed the request is not read, so "99999" gets
    // none either.
    const bool bounded = !c.fixedCopies && c.copies == 99 && c.asked != QStringLiteral("99");
    EXPECT_EQ(logBox.text().contains(QStringLiteral("17/07/2019 14:02:31 : Cópias limitadas a 99 (pedidas: ") +
                                     c.asked.value_or(QString()) + QStringLiteral(")\r\n")),
              bounded);
    // The layout follows the orientation's printable area.
    const double width = c.expected == PageOrientation::Portrait ? 11000 : 15000;
    EXPECT_NEAR(target.pages[0].pictures()[0].rect.width(), width, 0.01);
  }
}

TEST_F(FilmPrinterTest, FilmSessionPrintsItsFilmBoxesInCreationOrder) {
  fullBox("STANDARD\\1,1");
  const dicom::DataSet second = job.addFilmBox("STANDARD\\1,2");
  job.setImage(second, 1, numbered(7));
  job.setImage(second, 2, numbered(8));
  EXPECT_EQ(printer.DoPrint(job.session.sopInstanceUid()), 0);
  ASSERT_EQ(target.pages.size(), 2u);
  EXPECT_EQ(target.pages[0].pictures().size(), 1u);
  EXPECT_EQ(target.pages[1].pictures().size(), 2u);
  // Value 700 belongs to the first cell of the second film box, so the pages came out in the order
  // in which the boxes were added.
  EXPECT_NEAR(greyOf(target.pages[1].pictures()[0].picture), 700 * 255 / 2000.0, 1.5);
  EXPECT_EQ(counters.pages, 2);
  EXPECT_EQ(counters.images, 3);

  // After an N-DELETE of the first film box the session prints the other one alone.
  const dicom::DataSet first = job.session.childList().item(1);
  // Goes through the object store as a delete request would, so the session's reference to the
  // film box must go along with the box itself.
  service::PrintObjectStore(job.store).Remove(service::sop::FilmBox, first.sopInstanceUid());
  target.pages.clear();
  EXPECT_EQ(printer.DoPrint(job.session.sopInstanceUid()), 0);
  // Two pictures identify the remaining page as that of the second film box, since the first had
  // only one.
  ASSERT_EQ(target.pages.size(), 1u);
  EXPECT_EQ(target.pages[0].pictures().size(), 2u);
  // No aborted page and no log line: the session no longer tries to print the removed film box.
  EXPECT_EQ(target.aborted, 0);
  EXPECT_TRUE(logBox.text().isEmpty()) << logBox.text().toStdString();
}

// A page job on the recording printer: its page reaches `printed` at the
// hand-over; `atStart` runs on the composing thread as the page begins, and
// `atHandOver` as the printer is given the page (it may wait, or throw as a
// printer refusing it).
class RecordingPageJob final : public platform::PageJobTarget {
 public:
  RecordingPageJob(std::vector<RecordingPrintTarget::Page>& printed, std::function<void()> atStart,
                   std::function<void()> atHandOver = nullptr)
      : printed_(printed), atStart_(std::move(atStart)), atHandOver_(std::move(atHandOver)) {}
  QStringList printerNames() const override { return inner_.printerNames(); }
  // The hook runs before the printer is selected, so a hook that blocks holds the page back at its
  // start.
  void selectPrinter(int index) override {
    if (atStart_) atStart_();
    inner_.selectPrinter(index);
  }
  QString currentPrinterName() const override { return inner_.currentPrinterName(); }
  void setCopies(int copies) override { inner_.setCopies(copies); }
  void setOrientation(PageOrientation o) override { inner_.setOrientation(o); }
  platform::PrintableArea printableArea() override { return inner_.printableArea(); }
  void drawPicture(const QImage& p, const QRectF& r) override { inner_.drawPicture(p, r); }
  double textWidth(const QString& text) override { return inner_.textWidth(text); }
  void drawText(double x, double y, const QString& text) override { inner_.drawText(x, y, text); }
  void setDocumentName(const QString& name) override { inner_.setDocumentName(name); }
  void endPage() override { inner_.endPage(); }
  void abortPage() override { inner_.abortPage(); }
  // The hook comes before the page is recorded, so a hook that throws leaves a refused page out of
  // the list. The inner target must hold a finished page by now, because back() on an empty vector
  // is undefined.
  void handOver() override {
    if (atHandOver_) atHandOver_();
    printed_.push_back(inner_.pages.back());
  }

 private:
  RecordingPrintTarget inner_;
  // Belongs to the test and must outlive the job. Pages are added without a lock, so a test reads
  // the list only after the status of its pages has arrived.
  std::vector<RecordingPrintTarget::Page>& printed_;
  std::function<void()> atStart_;
  std::function<void()> atHandOver_;
};

using testsupport::serveUntil;

// The page is composed after its N-ACTION was taken: an N-SET that replaces a
// cell's image meanwhile changes the next page, not this one.
TEST_F(FilmPrinterTest, APageComposedLaterPrintsItsCellsAsTheActionFoundThem) {
  const dicom::DataSet box = fullBox("STANDARD\\2,1");
  std::mutex mutex;
  std::condition_variable changed;
  // Both flags are read and written under the mutex: started tells the test that composing has
  // begun, and go lets the composer continue.
  bool started = false, go = false;
  std::vector<RecordingPrintTarget::Page> printed;
  printer.setPageJobTargets(
      [&] {
        return std::make_unique<RecordingPageJob>(printed, [&] {
          std::unique_lock lock(mutex);
          started = true;
          changed.notify_all();
          // go stays true after the first page, so the second page passes this wait at once.
          changed.wait(lock, [&] { return go; });
        });
      },
      1);
  ASSERT_TRUE(printer.printsLater());
  std::optional<std::int32_t> status;
  printer.DoPrintLater(box.sopInstanceUid(), [&](std::int32_t s) { status = s; });
  {
    std::unique_lock lock(mutex);
    // The time limit turns a composer that never starts into a failed assertion instead of a test
    // that hangs.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return started; }));
  }
  // The composer is held at the start of the page, so this replacement falls between the action
  // and the drawing of the cell.
  job.setImage(box, 1, numbered(9));
  {
    std::lock_guard lock(mutex);
    go = true;
  }
  changed.notify_all();
  serveUntil([&] { return status.has_value(); });
  ASSERT_EQ(status, service::print_status::Success);
  ASSERT_EQ(printed.size(), 1u);
  ASSERT_EQ(printed[0].pictures().size(), 2u);
  // Value 100 prints as grey 12.75 and the replacement's 900 as 114.75, so a tolerance of 1.5
  // cannot confuse the two images.
  EXPECT_NEAR(greyOf(printed[0].pictures()[0].picture), 100 * 255 / 2000.0, 1.5);
  EXPECT_NEAR(greyOf(printed[0].pictures()[1].picture), 200 * 255 / 2000.0, 1.5);

  // The next page has the new image.
  std::optional<std::int32_t> next;
  printer.DoPrintLater(box.sopInstanceUid(), [&](std::int32_t s) { next = s; });
  serveUntil([&] { return next.has_value(); });
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_NEAR(greyOf(printed[1].pictures()[0].picture), 900 * 255 / 2000.0, 1.5);
  EXPECT_EQ(counters.pages, 2);
}

// A printer slow to answer (CUPS busy, or hung) holds up no other request: the
// pages wait for it on the printer thread, one at a time in N-ACTION order, and
// each N-ACTION is answered, with its log lines and counters, in that order once
// the printer took or refused its page.
TEST_F(FilmPrinterTest, APrinterSlowToAnswerHoldsUpNoOtherRequestAndPagesKeepTheirOrder) {
  options.printerLog = true;  // a line per page as it is composed
  options.logPeriod = true;   // and one in impresso.log per printed sheet
  std::mutex mutex;
  std::condition_variable changed;
  int handOvers = 0;
  bool released = false;
  std::vector<RecordingPrintTarget::Page> printed;
  int made = 0;
  // The first page's printer answers when released; the second's refuses it.
  printer.setPageJobTargets(
      [&] {
        const int n = ++made;
        // n is captured by value because it is a local of the factory and is gone by the time of
        // the hand-over. It decides how the target behaves: 1 waits for its release, 2 refuses the
        // page and 3 takes it at once.
        return std::make_unique<RecordingPageJob>(printed, nullptr, [&, n] {
          std::unique_lock lock(mutex);
          ++handOvers;
          changed.notify_all();
          // Waiting gives up the mutex, which the main thread needs for its own checks. The time
          // limit lets the printer thread go on even if released is never set.
          if (n == 1) changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
          if (n == 2) throw platform::PrintRefused("PDF", "fila parada");
        });
      },
      3);
  std::vector<dicom::DataSet> boxes;
  for (int n = 1; n <= 3; ++n) {
    boxes.push_back(job.addFilmBox("STANDARD\\1,1"));
    job.setImage(boxes.back(), 1, numbered(n));
  }
  std::vector<std::pair<int, std::int32_t>> answers;
  auto print = [&](int n) {
    printer.DoPrintLater(boxes[static_cast<size_t>(n - 1)].sopInstanceUid(),
                         [&answers, n](std::int32_t s) { answers.emplace_back(n, s); });
  };
  print(1);
  print(2);
  // Waits until the first page has reached its printer; before that, the checks below could pass
  // without any printer holding up the queue.
  serveUntil([&] {
    std::lock_guard lock(mutex);
    return handOvers == 1;
  });
  // The main thread serves its events, and takes another N-ACTION, while the
  // printer has not answered.
  bool served = false, stillWaiting = false;
  // A zero timer fires only when the main thread's event loop runs, so this callback shows that
  // the wait for the printer does not block the loop.
  QTimer::singleShot(0, [&] {
    std::lock_guard lock(mutex);
    served = true;
    stillWaiting = !released;
  });
  serveUntil([&] { return served; });
  EXPECT_TRUE(stillWaiting);
  print(3);
  // No answer may come before the printer has taken or refused the first page, even though more
  // pages are already queued behind it.
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(counters.pages, 0);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(handOvers, 1);  // the next pages wait their turn
    released = true;
  }
  changed.notify_all();
  serveUntil([&] { return answers.size() == 3; });

  EXPECT_EQ(answers, (std::vector<std::pair<int, std::int32_t>>{
                         {1, service::print_status::Success},
                         {2, service::print_status::ProcessingFailure},
                         {3, service::print_status::Success}}));
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_NEAR(greyOf(printed[0].pictures().at(0).picture), 100 * 255 / 2000.0, 1.5);
  // The second entry has the grey of page 3: the refusal was thrown before page 2 could be
  // recorded.
  EXPECT_NEAR(greyOf(printed[1].pictures().at(0).picture), 300 * 255 / 2000.0, 1.5);
  EXPECT_EQ(counters.pages, 2);
  // Read from the bottom, as the newest line stands first: page 1 being sent, page 2 being sent
  // followed by its refusal and error lines, then page 3. Lines written straight from several
  // composers could mix, so each page's lines must wait for its turn.
  EXPECT_EQ(logLines(), (QStringList{
                            "17/07/2019 14:02:31 : Enviando para A4 = PDF(0)",
                            "17/07/2019 14:02:31 : A impressora PDF recusou a folha : fila parada",
                            "Processo do erro : Processo {Montando a Pagina com as imagens recebidas e convertidas} "
                            "linhas\\Colunas : 1 \\ 1",
                            "Erro fatal na tentativa de imprimir o resultado !!! {Impressora não encontrada ou "
                            "trafego de impressão alta}",
                            "17/07/2019 14:02:31 : Enviando para A4 = PDF(0)",
                            "17/07/2019 14:02:31 : Enviando para A4 = PDF(0)",
                        }));
  QFile sheet(folder.file("logs/impresso.log"));
  ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
  // Two lines for three requests: the refused page is not logged as a printed sheet.
  EXPECT_EQ(sheet.readAll(), QByteArray("17/07/2019 - 14:02:31 : Imprimindo uma folha ( 1 x 1 ) \r\n"
                                        "17/07/2019 - 14:02:31 : Imprimindo uma folha ( 1 x 1 ) \r\n"));
}

// A page reads the images of the image boxes and changes nothing of them: the
// store's items write out as they did before, on either road.
TEST_F(FilmPrinterTest, APageChangesNothingOfTheImagesItReads) {
  const dicom::DataSet box = fullBox("STANDARD\\2,1");  // 16-bit words sent as bytes, as some modalities do
  // Writes the first item of each image box's image sequence to a file and joins the bytes, so
  // that any change to an attribute's value, type or length shows in a plain comparison.
  auto written = [&] {
    QByteArray all;
    for (int n = 1; n <= 2; ++n) {
      const QString file = folder.file(QStringLiteral("item%1.dcm").arg(n));
      box.childList().item(n).attributes().item(0x2020, 0x0110).sequence().item(1).writeFile(file);
      QFile f(file);
      EXPECT_TRUE(f.open(QIODevice::ReadOnly));
      const QByteArray bytes = f.readAll();
      // The pattern is the tag (0028,0002) in little endian, from which the comparison starts.
      all += bytes.mid(bytes.indexOf(QByteArray("\x28\x00\x02\x00", 4)));  // past the file meta information
    }
    return all;
  };
  const QByteArray before = written();
  // Checks the premise: the pixel data (7FE0,0010) must be stored as OB. Otherwise a page that
  // turned the bytes into words in place might go unnoticed.
  ASSERT_TRUE(before.contains(QByteArray("\xE0\x7F\x10\x00OB", 6)));
  ASSERT_EQ(printer.DoPrint(box.sopInstanceUid()), 0);
  EXPECT_EQ(written(), before);

  std::vector<RecordingPrintTarget::Page> printed;
  // The same box now prints through page jobs, where the cells are read on another thread, and
  // must come out just as unchanged.
  printer.setPageJobTargets([&] { return std::make_unique<RecordingPageJob>(printed, nullptr); }, 2);
  ASSERT_TRUE(printer.printsLater());
  std::optional<std::int32_t> status;
  printer.DoPrintLater(box.sopInstanceUid(), [&](std::int32_t s) { status = s; });
  serveUntil([&] { return status.has_value(); });
  EXPECT_EQ(status, service::print_status::Success);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_NEAR(greyOf(printed[0].pictures().at(1).picture), 200 * 255 / 2000.0, 1.5);
  EXPECT_EQ(written(), before);
}

// The N-ACTION tells the modality what came of its films: a failed page, an
// empty one, or nothing to print at all.
TEST_F(FilmPrinterTest, PrintStatusSaysWhatWasPrinted) {
  // The header promises 64 x 64 pixels of 16 bits, which is 8192 bytes, but only 64 bytes follow,
  // so the cell cannot be drawn.
  auto shortImage = [] {
    dicom::DataSet image = numbered(1, 64, 64);
    image.attributes().add(0x7FE0, 0x0010, QByteArray(64, '\0'));
    return image;
  };
  struct Case {
    const char* what;
    std::function<QString(testprint::PrintJob&)> make;  // the UID to print
    std::int32_t status;
    size_t pages;
  };
  // A failure outranks a warning: the last case has a failed, an empty and a full film box and
  // answers 0x0110, not 0xB603. It still gives two pages, because a failed page does not stop the
  // film boxes after it.
  const Case cases[] = {
      {"film box with its images", [&](testprint::PrintJob& j) {
         const dicom::DataSet b = j.addFilmBox("STANDARD\\1,2");
         j.setImage(b, 1, numbered(1));
         return b.sopInstanceUid();
       }, 0, 1},
      {"film box with one of two images", [&](testprint::PrintJob& j) {
         const dicom::DataSet b = j.addFilmBox("STANDARD\\1,2");
         j.setImage(b, 2, numbered(2));
         return b.sopInstanceUid();
       }, 0, 1},
      {"film box without any image: printed, with a warning",
       [&](testprint::PrintJob& j) { return j.addFilmBox("STANDARD\\1,2").sopInstanceUid(); }, 0xB603, 1},
      {"film box whose image cannot be drawn", [&](testprint::PrintJob& j) {
         const dicom::DataSet b = j.addFilmBox("STANDARD\\1,1");
         j.setImage(b, 1, shortImage());
         return b.sopInstanceUid();
       }, 0x0110, 0},
      {"film session without film boxes", [&](testprint::PrintJob& j) { return j.session.sopInstanceUid(); }, 0xC600,
       0},
      {"film session whose only film box was deleted", [&](testprint::PrintJob& j) {
         const dicom::DataSet b = j.addFilmBox("STANDARD\\1,1");
         service::PrintObjectStore(j.store).Remove(service::sop::FilmBox, b.sopInstanceUid());
         return j.session.sopInstanceUid();
       }, 0xC600, 0},
      {"film session with a full and an empty film box", [&](testprint::PrintJob& j) {
         j.setImage(j.addFilmBox("STANDARD\\1,1"), 1, numbered(1));
         j.addFilmBox("STANDARD\\1,1");
         return j.session.sopInstanceUid();
       }, 0xB603, 2},
      {"film session with a failed, an empty and a full film box: the failure counts", [&](testprint::PrintJob& j) {
         j.setImage(j.addFilmBox("STANDARD\\1,1"), 1, shortImage());
         j.addFilmBox("STANDARD\\1,1");
         j.setImage(j.addFilmBox("STANDARD\\1,1"), 1, numbered(1));
         return j.session.sopInstanceUid();
       }, 0x0110, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A session prints whatever film boxes it holds, so each case gets a new job, and a new target
    // whose page count starts at 0.
    testprint::PrintJob j(1);
    RecordingPrintTarget t;
    service::FilmPrinter p(env, j.store, t, printerIndex, counters, lut);
    p.lerimagem();
    const QString uid = c.make(j);
    EXPECT_EQ(p.DoPrint(uid), c.status);
    EXPECT_EQ(t.pages.size(), c.pages);
  }

  // A page the printer fails to take is a failure too.
  RecordingPrintTarget failing;
  // Here everything can be drawn and the failure comes only at the end of the page; the page must
  // then be aborted once and answered as failed.
  failing.failEndPage = true;
  testprint::PrintJob j(1);
  service::FilmPrinter p(env, j.store, failing, printerIndex, counters, lut);
  p.lerimagem();
  const dicom::DataSet b = j.addFilmBox("STANDARD\\1,1");
  j.setImage(b, 1, numbered(1));
  EXPECT_EQ(p.DoPrint(b.sopInstanceUid()), 0x0110);
  EXPECT_EQ(failing.aborted, 1);
}

// Blanks around the title are trimmed, hyphens and underscores stay, and other signs become one
// underscore each: in "../x y*é" the two dots and the slash give three, and the space, the star
// and the accented letter give one each. An empty title drops its part of the name together with
// the hyphen.
TEST(PrintJobName, NamesProgramCallerTimeAndPage) {
  const QDateTime at(QDate(2026, 12, 31), QTime(10, 0, 0, 123));
  struct Case {
    const char* ae;
    int page;
    const char* name;
  };
  const Case cases[] = {
      {"CT_SALA1", 7, "Lumivar-CT_SALA1-20261231-100000-123-p7"},
      {" MR-2 ", 1, "Lumivar-MR-2-20261231-100000-123-p1"},  // the padding of an AE title
      {"../x y*é", 2, "Lumivar-___x_y__-20261231-100000-123-p2"},
      {"", 3, "Lumivar-20261231-100000-123-p3"},
  };
  for (const Case& c : cases) EXPECT_EQ(service::printJobName(QString::fromUtf8(c.ae), at, c.page), c.name) << c.ae;
}

TEST_F(FilmPrinterTest, EveryPageHasAJobNameOfItsOwn) {
  fullBox("STANDARD\\1,1");
  fullBox("STANDARD\\1,2");
  printer.setCallingAeTitle("MODALITY_A");
  // The test clock stands still, so both names carry the same time down to the millisecond and
  // only p1 and p2 keep them apart.
  printer.DoPrint(job.session.sopInstanceUid());
  ASSERT_EQ(target.pages.size(), 2u);
  EXPECT_EQ(target.pages[0].documentName, "Lumivar-MODALITY_A-20190717-140231-000-p1");
  EXPECT_EQ(target.pages[1].documentName, "Lumivar-MODALITY_A-20190717-140231-000-p2");
}

TEST_F(FilmPrinterTest, UnknownUidGoesToTheCaller) {
  // An unknown UID is not turned into a status, as an error in composing a page is: the exception
  // reaches the caller before any page is begun.
  EXPECT_THROW(printer.DoPrint("1.2.3.4"), std::runtime_error);
  EXPECT_TRUE(target.pages.empty());
}

TEST_F(FilmPrinterTest, LogLinesAndPrintedSheetLog) {
  options.logProcedures = true;
  options.printerLog = true;
  options.printerLogDetail = true;
  options.detailDialogs = true;
  options.logPeriod = true;
  // Changed after the printer was built and still used for the next page, which goes to the
  // printer with this index.
  printerIndex = 1;
  const dicom::DataSet box = fullBox("STANDARD\\2,3", "LANDSCAPE");
  printer.DoPrint(box.sopInstanceUid());
  // Landscape 15000 wide: cw = 15150 / 2 - 150 = 7425.
  EXPECT_EQ(logLines(), (QStringList{
                            "Imprimindo a folha !!! ",
                            "17/07/2019 14:02:31 : Coluna\\Linha = 2x3 - Margen = 150 - Lagura da(s) coluna(s) = 7425",
                            "17/07/2019 14:02:31 : Orientação = LANDSCAPE",
                            "17/07/2019 14:02:31 : Copias = 2",
                            "17/07/2019 14:02:31 : Enviando para A4 = PDF(1)",
                            "Procedure : Entrando no DOPRINT... ",
                        }));
  EXPECT_EQ(target.pages.at(0).printer, "Lumivar PDF");
  QFile sheet(folder.file("logs/impresso.log"));
  ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
  EXPECT_EQ(sheet.readAll(), QByteArray("17/07/2019 - 14:02:31 : Imprimindo uma folha ( 2 x 3 ) \r\n"));
  sheet.close();
  // Adds its text as a line of its own, with CR LF, after what the sheet log already holds: the
  // line of the printed page must still be there.
  printer.imprimindo("segunda");
  ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
  EXPECT_TRUE(sheet.readAll().endsWith("( 2 x 3 ) \r\nsegunda\r\n"));
}

TEST_F(FilmPrinterTest, ShortPixelDataEndsThePageWithTheErrorLines) {
  // With this setting a page that fails on the service's side asks for a restart, which the
  // fixture's hook collects.
  settings.closeOnErrors = true;
  const dicom::DataSet box = job.addFilmBox("STANDARD\\1,1");
  dicom::DataSet image = numbered(1, 64, 64);
  image.attributes().add(0x7FE0, 0x0010, QByteArray(64, '\0'));
  job.setImage(box, 1, image);
  EXPECT_EQ(printer.DoPrint(box.sopInstanceUid()), 0x0110);
  EXPECT_TRUE(target.pages.empty());
  // The page had been begun when its cell failed, so it must be aborted; otherwise the next page
  // would be drawn on top of it. Neither counter moves for it.
  EXPECT_EQ(target.aborted, 1);
  EXPECT_EQ(counters.pages, 0);
  EXPECT_EQ(counters.images, 0);
  EXPECT_EQ(logLines(),
            (QStringList{"Processo do erro : Processo {Montando a Pagina com as imagens recebidas e convertidas} "
                         "linhas\\Colunas : 1 \\ 1",
                         "Erro fatal na tentativa de imprimir o resultado !!! {Impressora não encontrada ou trafego "
                         "de impressão alta}"}));
  ASSERT_EQ(restarts.size(), 1);
  EXPECT_TRUE(restarts[0].startsWith("- Reiniciando a aplicação automáticamente {Print Film Box} : Erro = pixel data"));

  // The next film box prints on a clean page.
  const dicom::DataSet good = fullBox("STANDARD\\1,1");
  printer.DoPrint(good.sopInstanceUid());
  ASSERT_EQ(target.pages.size(), 1u);
  // A second picture here would be a remnant of the failed page.
  EXPECT_EQ(target.pages[0].pictures().size(), 1u);
}

// With "close after errors" a page that the peer's own objects make impossible
// fails without restarting the service (its own failures, above, do).
TEST_F(FilmPrinterTest, APageThePeersObjectsMakeImpossibleFailsWithoutARestart) {
  settings.closeOnErrors = true;
  struct Case {
    const char* what;
    std::function<void(dicom::DataSet&)> spoil;
  };
  // The case that removes the session must stay last: all cases share the fixture's session, and
  // no later film box could be printed once it is gone.
  const Case cases[] = {
      {"display format ROW\\2 set on the film box",
       [](dicom::DataSet& box) { box.attributes().add(0x2010, 0x0010, "ROW\\2"); }},
      {"an image box gone", [this](dicom::DataSet& box) { job.store.remove(box.childList().item(1)); }},
      {"its film session gone", [this](dicom::DataSet&) { job.store.remove(job.session); }},  // the last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dicom::DataSet box = fullBox("STANDARD\\1,1");
    c.spoil(box);
    // The same status as for a failure of the service itself; only the absence of a restart
    // request tells the two apart.
    EXPECT_EQ(printer.DoPrint(box.sopInstanceUid()), 0x0110);
    EXPECT_EQ(counters.pages, 0);
    EXPECT_TRUE(restarts.isEmpty()) << restarts.join(u'\n').toStdString();
  }
}

// On a composer the cells of a large page are rendered side by side; the page
// must still end with the error of the first bad cell, as in order.
TEST_F(FilmPrinterTest, ACellsErrorOnAComposerIsTheFirstBadCellsAsInOrder) {
  settings.closeOnErrors = true;
  std::vector<RecordingPrintTarget::Page> printed;
  printer.setPageJobTargets([&] { return std::make_unique<RecordingPageJob>(printed, nullptr); }, 1);
  auto shortPixels = [] {
    dicom::DataSet image = numbered(1, 64, 64);
    image.attributes().add(0x7FE0, 0x0010, QByteArray(64, '\0'));
    return image;
  };
  // The number of frames, (0028,0008), is not a number here, which gives an error text different
  // from that of short pixel data.
  auto garbledFrames = [] {
    dicom::DataSet image = numbered(1);
    image.attributes().add(0x0028, 0x0008, "x");
    return image;
  };
  struct Case {
    const char* what;
    // Counted from 1 in print order; the format has 4 x 4 = 16 cells.
    int first;  // the bad cell that comes first
    std::function<dicom::DataSet()> firstImage, laterImage;
    const char* reason;
  };
  const Case cases[] = {
      {"short pixel data first", 3, shortPixels, garbledFrames, "pixel data"},
      {"garbled frames first", 3, garbledFrames, shortPixels, "frame count"},
      {"the last cell", 16, shortPixels, garbledFrames, "pixel data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restarts.clear();
    const dicom::DataSet box = fullBox("STANDARD\\4,4");
    job.setImage(box, c.first, c.firstImage());
    // The two bad cells fail for different reasons, so the text of the restart request tells which
    // one was reported. Cell 16 has no later cell to spoil, and a bad cell 12 would come before
    // it.
    if (c.first < 16) job.setImage(box, 12, c.laterImage());
    std::optional<std::int32_t> status;
    printer.DoPrintLater(box.sopInstanceUid(), [&](std::int32_t st) { status = st; });
    serveUntil([&] { return status.has_value(); });
    EXPECT_EQ(status, 0x0110);
    ASSERT_EQ(restarts.size(), 1);
    EXPECT_TRUE(restarts[0].contains(QLatin1String(c.reason))) << restarts[0].toStdString();
  }
  EXPECT_TRUE(printed.empty());
}

// A composer or a cell's helper that the system gives no thread: the page is
// answered (failed, with a log line, when no composer exists; printed by the
// composer alone when a helper is missing), and the service goes on.
TEST_F(FilmPrinterTest, AThreadThatCannotBeMadeFailsOnlyThePageThatNeededIt) {
  std::vector<RecordingPrintTarget::Page> printed;
  auto targets = [&] { return std::make_unique<RecordingPageJob>(printed, nullptr); };
  // The failure is set up just around setPageJobTargets, so the thread start that fails is the
  // composer's; the 0 afterwards lets later threads start again.
  common::failThreadStarts(1);
  printer.setPageJobTargets(targets, 1);
  common::failThreadStarts(0);
  const dicom::DataSet box = fullBox("STANDARD\\1,1");
  std::optional<std::int32_t> status;
  printer.DoPrintLater(box.sopInstanceUid(), [&](std::int32_t st) { status = st; });
  serveUntil([&] { return status.has_value(); });
  EXPECT_EQ(status, service::print_status::ProcessingFailure);
  EXPECT_TRUE(logBox.text().contains(QStringLiteral("Sem thread para compor a página"))) << logBox.text().toStdString();
  EXPECT_TRUE(printed.empty());

  // Setting the targets again gives the printer a composer, this time with its thread, so the
  // earlier failure does not last.
  printer.setPageJobTargets(targets, 1);
  const dicom::DataSet large = fullBox("STANDARD\\4,4");
  common::failThreadStarts(3);  // the page's helpers
  status.reset();
  printer.DoPrintLater(large.sopInstanceUid(), [&](std::int32_t st) { status = st; });
  serveUntil([&] { return status.has_value(); });
  common::failThreadStarts(0);
  EXPECT_EQ(status, service::print_status::Success);
  ASSERT_EQ(printed.size(), 1u);
  // All 16 cells are on the page: the composer drew those that the missing helpers would have
  // taken.
  EXPECT_EQ(printed[0].pictures().size(), 16u);
}

TEST_F(FilmPrinterTest, ErrorsNameTheStepInProgress) {
  struct Case {
    const char* name;
    std::function<void(dicom::DataSet&)> spoil;
    const char* instruction;
  };
  // The step named is the one in progress when the error came up, which need not be the step that
  // read the wrong value: "STANDARD\0,1" gets past the format step and fails only under the
  // orientation step.
  const Case cases[] = {
      {"no film session reference", [](dicom::DataSet& b) { b.attributes().remove(0x2010, 0x0500); },
       "Instrução {Dados-Sequencia}"},
      {"format without a comma", [](dicom::DataSet& b) { b.attributes().add(0x2010, 0x0010, "STANDARD\\2"); },
       "Instrução {Formato - Coluna e Linha}"},
      {"zero columns", [](dicom::DataSet& b) { b.attributes().add(0x2010, 0x0010, "STANDARD\\0,1"); },
       "Instrução {Orientação}"},
      {"more cells than image boxes", [](dicom::DataSet& b) { b.attributes().add(0x2010, 0x0010, "STANDARD\\2,2"); },
       "Processo {Montando a Pagina com as imagens recebidas e convertidas} linhas\\Colunas : 2 \\ 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logBox.setText({});
    dicom::DataSet box = fullBox("STANDARD\\1,1");
    // The box is complete before it is spoiled, so the one change made here is the only reason for
    // the page to fail.
    c.spoil(box);
    printer.DoPrint(box.sopInstanceUid());
    ASSERT_EQ(logLines().size(), 2);
    EXPECT_EQ(logLines()[0], QStringLiteral("Processo do erro : ") + QString::fromUtf8(c.instruction));
  }
  EXPECT_TRUE(target.pages.empty());
  EXPECT_TRUE(restarts.isEmpty());  // close after errors is off

  // A bad copies value fails at its own step; printer 5 does not exist.
  testprint::PrintJob words;
  words.session.attributes().add(0x2000, 0x0010, "muitas");
  service::FilmPrinter p(env, words.store, target, printerIndex, counters, lut);
  dicom::DataSet box = words.addFilmBox("STANDARD\\1,1");
  logBox.setText({});
  p.DoPrint(box.sopInstanceUid());
  EXPECT_EQ(logLines().value(0), "Processo do erro : Instrução {Cópias}");
  // The copies value is still "muitas", yet the error now names the format step: the printer is
  // selected before the copies are read.
  printerIndex = 5;
  logBox.setText({});
  p.DoPrint(box.sopInstanceUid());
  EXPECT_EQ(logLines().value(0), "Processo do erro : Instrução {Formato - Coluna e Linha}");

  // The black background is the first picture of a page.
  printerIndex = 0;
  words.session.attributes().add(0x2000, 0x0010, "1");
  settings.blackBackground = true;
  // This film box holds no image, so the background is the only picture that can fail.
  target.failPictures = true;
  logBox.setText({});
  p.DoPrint(box.sopInstanceUid());
  EXPECT_EQ(logLines().value(0), "Processo do erro : Instrução {Fundo PRETO}");
  EXPECT_TRUE(target.pages.empty());
}

TEST_F(FilmPrinterTest, DebugModeLetsTheErrorThrough) {
  settings.debugMode = true;
  dicom::DataSet box = fullBox("STANDARD\\1,1");
  box.attributes().add(0x2010, 0x0010, "STANDARD\\0,1");
  // Zero columns, which without debug mode would end in a status and two log lines, now leaves
  // DoPrint as an exception.
  EXPECT_ANY_THROW(printer.DoPrint(box.sopInstanceUid()));
  EXPECT_TRUE(logBox.text().isEmpty());
  // Even when the error goes on to the caller, the page that was begun is aborted first.
  EXPECT_EQ(target.aborted, 1);
}

TEST_F(FilmPrinterTest, HeaderFooterAndBackground) {
  settings.headerOn = true;
  settings.headerText = "Cabeçalho";  // 9 characters: 900 twips
  settings.headerAlignment = "Meio";
  settings.footerOn = true;
  settings.footerText = "Rodape";
  settings.footerAlignment = "Direito";
  settings.blackBackground = true;
  const dicom::DataSet box = fullBox("STANDARD\\1,1", "PORTRAIT");
  printer.DoPrint(box.sopInstanceUid());
  ASSERT_EQ(target.pages.size(), 1u);
  const auto texts = target.pages[0].texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "Cabeçalho");
  // The header stands on the page, one line above the images, which start
  // one header line lower than without it.
  EXPECT_EQ(texts[0].rect.topLeft(), QPointF(5500 - 450, 15 + 280 - 230));
  EXPECT_EQ(texts[1].text, "Rodape");
  // Right-aligned: six characters at 100 twips end exactly at the right edge, 11000.
  EXPECT_EQ(texts[1].rect.topLeft(), QPointF(11000 - 600, 15000 - 230));
  // Background first, 300 wider than the page, as high as the room for images.
  const auto pics = target.pages[0].pictures();
  ASSERT_EQ(pics.size(), 2u);
  // The height is 15000 - 575 = 14425: the page less the top offset of 15 and one line of 280 each
  // for the header and the footer.
  EXPECT_EQ(pics[0].rect, QRectF(0, 15 + 280, 11300, 15000 - (15 + 280 + 280)));
  EXPECT_EQ(qGray(pics[0].picture.pixel(0, 0)), 0);
  EXPECT_GE(pics[1].rect.top(), 15 + 280);
  EXPECT_LE(pics[1].rect.bottom(), 15000 - 280);  // above the footer line
  EXPECT_TRUE(warnings.isEmpty());

  // Texts wider than their room are left out, with a warning; the page prints.
  settings.headerText = QString(111, u'x');
  // 111 characters at 100 twips make 11100, just more than the page's 11000.
  settings.footerText = QString(111, u'y');
  target.pages.clear();
  printer.DoPrint(box.sopInstanceUid());
  ASSERT_EQ(target.pages.size(), 1u);
  EXPECT_TRUE(target.pages[0].texts().empty());
  ASSERT_EQ(warnings.size(), 2);
  // The header is handled before the footer, so the footer's warning is the second one.
  EXPECT_EQ(warnings[1], "Erro ao imprimir o rodapé - Texto maior que o espaço reservado... ");

  // Left-aligned texts too: they would run off the page's right side.
  settings.headerAlignment = "Esquerdo";
  settings.footerAlignment = "Esquerdo";
  target.pages.clear();
  warnings.clear();
  printer.DoPrint(box.sopInstanceUid());
  ASSERT_EQ(target.pages.size(), 1u);
  EXPECT_TRUE(target.pages[0].texts().empty());
  EXPECT_EQ(warnings.size(), 2);
}

TEST_F(FilmPrinterTest, LogoBandsAndPlace) {
  QImage logo(100, 80, QImage::Format_RGB32);
  logo.fill(Qt::red);
  ASSERT_TRUE(logo.save(folder.file("logo.png")));
  settings.logoOn = true;
  settings.logoFile = folder.file("logo.png");
  settings.logoSizeMode = "Dividir \\2 aumentando a DPI";
  settings.logoPositionText = "Meio";
  const service::LogoPreparation prep = printer.lerimagem();
  EXPECT_TRUE(prep.shown);
  // 100 pixels at 15 twips make 1500, which the size mode halves to 750; in the same way the 80
  // pixels of height become 1200 and then 600.
  EXPECT_EQ(prep.widthTwips, 750);
  EXPECT_EQ(prep.heightTwips, 600);
  EXPECT_EQ(prep.heightLabel, "600 Px");
  EXPECT_EQ(prep.widthLabel, "750 Px");
  EXPECT_EQ(printer.bands().headerBand, 600);
  EXPECT_EQ(printer.bands().imageTop, 630);

  const dicom::DataSet box = fullBox("STANDARD\\1,1", "PORTRAIT");
  printer.DoPrint(box.sopInstanceUid());
  const auto pics = target.pages.at(0).pictures();
  ASSERT_EQ(pics.size(), 2u);
  EXPECT_EQ(pics[0].rect, QRectF(5500 - 375, 0, 750, 600));
  // The picture keeps its own pixels and only its rectangle is halved, so the logo prints at twice
  // the density instead of losing detail.
  EXPECT_EQ(pics[0].picture.size(), QSize(100, 80));
  // rh = 15000 - 600 + 150 - 150 = 14400; the image starts below ImageTop 630.
  EXPECT_DOUBLE_EQ(pics[1].rect.y(), 630 + (14400 - 11000) / 2);

  // Letterhead paper adds its title lines; "Vazio" and an unreadable file mean no logo.
  settings.letterhead = true;
  // Each title line takes 280 twips, so two add 560 to the header band and to the top of the
  // images.
  settings.headerLines = 2;
  // bands() keeps its old values until lerimagem() runs again, so each change of settings below is
  // followed by a call before the bands are checked.
  printer.lerimagem();
  EXPECT_EQ(printer.bands().headerBand, 560 + 600);
  EXPECT_EQ(printer.bands().imageTop, 560 + 630);
  settings.logoFile = "Vazio";
  EXPECT_FALSE(printer.lerimagem().shown);
  EXPECT_FALSE(printer.logoOn());
  EXPECT_EQ(printer.bands().imageTop, 560 + 15);
  settings.logoFile = folder.file("nao-existe.png");
  EXPECT_FALSE(printer.lerimagem().shown);
  settings.letterhead = false;
  printer.lerimagem();
  EXPECT_EQ(printer.bands().headerBand, 15);
}

// A logo that leaves the images no room is left out with a warning, and the
// images keep the places they have without it; cells that find no room on the
// page fail it instead of being drawn mirrored.
TEST_F(FilmPrinterTest, ALogoTallerThanThePageIsLeftOut) {
  QImage logo(100, 1200, QImage::Format_RGB32);  // 18000 twips on a page of 15000
  logo.fill(Qt::red);
  ASSERT_TRUE(logo.save(folder.file("logo.png")));
  const dicom::DataSet without = fullBox("STANDARD\\1,2", "PORTRAIT");
  // This page, printed before the logo is switched on, supplies the places with which the later
  // ones are compared.
  ASSERT_EQ(printer.DoPrint(without.sopInstanceUid()), 0);
  const auto expected = target.pages.at(0).pictures();

  settings.logoOn = true;
  settings.logoFile = folder.file("logo.png");
  printer.lerimagem();
  for (const char* format : {"STANDARD\\1,2", "STANDARD\\2,2"}) {
    SCOPED_TRACE(format);
    target.pages.clear();
    warnings.clear();
    const dicom::DataSet box = fullBox(format, "PORTRAIT");
    EXPECT_EQ(printer.DoPrint(box.sopInstanceUid()), 0);
    EXPECT_EQ(warnings, QStringList{"Erro ao imprimir o logotipo - Imagem maior que o espaço reservado... "});
    const auto pics = target.pages.at(0).pictures();
    ASSERT_EQ(pics.size(), static_cast<size_t>(box.childList().count()));
    for (const auto& p : pics) {
      EXPECT_NE(p.picture.size(), logo.size());
      EXPECT_GT(p.rect.width(), 0);
      EXPECT_GT(p.rect.height(), 0);
      EXPECT_GE(p.rect.top(), 15);
      EXPECT_LE(p.rect.bottom(), 15000);
    }
    if (QString::fromLatin1(format).endsWith("1,2")) {
      // Compared exactly: once the logo is dropped, no part of its band may remain in the layout.
      EXPECT_EQ(pics[0].rect, expected[0].rect);
      EXPECT_EQ(pics[1].rect, expected[1].rect);
    }
  }

  // A logo that fits stays, and the same logo halved fits.
  settings.logoSizeMode = "Dividir \\2 aumentando a DPI";
  printer.lerimagem();
  target.pages.clear();
  warnings.clear();
  EXPECT_EQ(printer.DoPrint(fullBox("STANDARD\\1,1", "PORTRAIT").sopInstanceUid()), 0);
  EXPECT_TRUE(warnings.isEmpty());
  // 1200 pixels make 18000 twips, halved to 9000, which leaves room for images on a page of 15000.
  EXPECT_EQ(target.pages.at(0).pictures().at(0).rect, QRectF(0, 0, 750, 9000));

  // More rows than the page holds, logo or not.
  settings.logoOn = false;
  printer.lerimagem();
  target.pages.clear();
  // 200 rows would each get 15135 / 200 - 150, about -74 twips, so the cells have no height at all
  // and the page must fail.
  const dicom::DataSet crowded = fullBox("STANDARD\\1,200", "PORTRAIT");
  EXPECT_EQ(printer.DoPrint(crowded.sopInstanceUid()), service::print_status::ProcessingFailure);
  EXPECT_TRUE(target.pages.empty() || target.pages[0].pictures().empty());
  EXPECT_TRUE(logBox.text().contains("Erro fatal na tentativa de imprimir")) << logBox.text().toStdString();
}

TEST_F(FilmPrinterTest, CompensationNegativeAndLookupTable) {
  // Each call prints a new film box by its own UID, so the boxes that earlier calls left in the
  // session do not come out again.
  auto printedGrey = [&] {
    target.pages.clear();
    const dicom::DataSet box = job.addFilmBox("STANDARD\\1,1");
    job.setImage(box, 1, numbered(4));  // 400 of [0, 2000]: grey 51
    printer.DoPrint(box.sopInstanceUid());
    return greyOf(target.pages.at(0).pictures().at(0).picture);
  };
  EXPECT_NEAR(printedGrey(), 51, 1);
  settings.compensationControl = true;
  // The compensation is added to the image's own window: width 2000 - 1200 = 800 around centre
  // 1000. Everything at or below 600 is black.
  settings.windowWidth = -1200;  // [600, 1400]: 400 is black
  settings.windowLevel = 0;
  EXPECT_EQ(printedGrey(), 0);
  settings.windowWidth = 0;
  // The centre moves to 1000 - 600 = 400 while the width stays 2000, which puts the image's value
  // of 400 in the middle.
  settings.windowLevel = -600;  // [-600, 1400]: 400 is half way
  EXPECT_NEAR(printedGrey(), 128, 1);
  settings.invertedWidth = true;
  EXPECT_NEAR(printedGrey(), 127, 1);
  settings.compensationControl = false;
  // Inversion does not depend on the compensation setting: the plain grey 51 becomes 204.
  EXPECT_NEAR(printedGrey(), 255 - 51, 1);
  settings.invertedWidth = false;
  settings.printLut = true;
  // Grey 51 falls between entries 8 and 9 of the print table (67 and 70).
  const int g = printedGrey();
  EXPECT_GE(g, 67);
  EXPECT_LE(g, 70);
}

TEST_F(FilmPrinterTest, SavedImagesGoToTheDayFolder) {
  settings.saveImages = true;
  const dicom::DataSet box = fullBox("STANDARD\\2,1");
  printer.DoPrint(box.sopInstanceUid());
  const QDir day(folder.file("imagens/17-07-2019"));
  const QStringList dcm = day.entryList({"*.dcm"}, QDir::Files);
  ASSERT_EQ(dcm.size(), 2);
  const dicom::DataSet saved = dicom::DataSet::readFile(day.filePath(dcm[0]));
  EXPECT_EQ(saved.sopClassUid(), "1.2.840.10008.5.1.4.1.1.7");
  // The saved copy gets a SOP Instance UID of its own, which is also its file name.
  EXPECT_EQ(saved.sopInstanceUid() + ".dcm", dcm[0]);
  // The image box itself keeps no UID of the copy.
  EXPECT_FALSE(box.childList().item(1).attributes().item(0x2020, 0x0110).sequence().item(1)
                   .attributes().item(0x0008, 0x0018).exists());

  // A file with meta information naming explicit VR little endian.
  QFile raw(day.filePath(dcm[0]));
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QByteArray bytes = raw.readAll();
  // A DICOM file starts with a preamble of 128 bytes, so the magic word stands at offset 128.
  EXPECT_EQ(bytes.mid(128, 4), "DICM");
  // The element is (0002,0010) with type UI and length 0x14 = 20: the UID has 19 characters and is
  // padded with a NUL to an even length. The literal is split after \x00 because a hex escape
  // would otherwise take in the digits that follow.
  EXPECT_TRUE(bytes.contains(QByteArray("\x02\x00\x10\x00UI\x14\x00" "1.2.840.10008.1.2.1", 27) + '\0'));

  settings.convertToBmp = true;
  printer.DoPrint(box.sopInstanceUid());
  const QStringList bmp = day.entryList({"*.BMP"}, QDir::Files);
  ASSERT_EQ(bmp.size(), 2);
  EXPECT_EQ(QImage(day.filePath(bmp[0]), "BMP").size(), QSize(8, 8));
  EXPECT_EQ(counters.pages, 2);

  // A folder written the Windows way and relative counts from the program folder.
  settings.convertToBmp = false;
  // The backslash must become a folder separator and the path must be taken from the program
  // folder, not from the directory the process runs in.
  settings.imageFolder = "imagens\\relativa";
  printer.DoPrint(box.sopInstanceUid());
  EXPECT_EQ(QDir(folder.file("imagens/relativa/17-07-2019")).entryList({"*.dcm"}, QDir::Files).size(), 2);
}

// The page relies on the table keeping black black, white white, and every
// step of grey in its order.
TEST(PrintLookupTable, RisesFromBlackToWhiteWithoutTurningBack) {
  const auto t = service::standardPrintLookupTable();
  EXPECT_EQ(t.front(), 0);
  // Entries are greys scaled by 256, so white is 255 * 256 = 65280.
  EXPECT_EQ(t.back(), 255 * 256);
  // Strictly rising, so no two entries share a grey; equal neighbours would merge two steps of the
  // image into one.
  for (size_t k = 1; k < t.size(); ++k) EXPECT_LT(t[k - 1], t[k]) << "entry " << k;
}

}  // namespace

namespace {

// Memory a burst of pages freed in the middle of the heap stays resident until
// it is given back: once no page waits, the printer gives it back.
TEST_F(FilmPrinterTest, FreedMemoryGoesBackOnceNoPageWaits) {
#ifdef LUMIVAR_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory whatever the heap is told";
#endif
  std::vector<RecordingPrintTarget::Page> printed;
  printer.setPageJobTargets([&] { return std::make_unique<RecordingPageJob>(printed, nullptr); }, 1);
  // As a double, held less 96 MiB can fall below zero without wrapping round.
  auto resident = [] { return static_cast<double>(platform::residentBytesOfProcess(QCoreApplication::applicationPid())); };
  // 128 MiB freed below a block still in use: no trim of the heap's top reaches it.
  std::vector<char*> blocks;
  for (int i = 0; i < 2048; ++i) {
    // 64 KiB is below glibc's default limit for giving a block a mapping of its own, so there the
    // blocks lie in the heap and freeing them need not return their memory at once.
    blocks.push_back(static_cast<char*>(std::malloc(64 * 1024)));
    // Writing to the block makes its memory resident; untouched pages would not count in the
    // measurement.
    std::memset(blocks.back(), 1, 64 * 1024);
  }
  char* above = static_cast<char*>(std::malloc(64 * 1024));
  std::memset(above, 1, 64 * 1024);
  for (char* b : blocks) std::free(b);
  // Measured after the blocks are freed, so the drop awaited below is not caused by free() itself.
  const double held = resident();

  const dicom::DataSet box = fullBox("STANDARD\\1,1");
  std::optional<std::int32_t> status;
  printer.DoPrintLater(box.sopInstanceUid(), [&](std::int32_t s) { status = s; });
  serveUntil([&] { return status.has_value(); });
  ASSERT_EQ(status, service::print_status::Success);
  // Asks for 96 of the 128 MiB, leaving a margin for memory that is in use again. It waits instead
  // of checking once, because the memory may be given back only after the page has been answered.
  serveUntil([&] { return resident() < held - 96.0 * 1024 * 1024; });
  // Freed last: until the check is over, this block must keep the freed memory away from the top
  // of the heap.
  std::free(above);
}

}  // namespace
