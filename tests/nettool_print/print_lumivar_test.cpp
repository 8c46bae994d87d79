// The whole road on this machine: vellorandix DPRINTPS renders a CT and an MR
// (the MR with a presentation state that inverts it) into one Stored Print of
// 2 x 1 and spools it; vellorandix DPRINTSCU, as a spooler, prints it to our
// own Lumivar, started from a copy of the built program folder; the page comes
// out as a PDF and is read back with poppler.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QThread>

#include <memory>

#include "app/program_folder.h"
#include "common/linefile.h"
#include "nettool_print/print_support.h"
#include "platform/printing/qt_print_target.h"
#include "service/page_layout.h"
#include "support/pdf_pages.h"

namespace {

namespace layout = service::layout;
using printtest::image;
using printtest::PrintWorkspace;

constexpr int kDpi = 100;
constexpr int kPaper = 235;  // at least this light where nothing is printed

// Lumivar on its built-in PDF printer, logging every sheet.
class Lumivar {
 public:
  Lumivar() : folder_(QStringLiteral(LUMIVAR_PROGRAM_BIN "/Lumivar")) {
    QStringList options(10, QStringLiteral("0"));
    options[6] = QStringLiteral("1");  // the printed-sheet log
    ok_ = folder_.ok() && common::writeLines(folder_.file(QStringLiteral("ctrl/dpconfigimp.ini")), {"Lumivar PDF"}) &&
          common::writeLines(folder_.file(QStringLiteral("ctrl/templog.ini")), options);
  }
  ~Lumivar() {
    if (process_) LumivarFolder::stop(*process_);
  }
  // With an empty command line, as the README starts it; true once it listens.
  bool start() {
    if (!ok_) return false;
    process_ = folder_.start({}, QStringLiteral("pt_BR.UTF-8"), folder_.withoutQueues());
    return process_ && folder_.waitForListening(process_.get(), 60000);
  }
  quint16 port() const { return folder_.port(); }
  QStringList pdfs() const {
    QDir dir(folder_.file(QStringLiteral("pdf")));
    QStringList out;
    for (const QString& f : dir.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name)) out << dir.filePath(f);
    return out;
  }
  // Until a page has been written completely (its log line follows it).
  bool waitForPage(int timeoutMs = 60000) const {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
      if (!pdfs().isEmpty() && !sheetLog().isEmpty()) return true;
      if (process_->state() != QProcess::Running) return false;
      process_->waitForFinished(50);
    }
    return false;
  }
  QStringList sheetLog() const {
    return common::readLines(folder_.file(QStringLiteral("logs/impresso.log"))).value_or(QStringList{});
  }

 private:
  LumivarFolder folder_;
  std::unique_ptr<QProcess> process_;
  bool ok_ = false;
};

// The built-in printer's page: printable area in twips and on paper.
struct Paper {
  platform::PrintableArea area;
  QRectF onPaper;
};
Paper builtInPrinter(platform::PageOrientation orientation) {
  platform::QtPrintTarget printer(QDir::tempPath());
  printer.selectPrinter(static_cast<int>(printer.printerNames().size()) - 1);
  printer.setOrientation(orientation);
  return {printer.printableArea(), printer.printableRectOnPaper()};
}

// Mean grey of the page inside a rectangle in twips of the printable area.
double meanGrey(const QImage& page, const testprint::PageMap& map, const QRectF& r) {
  const QPoint a = map.at(r.left(), r.top()), b = map.at(r.right(), r.bottom());
  double sum = 0;
  int n = 0;
  for (int y = a.y(); y < b.y(); ++y)
    for (int x = a.x(); x < b.x(); ++x, ++n) sum += qGray(page.pixel(x, y));
  return n ? sum / n : -1;
}

// The 2 x 1 page (landscape, Lumivar's default): CT (128 pixels a side) on the left, MR (64) on the right,
// each filling the middle of its cell; paper between them.
void expectTwoPictures(const QString& pdf) {
  const QImage page = testprint::renderPdfPage(pdf, kDpi);
  ASSERT_FALSE(page.isNull());
  // The Stored Print leaves the orientation to the printer: Lumivar's default.
  const Paper paper = builtInPrinter(page.width() > page.height() ? platform::PageOrientation::Landscape
                                                                  : platform::PageOrientation::Portrait);
  const testprint::PageMap map{paper.onPaper, kDpi};
  layout::GridInput in;
  in.width = paper.area.width;
  in.height = paper.area.height;
  in.columns = 2;
  in.rows = 1;
  const layout::Grid grid = layout::grid(in);
  QRectF pictures[2];
  for (int column = 1; column <= 2; ++column) {
    const int side = layout::himetricFromPixels(column == 1 ? 128 : 64);
    const layout::Placement p =
        layout::fitPicture(layout::cellOrigin(grid, 1, column, 0, 0), grid.columnWidth, grid.rowHeight, side, side);
    const double inset = p.width / 8;
    pictures[column - 1] = QRectF(p.x + inset, layout::kBandWithoutLogo + p.y + inset, p.width - 2 * inset,
                                  p.height - 2 * inset);
  }
  const double ct = meanGrey(page, map, pictures[0]);
  const double mr = meanGrey(page, map, pictures[1]);
  // The CT is mostly dark tissue and air; the inverted MR mostly light, but
  // neither is blank paper.
  EXPECT_LT(ct, 150) << "CT picture";
  EXPECT_GT(mr, 120) << "MR picture, inverted by its presentation state";
  EXPECT_LT(mr, kPaper) << "MR picture";
  const QPointF gap((pictures[0].right() + pictures[1].left()) / 2, pictures[0].center().y());
  EXPECT_GT(qGray(page.pixel(map.at(gap.x(), gap.y()))), kPaper) << "paper between the pictures";
}

// The spool and log folders with what their files hold, for failure messages.
std::string folderText(const PrintWorkspace& ws) {
  std::string out;
  for (const char* sub : {"spool", "log"})
    for (const QString& f : ws.files(QString::fromLatin1(sub)))
      out += f.toStdString() + ":\n" + ws.read(f).toStdString() + "\n";
  return out;
}

QStringList twoImages() {
  return {image("CT_small.dcm"), image("MR_small.dcm"), "--pstate", image("MR_small_inverse.pstate.dcm"),
          "--layout", "2", "1"};
}

TEST(PrintToLumivar, ASpooledJobComesOutAsOnePageWithBothImagesAndTerminateEndsTheSpooler) {
  Lumivar lumivar;
  ASSERT_TRUE(lumivar.start());
  PrintWorkspace ws;
  ASSERT_TRUE(ws.ok());
  ASSERT_TRUE(ws.drop(QStringLiteral("SPOOLER")));  // the test runs the spooler itself
  ASSERT_TRUE(ws.set(QStringLiteral("LUMIVAR"), QStringLiteral("PORT"), QString::number(lumivar.port())));

  const auto r = ws.render(twoImages() + QStringList{"--spool", "--printer", "LUMIVAR"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const QStringList jobs = ws.files(QStringLiteral("spool"), QStringLiteral("*_LUMIVAR_*.job"));
  ASSERT_EQ(jobs.size(), 1) << r.err;
  const QString prefix = printtest::jobPrefix(jobs[0]);

  QProcess spooler;
  ws.start(spooler, {"DPRINTSCU", "127.0.0.1", "104", "--config", ws.configFile(), "--printer", "LUMIVAR",
                     "--spoolfile", prefix});
  ASSERT_TRUE(spooler.waitForStarted(10000));
  ASSERT_TRUE(lumivar.waitForPage()) << ws.read(ws.file(QStringLiteral("log/%1_LUMIVAR.log").arg(prefix))).toStdString();
  ASSERT_TRUE(ws.write(ws.file(QStringLiteral("spool/%1_LUMIVAR_end.job").arg(prefix)), "terminate\n"));
  ASSERT_TRUE(spooler.waitForFinished(30000));
  EXPECT_EQ(spooler.exitCode(), 0);

  ASSERT_EQ(lumivar.pdfs().size(), 1);
  EXPECT_EQ(testprint::pdfPageCount(lumivar.pdfs()[0]), 1);
  expectTwoPictures(lumivar.pdfs()[0]);
  ASSERT_EQ(lumivar.sheetLog().size(), 1);
  EXPECT_TRUE(lumivar.sheetLog()[0].endsWith(QStringLiteral("Imprimindo uma folha ( 2 x 1 ) ")))
      << lumivar.sheetLog()[0].toStdString();

  const QString log = ws.read(ws.file(QStringLiteral("log/%1_LUMIVAR.log").arg(prefix)));
  EXPECT_TRUE(log.startsWith(QStringLiteral("vellorandix v4.0.1 2008-02-15\n"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("\nstarted\n"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("\nspooler: "))) << log.toStdString();
  EXPECT_TRUE(log.endsWith(QStringLiteral("\nterminating\n"))) << log.toStdString();
}

TEST(PrintToLumivar, WithTheShippedConfigurationSpoolingStartsTheSpoolerByItself) {
  Lumivar lumivar;
  ASSERT_TRUE(lumivar.start());
  PrintWorkspace ws;
  ASSERT_TRUE(ws.ok());
  ASSERT_TRUE(ws.set(QStringLiteral("LUMIVAR"), QStringLiteral("PORT"), QString::number(lumivar.port())));
  ASSERT_TRUE(ws.set(QStringLiteral("PRINTSCP"), QStringLiteral("PORT"), QString::number(LumivarFolder::freePort())));

  const auto r = ws.render(twoImages() + QStringList{"--spool", "--printer", "LUMIVAR"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  ASSERT_TRUE(lumivar.waitForPage()) << folderText(ws);
  expectTwoPictures(lumivar.pdfs()[0]);

  // Each printer's spooler ends on the terminate job the run left for it; only
  // the one that printed keeps its log.
  QDeadlineTimer deadline(30000);
  QStringList logs;
  while (!deadline.hasExpired()) {
    logs = ws.files(QStringLiteral("log"), QStringLiteral("*.log"));
    if (logs.size() == 1 && ws.read(logs[0]).endsWith(QStringLiteral("\nterminating\n")) &&
        ws.files(QStringLiteral("spool"), QStringLiteral("*.job")).isEmpty())
      break;
    QThread::msleep(100);
  }
  ASSERT_EQ(logs.size(), 1);
  EXPECT_TRUE(logs[0].endsWith(QStringLiteral("_LUMIVAR.log")));
  EXPECT_TRUE(ws.read(logs[0]).endsWith(QStringLiteral("\nterminating\n")));
  EXPECT_TRUE(ws.files(QStringLiteral("spool"), QStringLiteral("*.job")).isEmpty());
}

}  // namespace
