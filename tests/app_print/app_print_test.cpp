// The built Lumivar, started in a program folder of its own the way the run
// script starts it, printing for dcmjs-dimse (a print client nobody here wrote)
// on its built-in PDF printer: the pages are read back with poppler and every
// picture is looked for where the page layout puts it; the printed-sheet log
// and the saved images show the page and image counts.
#include "support/peer_required.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>

#include <QDateTime>
#include <QFile>

#include <cmath>
#include <memory>
#include <optional>

#include "app/program_folder.h"
#include "app_print/print_peer.h"
#include "common/linefile.h"
#include "platform/printing/qt_print_target.h"
#include "service/page_layout.h"
#include "support/node_peer.h"
#include "support/pdf_pages.h"
#include "test_scu.h"

namespace {

namespace layout = service::layout;

constexpr int kDpi = 100;
constexpr int kImageSize = 16;  // pixels a side of every test image

// A program folder whose settings save every printed image (one file per image
// counted), optionally with colour image boxes; the printer file names the
// built-in printer, so the machine's own queues play no part; the diagnostic
// options write the printed-sheet log.
class PrintingProgram {
 public:
  explicit PrintingProgram(bool colour, const QString& printerLine = QStringLiteral("Lumivar PDF"))
      : folder_(QStringLiteral(LUMIVAR_PROGRAM_BIN "/Lumivar")) {
    QStringList settings = LumivarFolder::settingsLines(folder_.port());
    setSettingsLine(settings, L::SaveImages, QStringLiteral("1"));
    setSettingsLine(settings, L::ImageFolder, imageFolder());
    setSettingsLine(settings, L::ColorPrinting, colour ? QStringLiteral("1") : QStringLiteral("0"));
    QStringList options(10, QStringLiteral("0"));
    options[6] = QStringLiteral("1");  // chk_logper
    ok_ = folder_.ok() && common::writeLines(folder_.file(QStringLiteral("ctrl/dpconfig.ini")), settings) &&
          common::writeLines(folder_.file(QStringLiteral("ctrl/dpconfigimp.ini")), {printerLine}) &&
          common::writeLines(folder_.file(QStringLiteral("ctrl/templog.ini")), options);
  }
  ~PrintingProgram() {
    if (process_) LumivarFolder::stop(*process_);
  }

  // Started with an empty command line, as the run script does; true once it listens.
  bool start() {
    if (!ok_) return false;
    process_ = folder_.start({}, QStringLiteral("pt_BR.UTF-8"), folder_.withoutQueues());
    return process_ && folder_.waitForListening(process_.get(), 60000);
  }
  QString errors() const { return process_ ? QString::fromLocal8Bit(process_->readAllStandardError()) : QString(); }
  bool running() const { return process_ && process_->state() == QProcess::Running; }
  quint16 port() const { return folder_.port(); }
  // Resident memory of the running program, in KiB; 0 when unknown.
  qint64 residentKib() const {
    QFile status(QStringLiteral("/proc/%1/status").arg(process_ ? process_->processId() : 0));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
  }
  qint64 processId() const { return process_ ? process_->processId() : 0; }
  QStringList rebootLines() const { return folder_.rebootLines(); }
  bool waitForStartLine() const {
    return folder_.waitForRebootLine(QString::fromUtf8("- Iniciando a aplicação normalmente..."), process_.get());
  }

  // Runs a print peer script against the program; its output lines.
  QStringList runPeer(const QString& body, QString* failure) const {
    const testpeers::NodeRun run =
        testpeers::runNodePeer(testpeers::printPeerScript(port(), body), [] { return true; }, 120000);
    if (!run.started || run.exitCode != 0)
      *failure = QStringLiteral("peer exit %1:\n%2").arg(run.exitCode).arg(run.output);
    return run.output.split(u'\n', Qt::SkipEmptyParts);
  }

  // The PDF files of the built-in printer, oldest first (their names sort by time).
  QStringList pdfFiles() const {
    QDir dir(folder_.file(QStringLiteral("pdf")));
    QStringList files;
    for (const QString& f : dir.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
      files << dir.filePath(f);
    return files;
  }
  std::optional<QStringList> sheetLog() const {
    return common::readLines(folder_.file(QStringLiteral("logs/impresso.log")));
  }
  // Every image saved after it was drawn, in all day folders.
  int savedImages() const {
    int n = 0;
    QDirIterator it(imageFolder(), {QStringLiteral("*.dcm")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      ++n;
    }
    return n;
  }

 private:
  QString imageFolder() const { return folder_.file(QStringLiteral("imagens")); }

  LumivarFolder folder_;
  std::unique_ptr<QProcess> process_;
  bool ok_ = false;
};

bool peersInstalled() { return testpeers::peersInstalled(); }

// What the program's printer gives a page in this orientation: the printable
// area in twips and where it lies on the paper.
struct PaperGeometry {
  platform::PrintableArea area;
  QRectF onPaper;
};
PaperGeometry builtInPrinter(platform::PageOrientation orientation) {
  platform::QtPrintTarget printer(QDir::tempPath());
  printer.selectPrinter(static_cast<int>(printer.printerNames().size()) - 1);
  printer.setOrientation(orientation);
  return {printer.printableArea(), printer.printableRectOnPaper()};
}

// One rendered page and the layout of its film box; points are in twips of the
// printable area.
class Page {
 public:
  Page(const QString& pdf, platform::PageOrientation orientation, int columns, int rows)
      : geometry_(builtInPrinter(orientation)), image_(testprint::renderPdfPage(pdf, kDpi)) {
    map_ = {geometry_.onPaper, kDpi};
    layout::GridInput in;
    in.width = geometry_.area.width;
    in.height = geometry_.area.height;
    in.columns = columns;
    in.rows = rows;
    grid_ = layout::grid(in);
  }
  bool ok() const { return !image_.isNull(); }
  QSize pixelSize() const { return image_.size(); }

  QRgb at(double x, double y) const { return image_.pixel(map_.at(x, y)); }
  int grey(double x, double y) const { return qGray(at(x, y)); }

  // Where the square test picture of cell (row, column) stands, on the page.
  QRectF picture(int row, int column) const {
    const int side = layout::himetricFromPixels(kImageSize);
    const layout::Placement p = layout::fitPicture(layout::cellOrigin(grid_, row, column, 0, 0),
                                                   grid_.columnWidth, grid_.rowHeight, side, side);
    return {p.x, layout::kBandWithoutLogo + p.y, p.width, p.height};
  }
  // The cell itself (the picture is centred in it across its fitted direction).
  QRectF cell(int row, int column) const {
    const layout::Point o = layout::cellOrigin(grid_, row, column, 0, 0);
    return {static_cast<double>(o.x), static_cast<double>(layout::kBandWithoutLogo + o.y),
            static_cast<double>(grid_.columnWidth), static_cast<double>(grid_.rowHeight)};
  }
  const layout::Grid& grid() const { return grid_; }

 private:
  PaperGeometry geometry_;
  QImage image_;
  testprint::PageMap map_;
  layout::Grid grid_;
};

constexpr int kPaper = 235;  // at least this light where nothing is printed

// The uniform grey `value` fills the picture of the cell to near its edges; the
// paper shows around it, in the cell's free band and in the gaps to the
// neighbouring cells.
void expectGreyCell(const Page& page, int row, int column, int value) {
  SCOPED_TRACE(QStringLiteral("cell (%1, %2)").arg(row).arg(column).toStdString());
  const QRectF p = page.picture(row, column);
  const QRectF c = page.cell(row, column);
  const double inset = std::min(p.width(), p.height()) / 10;
  for (const QPointF& in : {p.center(), p.topLeft() + QPointF(inset, inset), p.bottomRight() - QPointF(inset, inset)})
    EXPECT_NEAR(page.grey(in.x(), in.y()), value, 12) << "inside at " << in.x() << "," << in.y();
  // The free band beside the picture, when the fit left one wider than a few pixels.
  if (p.left() - c.left() > 60) { EXPECT_GT(page.grey((c.left() + p.left()) / 2, p.center().y()), kPaper); }
  if (p.top() - c.top() > 60) { EXPECT_GT(page.grey(p.center().x(), (c.top() + p.top()) / 2), kPaper); }
  // Half a gap to the right of and below the cell.
  const double half = layout::kCellGap / 2.0;
  if (column < page.grid().columns) { EXPECT_GT(page.grey(c.right() + half, c.center().y()), kPaper) << "gap right"; }
  if (row < page.grid().rows) { EXPECT_GT(page.grey(c.center().x(), c.bottom() + half), kPaper) << "gap below"; }
}

// The lines of `output` that start with `word` and a blank.
QStringList linesOf(const QStringList& output, const QString& word) {
  QStringList found;
  for (const QString& l : output)
    if (l.startsWith(word + u' ')) found << l.mid(word.size() + 1).trimmed();
  return found;
}

// The cell lines of one film box answer: class and instance UID per image box.
struct Cell {
  QString sopClass;
  QString instance;
};
std::vector<Cell> cellsOf(const QStringList& output, int from, int count) {
  std::vector<Cell> cells;
  const QStringList lines = linesOf(output, QStringLiteral("cell"));
  for (int i = from; i < from + count && i < lines.size(); ++i) {
    const QStringList w = lines[i].split(u' ');
    if (w.size() == 3) cells.push_back({w[1], w[2]});
  }
  return cells;
}

void expectSheetLines(const std::optional<QStringList>& log, const QStringList& formats) {
  ASSERT_TRUE(log.has_value()) << "no logs/impresso.log";
  ASSERT_EQ(log->size(), formats.size()) << log->join(u'\n').toStdString();
  for (int i = 0; i < formats.size(); ++i) {
    // date - time : Imprimindo uma folha ( columns x rows ) with the blank at the end
    const QRegularExpression line(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} - \\d\\d:\\d\\d:\\d\\d : Imprimindo uma folha \\( ") +
                                  QRegularExpression::escape(formats[i]) + QStringLiteral(" \\) $"));
    EXPECT_TRUE(line.match(log->at(i)).hasMatch()) << log->at(i).toStdString();
  }
}

std::string text(const QStringList& lines) { return lines.join(u'\n').toStdString(); }

TEST(PrintingProgram, GreyFilmBoxesComeOutWhereTheLayoutPutsThem) {
  REQUIRE_PEER(peersInstalled(), "tests/peers not installed (npm ci)");
  PrintingProgram program(false);
  ASSERT_TRUE(program.start()) << program.errors().toStdString();

  // One film session, two film boxes. Box 1 (1 x 1): a square picture, black on
  // the left, white on the right. Box 2 (2 x 3): image box n gets grey 30 n - 10,
  // sent last to first; image box 6 gets no image.
  const QString body = QStringLiteral(R"(
  const p = new Peer(GREY);
  const s = await p.session();
  say('session', s.getStatus());
  const sessionUid = s.getAffectedSopInstanceUid();

  const one = await p.filmBox(sessionUid, 'STANDARD\\1,1', 'PORTRAIT');
  say('filmbox', one.getStatus());
  const oneCells = sayCells(one);
  say('set', (await p.setImage(oneCells[0], greyImage(16, (x) => (x < 8 ? 0 : 255)))).getStatus());
  say('print', (await p.print(one.getAffectedSopInstanceUid())).getStatus());

  const six = await p.filmBox(sessionUid, 'STANDARD\\2,3', 'PORTRAIT');
  say('filmbox', six.getStatus());
  const sixCells = sayCells(six);
  for (let n = 5; n >= 1; n--)
    say('set', (await p.setImage(sixCells[n - 1], greyImage(16, () => 30 * n - 10))).getStatus());
  say('print', (await p.print(six.getAffectedSopInstanceUid())).getStatus());
  say('delete', (await p.remove(SESSION, sessionUid)).getStatus());
  await p.release();
  say('released');
)");
  QString failure;
  const QStringList out = program.runPeer(body, &failure);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  EXPECT_EQ(linesOf(out, QStringLiteral("session")), QStringList{QStringLiteral("0")}) << text(out);
  EXPECT_EQ(linesOf(out, QStringLiteral("filmbox")), QStringList({"0", "0"})) << text(out);
  EXPECT_EQ(linesOf(out, QStringLiteral("set")), QStringList(6, QStringLiteral("0"))) << text(out);
  EXPECT_EQ(linesOf(out, QStringLiteral("print")), QStringList({"0", "0"})) << text(out);
  EXPECT_EQ(linesOf(out, QStringLiteral("delete")), QStringList{QStringLiteral("0")}) << text(out);
  ASSERT_EQ(linesOf(out, QStringLiteral("cells")), QStringList({"1", "6"})) << text(out);

  // Six grey image boxes, each its own instance; that they come in creation
  // order shows on the page: answer item n is printed in cell n.
  const std::vector<Cell> six = cellsOf(out, 1, 6);
  ASSERT_EQ(six.size(), 6u) << text(out);
  QSet<QString> uids;
  for (const Cell& c : six) {
    EXPECT_EQ(c.sopClass, QStringLiteral("1.2.840.10008.5.1.1.4"));
    uids.insert(c.instance);
  }
  EXPECT_EQ(uids.size(), 6);

  const QStringList pdfs = program.pdfFiles();
  ASSERT_EQ(pdfs.size(), 2) << pdfs.join(u' ').toStdString();
  for (const QString& pdf : pdfs) EXPECT_EQ(testprint::pdfPageCount(pdf), 1) << pdf.toStdString();

  {
    SCOPED_TRACE("STANDARD\\1,1");
    const Page page(pdfs[0], platform::PageOrientation::Portrait, 1, 1);
    ASSERT_TRUE(page.ok());
    EXPECT_LT(page.pixelSize().width(), page.pixelSize().height());  // portrait
    // A square picture in a tall cell fills the width and is centred in the height.
    const QRectF p = page.picture(1, 1);
    EXPECT_NEAR(p.width(), page.grid().columnWidth, 1);
    EXPECT_NEAR(p.top() - page.cell(1, 1).top(), page.cell(1, 1).bottom() - p.bottom(), 1);
    EXPECT_LT(page.grey(p.left() + p.width() / 4, p.center().y()), 30);       // black half
    EXPECT_GT(page.grey(p.right() - p.width() / 4, p.center().y()), kPaper);  // white half
    EXPECT_GT(page.grey(p.left() + p.width() / 4, p.top() - 300), kPaper);    // paper above
    EXPECT_GT(page.grey(p.left() + p.width() / 4, p.bottom() + 300), kPaper);  // and below
    EXPECT_LT(page.grey(p.left() + p.width() / 4, p.top() + 150), 30);       // black to near its top
  }
  {
    SCOPED_TRACE("STANDARD\\2,3");
    const Page page(pdfs[1], platform::PageOrientation::Portrait, 2, 3);
    ASSERT_TRUE(page.ok());
    for (int n = 1; n <= 5; ++n) expectGreyCell(page, (n - 1) / 2 + 1, (n - 1) % 2 + 1, 30 * n - 10);
    const QRectF empty = page.cell(3, 2);
    EXPECT_GT(page.grey(empty.center().x(), empty.center().y()), kPaper);  // image box 6: blank
  }

  // Pages: one sheet log line each; images: one saved file each, the blank cell not counted.
  expectSheetLines(program.sheetLog(), {QStringLiteral("1 x 1"), QStringLiteral("2 x 3")});
  EXPECT_EQ(program.savedImages(), 6);
  EXPECT_TRUE(program.running());
}

TEST(PrintingProgram, ColourFilmBoxComesOutInColourOnALandscapePagePerCopy) {
  REQUIRE_PEER(peersInstalled(), "tests/peers not installed (npm ci)");
  PrintingProgram program(true, QStringLiteral("LUMIVAR PDF"));  // the name in other letter case
  ASSERT_TRUE(program.start()) << program.errors().toStdString();

  // 2 x 1, two copies: image box 1 red on the left and green on the right,
  // image box 2 blue.
  const QString body = QStringLiteral(R"(
  const p = new Peer(COLOUR);
  const s = await p.session('', '2');
  say('session', s.getStatus());
  const sessionUid = s.getAffectedSopInstanceUid();
  const box = await p.filmBox(sessionUid, 'STANDARD\\2,1', 'LANDSCAPE');
  say('filmbox', box.getStatus());
  const cells = sayCells(box);
  say('set', (await p.setImage(cells[0], colourImage(16, (x) => (x < 8 ? [255, 0, 0] : [0, 255, 0])))).getStatus());
  say('set', (await p.setImage(cells[1], colourImage(16, () => [0, 0, 255]))).getStatus());
  say('print', (await p.print(box.getAffectedSopInstanceUid())).getStatus());
  say('delete', (await p.remove(SESSION, sessionUid)).getStatus());
  await p.release();
)");
  QString failure;
  const QStringList out = program.runPeer(body, &failure);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  for (const char* word : {"session", "filmbox", "print", "delete"})
    EXPECT_EQ(linesOf(out, QString::fromLatin1(word)), QStringList{QStringLiteral("0")}) << word << "\n" << text(out);
  EXPECT_EQ(linesOf(out, QStringLiteral("set")), QStringList({"0", "0"})) << text(out);
  const std::vector<Cell> cells = cellsOf(out, 0, 2);
  ASSERT_EQ(cells.size(), 2u) << text(out);
  for (const Cell& c : cells) EXPECT_EQ(c.sopClass, QStringLiteral("1.2.840.10008.5.1.1.4.1"));

  const QStringList pdfs = program.pdfFiles();
  ASSERT_EQ(pdfs.size(), 1) << pdfs.join(u' ').toStdString();
  EXPECT_EQ(testprint::pdfPageCount(pdfs[0]), 2);  // one page per copy
  const QSizeF points = testprint::pdfPageSizePoints(pdfs[0]);
  EXPECT_GT(points.width(), points.height());  // landscape

  const Page page(pdfs[0], platform::PageOrientation::Landscape, 2, 1);
  ASSERT_TRUE(page.ok());
  auto expectColour = [&](double x, double y, QRgb want, const char* what) {
    const QRgb got = page.at(x, y);
    EXPECT_NEAR(qRed(got), qRed(want), 30) << what;
    EXPECT_NEAR(qGreen(got), qGreen(want), 30) << what;
    EXPECT_NEAR(qBlue(got), qBlue(want), 30) << what;
  };
  const QRectF first = page.picture(1, 1);
  const QRectF second = page.picture(1, 2);
  expectColour(first.left() + first.width() / 4, first.center().y(), qRgb(255, 0, 0), "red half");
  expectColour(first.right() - first.width() / 4, first.center().y(), qRgb(0, 255, 0), "green half");
  expectColour(second.center().x(), second.center().y(), qRgb(0, 0, 255), "blue picture");
  expectColour(page.cell(1, 1).right() + layout::kCellGap / 2.0, first.center().y(), qRgb(255, 255, 255), "gap");
  expectColour(first.center().x(), first.top() - 300, qRgb(255, 255, 255), "paper above");

  expectSheetLines(program.sheetLog(), {QStringLiteral("2 x 1")});  // copies are not sheets
  EXPECT_EQ(program.savedImages(), 2);
}

TEST(PrintingProgram, ClosingOneAssociationTakesOnlyItsOwnObjects) {
  REQUIRE_PEER(peersInstalled(), "tests/peers not installed (npm ci)");
  PrintingProgram program(false);
  ASSERT_TRUE(program.start()) << program.errors().toStdString();

  // A and B each hold a film session (A also a film box with its image) under
  // UIDs the peer chose, so a third association can tell by a duplicate refusal
  // (0x0111 = 273) which objects are still in the store. B stays open while A
  // closes, then prints.
  const QString body = QStringLiteral(R"(
  const root = '1.2.826.0.1.3680043.9.7391.';
  const A_SESSION = root + '1', A_BOX = root + '2', B_SESSION = root + '3';
  // Creates the objects on a fresh association and says what each answer was.
  const probe = async (what) => {
    const c = new Peer(GREY);
    const st = [(await c.session(A_SESSION)).getStatus(), (await c.filmBox(A_SESSION, 'STANDARD\\1,1', 'PORTRAIT', A_BOX)).getStatus(),
                (await c.session(B_SESSION)).getStatus()];
    await c.release();
    return st;
  };
  const a = new Peer(GREY), b = new Peer(GREY);
  say('b-session', (await b.session(B_SESSION)).getStatus());
  say('a-session', (await a.session(A_SESSION)).getStatus());
  const aBox = await a.filmBox(A_SESSION, 'STANDARD\\1,1', 'PORTRAIT', A_BOX);
  say('a-filmbox', aBox.getStatus());
  say('a-set', (await a.setImage(sayCells(aBox)[0], greyImage(16, () => 100))).getStatus());
  say('while-open', ...(await probe()));
  await a.release();
  // The server handles A's close as an event of its own; a probe may come first.
  // The deadline only bounds a hang.
  let after;
  const until = Date.now() + 30000;
  do {
    after = await probe();
  } while (after[0] === 273 && Date.now() < until);
  say('after-close', ...after);

  const bBox = await b.filmBox(B_SESSION, 'STANDARD\\1,1', 'PORTRAIT');
  say('b-filmbox', bBox.getStatus());
  say('b-set', (await b.setImage(sayCells(bBox)[0], greyImage(16, () => 60))).getStatus());
  say('b-print', (await b.print(bBox.getAffectedSopInstanceUid())).getStatus());
  say('b-delete', (await b.remove(SESSION, B_SESSION)).getStatus());
  await b.release();
)");
  QString failure;
  const QStringList out = program.runPeer(body, &failure);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  for (const char* word : {"b-session", "a-session", "a-filmbox", "a-set", "b-filmbox", "b-set", "b-print", "b-delete"})
    EXPECT_EQ(linesOf(out, QString::fromLatin1(word)), QStringList{QStringLiteral("0")}) << word << "\n" << text(out);
  // While A is open its two objects and B's session are all taken.
  EXPECT_EQ(linesOf(out, QStringLiteral("while-open")), QStringList{QStringLiteral("273 273 273")}) << text(out);
  // After A's close: A's session and film box are gone, B's session is still there.
  EXPECT_EQ(linesOf(out, QStringLiteral("after-close")), QStringList{QStringLiteral("0 0 273")}) << text(out);

  const QStringList pdfs = program.pdfFiles();
  ASSERT_EQ(pdfs.size(), 1) << pdfs.join(u' ').toStdString();
  const Page page(pdfs[0], platform::PageOrientation::Portrait, 1, 1);
  ASSERT_TRUE(page.ok());
  expectGreyCell(page, 1, 1, 60);  // B's image, not A's
  expectSheetLines(program.sheetLog(), {QStringLiteral("1 x 1")});
  EXPECT_EQ(program.savedImages(), 1);
}

// One print job of a STANDARD\2,3 film box with six small grey images; a job
// that is refused for the server's limits tries again until `giveUpMs` is over.
// `admittedAt` is when the server last let a job in (its clock time in ms).
const char* kRetriedJob = R"(
let admittedAt = 0;
const job = async (giveUpMs) => {
  const started = Date.now();
  for (;;) {
    const p = new Peer(GREY);
    try {
      const s = await p.session();
      admittedAt = Date.now();
      const box = await p.filmBox(s.getAffectedSopInstanceUid(), 'STANDARD\\2,3', 'PORTRAIT');
      const cells = box.getDataset().getElement('ReferencedImageBoxSequence') || [];
      for (const c of cells) await p.setImage(c, greyImage(16, () => 100));
      const status = (await p.print(box.getAffectedSopInstanceUid())).getStatus();
      await p.release();
      return status;
    } catch (e) {
      if (!/rejected|closed|ECONNRESET/.test(String(e)) || Date.now() - started > giveUpMs) throw e;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
};
)";

// Peers that associate and say nothing hold every slot until the idle deadline
// frees them; a real client then gets through. What counts is when it gets in:
// the page it prints after that and node's start and end take what time a
// loaded machine gives them.
TEST(PrintingProgram, SilentAssociationsHoldTheSlotsOnlyUntilTheIdleDeadline) {
  REQUIRE_PEER(peersInstalled(), "tests/peers not installed (npm ci)");
  PrintingProgram program(false);
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  std::vector<int> silent;
  const qint64 openedAt = QDateTime::currentMSecsSinceEpoch();
  int accepted = 0;
  for (int i = 0; i < 64; ++i) {  // four addresses, each within its quarter
    const int fd = testscu::connectFrom(program.port(), "127.0.0." + std::to_string(2 + i / 16));
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
    testscu::sendBytes(fd, testscu::associateRequest());
    accepted += testscu::readAssociateAnswer(fd).pduType == 2;
  }
  EXPECT_EQ(accepted, 64);
  QString failure;
  const QStringList out =
      program.runPeer(QString::fromLatin1(kRetriedJob) + QStringLiteral("say('print', await job(80000)); say('admitted', admittedAt);"),
                      &failure);
  for (int fd : silent) testscu::closeConnection(fd);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  EXPECT_EQ(linesOf(out, QStringLiteral("print")), QStringList{QStringLiteral("0")}) << text(out);
  const QStringList admitted = linesOf(out, QStringLiteral("admitted"));
  ASSERT_EQ(admitted.size(), 1) << text(out);
  EXPECT_LT(admitted[0].toLongLong() - openedAt, 70000) << text(out);
  EXPECT_EQ(program.pdfFiles().size(), 1);
}

// Fifty modalities print at once, five times over: every page comes out, every
// sheet is logged, and the program keeps nothing of finished associations.
TEST(PrintingProgram, FiftyConcurrentJobsAllPrintWaveAfterWave) {
  REQUIRE_PEER(peersInstalled(), "tests/peers not installed (npm ci)");
  PrintingProgram program(false);
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  const QString wave = QString::fromLatin1(kRetriedJob) + QStringLiteral(R"(
  const statuses = await Promise.all(Array.from({ length: 50 }, () => job(60000)));
  say('printed', statuses.filter((s) => s === 0).length);
)");
  qint64 afterFirst = 0, afterLast = 0;
  for (int w = 1; w <= 5; ++w) {
    SCOPED_TRACE(w);
    QString failure;
    const QStringList out = program.runPeer(wave, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(linesOf(out, QStringLiteral("printed")), QStringList{QStringLiteral("50")}) << text(out);
    EXPECT_EQ(program.pdfFiles().size(), 50 * w);
    const auto sheets = program.sheetLog();
    ASSERT_TRUE(sheets);
    EXPECT_EQ(sheets->size(), 50 * w);
    (w == 1 ? afterFirst : afterLast) = program.residentKib();
  }
  ASSERT_GT(afterFirst, 0);
#ifndef LUMIVAR_SANITIZED
  EXPECT_LT(afterLast, afterFirst * 11 / 10) << "KiB after the first wave " << afterFirst << ", after the fifth "
                                             << afterLast;
#endif
  EXPECT_TRUE(program.running());
}

// A refused N-GET is answered, so the watchdog that restarts a blocked N-GET
// stays off: after 30 s the same process still serves, and a film box that
// another modality made ready meanwhile prints.
TEST(PrintingProgram, RefusedNGetRestartsNothingAndAnotherModalityStillPrints) {
  REQUIRE_PEER(peersInstalled(), "tests/peers not installed (npm ci)");
  PrintingProgram program(false);
  ASSERT_TRUE(program.start()) << program.errors().toStdString();
  const qint64 pid = program.processId();
  // The port opens before the start line is written: take the log after it.
  ASSERT_TRUE(program.waitForStartLine());
  const QStringList rebootBefore = program.rebootLines();

  const QString body = QStringLiteral(R"(
  const { NGetRequest } = requests;
  const b = new Peer(GREY);
  const s = await b.session();
  const box = await b.filmBox(s.getAffectedSopInstanceUid(), 'STANDARD\\1,1', 'PORTRAIT');
  say('b-set', (await b.setImage(sayCells(box)[0], greyImage(16, () => 80))).getStatus());

  // A modality whose image cannot be drawn learns it at its N-SET, and that
  // its page came out empty.
  const a = new Peer(GREY);
  const aSession = await a.session();
  const aBox = await a.filmBox(aSession.getAffectedSopInstanceUid(), 'STANDARD\\1,1', 'PORTRAIT');
  const bad = greyImage(16, () => 10);
  bad.BasicGrayscaleImageSequence[0].Rows = 64;  // more rows than its pixel data holds
  say('a-set', (await a.setImage(sayCells(aBox)[0], bad)).getStatus());
  say('a-print', (await a.print(aBox.getAffectedSopInstanceUid())).getStatus());
  say('a-nget', (await a.send(new NGetRequest('1.2.840.10008.5.1.1.16', '1.2.840.10008.5.1.1.17.9', [], GREY))).getStatus());
  await a.release();
  await new Promise((resolve) => setTimeout(resolve, 30000));
  say('b-print', (await b.print(box.getAffectedSopInstanceUid())).getStatus());
  await b.release();
)");
  QString failure;
  const QStringList out = program.runPeer(body, &failure);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  EXPECT_EQ(linesOf(out, QStringLiteral("a-set")), QStringList{QStringLiteral("262")}) << text(out);     // 0x0106
  EXPECT_EQ(linesOf(out, QStringLiteral("a-print")), QStringList{QStringLiteral("46595")}) << text(out); // 0xB603
  EXPECT_EQ(linesOf(out, QStringLiteral("a-nget")), QStringList{QStringLiteral("274")}) << text(out);   // 0x0112
  EXPECT_EQ(linesOf(out, QStringLiteral("b-set")), QStringList{QStringLiteral("0")}) << text(out);
  EXPECT_EQ(linesOf(out, QStringLiteral("b-print")), QStringList{QStringLiteral("0")}) << text(out);

  EXPECT_TRUE(program.running());
  EXPECT_EQ(program.processId(), pid);
  EXPECT_EQ(text(program.rebootLines()), text(rebootBefore));  // no restart line
  const QStringList pdfs = program.pdfFiles();
  ASSERT_EQ(pdfs.size(), 2) << pdfs.join(u' ').toStdString();  // A's empty page, then B's
  const Page page(pdfs[1], platform::PageOrientation::Portrait, 1, 1);
  ASSERT_TRUE(page.ok());
  expectGreyCell(page, 1, 1, 80);
}

}  // namespace
