// A whole print job from dcmjs-dimse (a print client nobody here wrote) through
// the DICOM server, the request handlers and the printing routine onto the
// built-in PDF printer, checked on the page as pdftoppm renders it.
#include "support/peer_required.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "dicom/viewer.h"
#include "platform/printing/page_job_target.h"
#include "platform/printing/qt_print_target.h"
#include "service/print_objects.h"
#include "service/print_service.h"
#include "service/restarter.h"
#include "support/node_peer.h"
#include "support/pdf_pages.h"
#include "support/print_rig.h"
#include "support/print_service_rig.h"
#include "support/serve_until.h"
#include "support/print_server.h"
#include "support/print_objects.h"
#include "support/tempdir.h"
#include "test_scu.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <thread>

namespace {

TEST(PrintJob, PeerJobComesOutAsAPdfPage) {
  REQUIRE_PEER(testpeers::peersInstalled(), "tests/peers not installed (npm ci)");
  TempProgramFolder folder;
  platform::QtPrintTarget target(folder.file("pdf"));
  testprint::PrintServiceRig service(folder.path(), target);
  testprint::ServiceRig& rig = service.rig;
  rig.settings.printerName = QStringLiteral("lumivar pdf");  // other letter case
  rig.options.logPeriod = true;
  service::PrintService& svc = service.svc;
  const std::int16_t& printerIndex = service.printerIndex;
  service.filmPrinter.lerimagem();
  svc.MakePrinterdataset();
  svc.VENDOLETRAS();
  ASSERT_EQ(printerIndex, target.printerNames().size() - 1);

  dicom::Viewer viewer;
  int closed = 0;
  testprint::serve(viewer, svc, closed);
  ASSERT_TRUE(viewer.listen(0, QStringLiteral("127.0.0.1"))) << viewer.errorString().toStdString();

  // Image box 1 gets a 64 x 64 16-bit image, black on the left half and white
  // on the right; image box 2 stays empty.
  const QString cells = QStringLiteral(R"(
    const pixels = new Uint16Array(64 * 64);
    for (let y = 0; y < 64; y++) for (let x = 32; x < 64; x++) pixels[y * 64 + x] = 4095;
    const set = new NSetRequest('1.2.840.10008.5.1.1.4', cells[0].ReferencedSOPInstanceUID, meta);
    set.setDataset(new Dataset({
      ImageBoxPosition: 1,
      BasicGrayscaleImageSequence: [{
        SamplesPerPixel: 1, PhotometricInterpretation: 'MONOCHROME2', Rows: 64, Columns: 64,
        BitsAllocated: 16, BitsStored: 12, HighBit: 11, PixelRepresentation: 0,
        PixelData: [pixels.buffer],
      }],
    }, '1.2.840.10008.1.2'));
    set.on('response', (rs) => say('set', rs));
    later(set);
)");
  const testpeers::NodeRun run = testpeers::runNodePeer(
      testpeers::printJobScript(viewer.listeningPort(), "STANDARD\\2,1", "PORTRAIT", cells), [&] { return closed > 0; });
  ASSERT_TRUE(run.started);
  ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
  for (const char* line : {"session 0", "filmbox 0", "cells 2", "set 0", "print 0", "delete 0"})
    EXPECT_TRUE(run.output.contains(QString::fromUtf8(line))) << line << "\n" << run.output.toStdString();

  EXPECT_FALSE(rig.logBox.text().contains("Erro")) << rig.logBox.text().toStdString();
  EXPECT_EQ(rig.counters.pages, 1);
  EXPECT_EQ(rig.counters.images, 1);
  QFile sheet(folder.file("logs/impresso.log"));
  ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
  EXPECT_EQ(sheet.readAll(), QByteArray("17/07/2019 - 14:02:31 : Imprimindo uma folha ( 2 x 1 ) \r\n"));

  const QString pdf = target.lastPdfFile();
  ASSERT_TRUE(QFile::exists(pdf));
  const QImage page = testprint::renderPdfPage(pdf, 40);
  ASSERT_FALSE(page.isNull());
  // Cell 1 of two columns; the square picture fills its width, centred in the height.
  const platform::PrintableArea a = target.printableArea();
  const double cw = std::nearbyint((a.width + 150) / 2.0 - 150);
  const double rh = a.height - 15;
  const testprint::PageMap map{target.printableRectOnPaper(), 40};
  auto grey = [&](double x, double y) { return qGray(page.pixel(map.at(x, y))); };
  const double top = 15 + (rh - cw) / 2;
  EXPECT_LT(grey(cw / 4, top + cw / 2), 40);         // left half black
  EXPECT_GT(grey(cw * 3 / 4, top + cw / 2), 215);    // right half white
  EXPECT_GT(grey(cw / 4, top - 200), 215);           // above the picture: paper
  EXPECT_GT(grey(cw + 150 + cw / 4, top + cw / 2), 215);  // the empty cell
}

// A program folder of its own and the request handlers printing on the
// built-in PDF printer.
struct BuiltInPrinting {
  TempProgramFolder folder;
  platform::QtPrintTarget target{folder.file("pdf")};
  testprint::PrintServiceRig service{folder.path(), target};
  BuiltInPrinting() {
    service.printerIndex = static_cast<std::int16_t>(target.printerNames().size() - 1);
    service.filmPrinter.lerimagem();
  }
};

// C-ECHO is answered on its own association's thread: a long session printing
// on another association does not hold it up.
TEST(PrintJob, EchoesAreAnsweredWhileALongSessionPrints) {
  BuiltInPrinting built;
  testprint::PrintServiceRig& service = built.service;
  dicom::Viewer viewer;
  int closed = 0;
  testprint::serve(viewer, service.svc, closed);
  ASSERT_TRUE(viewer.listen(0, QStringLiteral("127.0.0.1"))) << viewer.errorString().toStdString();
  const quint16 port = viewer.listeningPort();
  constexpr int kPages = 200;

  std::atomic<bool> printing{false}, printed{false};
  std::atomic<int> echoesDuringPrint{0};
  quint16 printStatus = 0xFFFF;
  testscu::runPeer([&] {
    testscu::Scu printer, echoer;
    ASSERT_TRUE(printer.connect(port, "PRINTER"));
    ASSERT_TRUE(echoer.connect(port, "ECHOER"));
    const QString session = dicom::newUid();
    dicom::DataSet copies;
    copies.attributes().add(0x2000, 0x0010, "1");
    ASSERT_EQ(printer.nCreate(service::sop::FilmSession, session, &copies).status, 0);
    const dicom::DataSet image = testprint::grayImageBox(testprint::benchImage(256, 97));
    for (int page = 0; page < kPages; ++page) {
      const dicom::DataSet boxData = testprint::filmBoxRequest(QStringLiteral("STANDARD\\1,1"), session);
      const testscu::Response box = printer.nCreate(service::sop::FilmBox, QString(), &boxData);
      ASSERT_TRUE(box.dataSet);
      const dicom::DataSetList cells = box.dataSet->attributes().item(0x2010, 0x0510).sequence();
      ASSERT_EQ(printer.nSet(service::sop::GrayscaleImageBox, cells.item(1).sopInstanceUid(), image).status, 0);
    }
    std::thread echoes([&] {
      while (!printing) std::this_thread::yield();
      while (!printed) {
        const bool answered = echoer.echo() == 0;
        if (answered && !printed) ++echoesDuringPrint;
      }
    });
    printing = true;
    printStatus = printer.nAction(service::sop::FilmSession, session, 1).status;
    printed = true;
    echoes.join();
    printer.release();
    echoer.release();
  });
  EXPECT_EQ(printStatus, 0);
  EXPECT_EQ(service.rig.counters.pages, kPages);
  // The session takes far longer than an echo's round trip; echoes kept coming
  // back all through it.
  EXPECT_GE(echoesDuringPrint.load(), 10);
}

// Pages of two associations printing at once are composed side by side, yet
// each comes out whole, with its own association's cells, in the order their
// N-ACTIONs came.
TEST(PrintJob, PagesOfConcurrentAssociationsComeOutInActionOrder) {
  BuiltInPrinting built;
  TempProgramFolder& folder = built.folder;
  testprint::PrintServiceRig& service = built.service;
  platform::QtPageJobTargets pages(folder.file("pdf"));
  service.filmPrinter.setPageJobTargets([&pages] { return pages.make(); }, 3);
  dicom::Viewer viewer;
  QStringList actions;  // calling AE of each N-ACTION, as the server took them
  QObject::connect(&viewer, &dicom::Viewer::normalizeReceived, [&actions](dicom::Request* r) {
    if (r->commandField() == dicom::command::NAction) actions << r->association()->callingAeTitle();
  });
  int closed = 0;
  testprint::serve(viewer, service.svc, closed);
  ASSERT_TRUE(viewer.listen(0, QStringLiteral("127.0.0.1"))) << viewer.errorString().toStdString();
  const quint16 port = viewer.listeningPort();
  constexpr int kPagesEach = 6;

  // BLACK's cells are black, GREY's mid grey: a page with the other's cell or
  // an empty one shows it.
  struct Peer {
    const char* ae;
    int value;
  };
  const Peer peers[] = {{"BLACK", 0}, {"GREY", 2048}};
  std::atomic<int> failures{0};
  testscu::runPeer([&] {
    std::vector<std::thread> threads;
    for (const Peer& peer : peers)
      threads.emplace_back([&, peer] {
        testscu::Scu scu;
        if (!scu.connect(port, peer.ae)) return void(++failures);
        const dicom::DataSet image = testprint::grayImageBox(testprint::flatImage(128, 128, peer.value, 2048, 4096));
        for (int page = 0; page < kPagesEach; ++page) {
          const QString session = dicom::newUid();
          if (scu.nCreate(service::sop::FilmSession, session, nullptr).status != 0) return void(++failures);
          const dicom::DataSet boxData = testprint::filmBoxRequest(QStringLiteral("STANDARD\\2,1"), session);
          const testscu::Response box = scu.nCreate(service::sop::FilmBox, QString(), &boxData);
          if (!box.dataSet) return void(++failures);
          const dicom::DataSetList cells = box.dataSet->attributes().item(0x2010, 0x0510).sequence();
          for (int i = 1; i <= cells.count(); ++i)
            if (scu.nSet(service::sop::GrayscaleImageBox, cells.item(i).sopInstanceUid(), image).status != 0)
              return void(++failures);
          if (scu.nAction(service::sop::FilmSession, session, 1).status != 0) ++failures;
          if (scu.nDelete(service::sop::FilmSession, session).status != 0) ++failures;
        }
        scu.release();
      });
    for (std::thread& t : threads) t.join();
  });
  ASSERT_EQ(failures.load(), 0);
  ASSERT_EQ(actions.size(), 2 * kPagesEach);
  EXPECT_EQ(service.rig.counters.pages, 2 * kPagesEach);

  QStringList files = QDir(folder.file("pdf")).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
  ASSERT_EQ(files.size(), actions.size());
  for (int i = 0; i < files.size(); ++i) {
    const QString pdf = QDir(folder.file("pdf")).filePath(files[i]);
    SCOPED_TRACE(files[i].toStdString() + " of " + actions[i].toStdString());
    ASSERT_EQ(testprint::pdfPageCount(pdf), 1);
    const QImage page = testprint::renderPdfPage(pdf, 24).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(page.isNull());
    // The darkest pixel of each half is its cell's grey.
    for (int half = 0; half < 2; ++half) {
      int darkest = 255;
      for (int y = 0; y < page.height(); ++y)
        for (int x = half * page.width() / 2; x < (half + 1) * page.width() / 2; ++x)
          darkest = std::min(darkest, qGray(page.pixel(x, y)));
      if (actions[i] == QStringLiteral("BLACK"))
        EXPECT_LT(darkest, 40) << "half " << half;
      else
        EXPECT_TRUE(darkest > 90 && darkest < 170) << "half " << half << ": " << darkest;
    }
  }
  // The pages' own folders are gone with them.
  EXPECT_TRUE(QDir(folder.file("pdf")).entryList({QStringLiteral(".page-*")}, QDir::Dirs | QDir::Hidden).isEmpty());
}

using testsupport::serveUntil;

// One film session with one STANDARD\\1,1 film box showing `image`; the film
// box's UID, empty when a step failed.
QString preparedFilmBox(testscu::Scu& scu, const dicom::DataSet& image) {
  const QString session = dicom::newUid();
  if (scu.nCreate(service::sop::FilmSession, session, nullptr).status != 0) return QString();
  const dicom::DataSet boxData = testprint::filmBoxRequest(QStringLiteral("STANDARD\\1,1"), session);
  const testscu::Response box = scu.nCreate(service::sop::FilmBox, QString(), &boxData);
  if (!box.dataSet) return QString();
  const QString cell = box.dataSet->attributes().item(0x2010, 0x0510).sequence().item(1).sopInstanceUid();
  if (scu.nSet(service::sop::GrayscaleImageBox, cell, image).status != 0) return QString();
  return box.affectedSopInstanceUid;
}

// Holds the first page at its end (or at its hand-over, as a printer slow to
// answer) until the test lets it go, so an association can end while its page
// is being composed.
class HeldPage final : public platform::PageJobTarget {
 public:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool atHandOver = false;
    bool armed = true, holding = false, open = false;
    int ended = 0, handOvers = 0;
    // Waits here the first time; `holding` stays true until the wait ends.
    void pass(bool here) {
      std::unique_lock lock(mutex);
      if (!here || !armed) return;
      armed = false;
      holding = true;
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
      holding = false;
    }
  };
  HeldPage(std::unique_ptr<platform::PageJobTarget> inner, Gate& gate) : inner_(std::move(inner)), gate_(gate) {}
  QStringList printerNames() const override { return inner_->printerNames(); }
  void selectPrinter(int index) override { inner_->selectPrinter(index); }
  QString currentPrinterName() const override { return inner_->currentPrinterName(); }
  void setCopies(int copies) override { inner_->setCopies(copies); }
  void setOrientation(platform::PageOrientation o) override { inner_->setOrientation(o); }
  platform::PrintableArea printableArea() override { return inner_->printableArea(); }
  void drawPicture(const QImage& p, const QRectF& r) override { inner_->drawPicture(p, r); }
  double textWidth(const QString& text) override { return inner_->textWidth(text); }
  void drawText(double x, double y, const QString& text) override { inner_->drawText(x, y, text); }
  void setDocumentName(const QString& name) override { inner_->setDocumentName(name); }
  void endPage() override {
    gate_.pass(!gate_.atHandOver);
    inner_->endPage();
    std::lock_guard lock(gate_.mutex);
    ++gate_.ended;
    gate_.changed.notify_all();
  }
  void abortPage() override { inner_->abortPage(); }
  void handOver() override {
    {
      std::lock_guard lock(gate_.mutex);
      ++gate_.handOvers;
    }
    gate_.pass(gate_.atHandOver);
    inner_->handOver();
  }

 private:
  std::unique_ptr<platform::PageJobTarget> inner_;
  Gate& gate_;
};

// An association that ends (A-ABORT, or its connection dropped) while its page
// is composed: the page still prints, counted and logged, its answer goes
// nowhere, and the next association prints as usual. (Its worker waits for the
// answer before it reads again, so it sees the end once the page is out.)
TEST(PrintJob, AnAssociationEndingWhileItsPageIsComposedLeavesThePagePrinted) {
  for (const bool abort : {true, false}) {
    SCOPED_TRACE(abort ? "A-ABORT" : "connection dropped");
    TempProgramFolder folder;
    platform::QtPrintTarget target(folder.file("pdf"));
    testprint::PrintServiceRig service(folder.path(), target);
    service.printerIndex = static_cast<std::int16_t>(target.printerNames().size() - 1);
    service.rig.options.logPeriod = true;
    service.filmPrinter.lerimagem();
    platform::QtPageJobTargets pages(folder.file("pdf"));
    HeldPage::Gate gate;
    service.filmPrinter.setPageJobTargets([&] { return std::make_unique<HeldPage>(pages.make(), gate); }, 2);
    dicom::Viewer viewer;
    int closed = 0;
    testprint::serve(viewer, service.svc, closed);
    int closes = 0;  // under the gate's lock
    QObject::connect(&viewer, &dicom::Viewer::associationClosed, [&] {
      std::lock_guard lock(gate.mutex);
      ++closes;
      gate.changed.notify_all();
    });
    ASSERT_TRUE(viewer.listen(0, QStringLiteral("127.0.0.1"))) << viewer.errorString().toStdString();
    const quint16 port = viewer.listeningPort();
    const dicom::DataSet image = testprint::grayImageBox(testprint::flatImage(64, 64, 0, 2048, 4096));

    auto prepare = [&](testscu::Scu& scu) { return preparedFilmBox(scu, image); };
    bool held = false;
    quint16 laterStatus = 0xFFFF;
    testscu::runPeer([&] {
      {
        testscu::Scu doomed;
        if (!doomed.connect(port, "DOOMED")) return;
        const QString box = prepare(doomed);
        if (box.isEmpty() || !doomed.sendNAction(service::sop::FilmBox, box, 1)) return;
        {
          std::unique_lock lock(gate.mutex);
          held = gate.changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate.holding; });
        }
        // The toolkit's own abort waits for the server to hang up, which it does
        // only once the page is out: the A-ABORT PDU is written by hand.
        if (abort) doomed.writeRaw(std::string("\x07\0\0\0\0\x04\0\0\0\0", 10));
        doomed.drop();
        std::lock_guard lock(gate.mutex);
        gate.open = true;
        gate.changed.notify_all();
      }
      testscu::Scu later;
      if (!later.connect(port, "LATER")) return;
      const QString box = prepare(later);
      if (!box.isEmpty()) laterStatus = later.nAction(service::sop::FilmBox, box, 1).status;
      later.release();
    });
    serveUntil([&] {
      std::lock_guard lock(gate.mutex);
      return closes == 2;
    });
    EXPECT_TRUE(held);
    EXPECT_EQ(laterStatus, 0);
    EXPECT_EQ(service.rig.counters.pages, 2);
    EXPECT_EQ(QDir(folder.file("pdf")).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), 2);
    QFile log(folder.file("logs/impresso.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count("Imprimindo uma folha"), 2);
  }
}

// A printer that does not answer (cupsd busy or hung) holds up no other
// association: while the first page waits at its hand-over, another
// association's C-ECHO and N-GET are answered and its N-ACTION is taken; once
// the printer answers, both pages come out in N-ACTION order.
TEST(PrintJob, APrinterSlowToTakeAPageHoldsUpNoOtherAssociation) {
  BuiltInPrinting built;
  TempProgramFolder& folder = built.folder;
  testprint::PrintServiceRig& service = built.service;
  service.svc.MakePrinterdataset();
  platform::QtPageJobTargets pages(folder.file("pdf"));
  HeldPage::Gate gate;
  gate.atHandOver = true;
  service.filmPrinter.setPageJobTargets([&] { return std::make_unique<HeldPage>(pages.make(), gate); }, 2);
  dicom::Viewer viewer;
  int closed = 0;
  testprint::serve(viewer, service.svc, closed);
  ASSERT_TRUE(viewer.listen(0, QStringLiteral("127.0.0.1"))) << viewer.errorString().toStdString();
  const quint16 port = viewer.listeningPort();

  auto prepare = [](testscu::Scu& scu, int value) {
    return preparedFilmBox(scu, testprint::grayImageBox(testprint::flatImage(64, 64, value, 2048, 4096)));
  };
  quint16 firstStatus = 0xFFFF, secondStatus = 0xFFFF, echo = 0xFFFF, get = 0xFFFF;
  bool held = false, answeredWhileHeld = false;
  int handOversWhileHeld = -1;
  testscu::runPeer([&] {
    testscu::Scu first, other;
    if (!first.connect(port, "FIRST") || !other.connect(port, "OTHER")) return;
    const QString firstBox = prepare(first, 0), otherBox = prepare(other, 2048);
    if (firstBox.isEmpty() || otherBox.isEmpty()) return;
    std::thread waiting([&] { firstStatus = first.nAction(service::sop::FilmBox, firstBox, 1).status; });
    {
      std::unique_lock lock(gate.mutex);
      held = gate.changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate.holding; });
    }
    echo = other.echo();
    get = other.nGet(service::sop::Printer, service::sop::PrinterInstance).status;
    std::thread second([&] { secondStatus = other.nAction(service::sop::FilmBox, otherBox, 1).status; });
    {
      // The second page is composed meanwhile and waits its turn at the printer.
      std::unique_lock lock(gate.mutex);
      gate.changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate.ended == 2; });
      answeredWhileHeld = gate.holding;
      handOversWhileHeld = gate.handOvers;
      gate.open = true;
      gate.changed.notify_all();
    }
    waiting.join();
    second.join();
    first.release();
    other.release();
  });
  EXPECT_TRUE(held);
  EXPECT_TRUE(answeredWhileHeld);
  EXPECT_EQ(echo, 0);
  EXPECT_EQ(get, 0);
  EXPECT_EQ(handOversWhileHeld, 1);
  EXPECT_EQ(firstStatus, 0);
  EXPECT_EQ(secondStatus, 0);
  EXPECT_EQ(service.rig.counters.pages, 2);
  // In N-ACTION order: the black page first.
  const QStringList files = QDir(folder.file("pdf")).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
  ASSERT_EQ(files.size(), 2);
  for (int i = 0; i < 2; ++i) {
    const QImage page = testprint::renderPdfPage(QDir(folder.file("pdf")).filePath(files[i]), 24)
                            .convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(page.isNull());
    int darkest = 255;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) darkest = std::min(darkest, qGray(page.pixel(x, y)));
    if (i == 0) EXPECT_LT(darkest, 40);
    else EXPECT_GT(darkest, 90);
  }
}

// A restart due while a modality is in the middle of its film session waits for
// its N-ACTION and release, then goes on; a newcomer meanwhile is refused.
TEST(PrintJob, ARestartWaitsForTheOpenFilmSessionToFinish) {
  BuiltInPrinting built;
  testprint::PrintServiceRig& service = built.service;
  service.rig.settings.supportProgramFile = QStringLiteral("Kelbrun.exe");
  service.rig.launcher.present = {QStringLiteral("Kelbrun.exe")};
  dicom::Viewer viewer;
  int closed = 0;
  testprint::serve(viewer, service.svc, closed);
  ASSERT_TRUE(viewer.listen(0, QStringLiteral("127.0.0.1"))) << viewer.errorString().toStdString();
  const quint16 port = viewer.listeningPort();

  QStringList events;  // reboot log lines and the end, with the close they wait for
  QObject::connect(&viewer, &dicom::Viewer::associationClosed, [&] { events << QStringLiteral("closed"); });
  // Newcomers come once the drain runs (it serves events): one that came before
  // would still be open when the drain counts.
  std::atomic<bool> draining{false};
  auto drain = [&](int ms) {
    QTimer::singleShot(0, [&] { draining = true; });
    return viewer.drain(ms);
  };
  service::Restarter restarter(
      service.rig.env, service::RestartHooks{[&](const QString& line) { events << line; }, {},
                                             [&] { events << QStringLiteral("end"); }, drain,
                                             [&] { viewer.resumeAccepting(); }});

  std::atomic<bool> ready{false};
  bool newcomerConnected = true;
  quint16 printStatus = 0xFFFF;
  std::thread modality([&] {
    testscu::Scu scu;
    ASSERT_TRUE(scu.connect(port, "MODALITY"));
    const QString session = dicom::newUid();
    dicom::DataSet copies;
    copies.attributes().add(0x2000, 0x0010, "1");
    scu.nCreate(service::sop::FilmSession, session, &copies);
    dicom::DataSet boxData;
    boxData.attributes().add(0x2010, 0x0010, "STANDARD\\1,1");
    dicom::DataSetList refs;
    dicom::DataSet ref = refs.addNew();
    ref.attributes().add(0x0008, 0x1150, service::sop::FilmSession);
    ref.attributes().add(0x0008, 0x1155, session);
    boxData.attributes().add(0x2010, 0x0500, refs);
    const testscu::Response box = scu.nCreate(service::sop::FilmBox, QString(), &boxData);
    ASSERT_TRUE(box.dataSet);
    const QString cell = box.dataSet->attributes().item(0x2010, 0x0510).sequence().item(1).sopInstanceUid();
    scu.nSet(service::sop::GrayscaleImageBox, cell, testprint::grayImageBox(testprint::benchImage(64, 17)));
    ready = true;
    while (!draining) std::this_thread::yield();
    // The restart has begun once a newcomer is turned away.
    for (;;) {
      testscu::Scu newcomer;
      if (!newcomer.connect(port, "NEWCOMER")) break;
      newcomer.release();
    }
    newcomerConnected = false;
    printStatus = scu.nAction(service::sop::FilmBox, box.affectedSopInstanceUid, 1).status;
    scu.release();
  });
  serveUntil([&] { return ready.load(); });
  const int newcomersBefore = closed;
  EXPECT_TRUE(restarter.restart(service::restart_reason::scheduled(1, QStringLiteral("03:00:00"))));
  modality.join();

  EXPECT_FALSE(newcomerConnected);
  EXPECT_EQ(printStatus, 0);
  EXPECT_EQ(service.rig.counters.pages, 1);
  // Only the modality's close came in during the wait; then the restart's lines and the end.
  const QStringList tail = events.mid(events.lastIndexOf(QStringLiteral("closed")));
  ASSERT_EQ(tail.size(), 4) << events.join(u'\n').toStdString();
  EXPECT_TRUE(tail[1].endsWith(QString::fromUtf8("- Associações abertas aguardadas antes de reiniciar : 1")));
  EXPECT_TRUE(tail[2].contains(QStringLiteral("programada para (1)")));
  EXPECT_EQ(tail[3], QStringLiteral("end"));
  ASSERT_EQ(service.rig.launcher.started.size(), 1u);
  EXPECT_GE(closed, newcomersBefore + 1);
}

}  // namespace

