// A whole print job from dcmjs-dimse, a print client nobody here wrote, through
// the DICOM server into the request handlers.
#include "support/peer_required.h"
#include <gtest/gtest.h>

#include "service/print_service.h"
#include "service_fixture.h"
#include "support/node_peer.h"
#include "support/print_server.h"

namespace {

// Checks at print time what the peer's requests have put into the store.
class InspectingFilmPrinter final : public service::FilmBoxPrinter {
 public:
  // The list is taken before the service has put anything into it, yet later objects are found
  // through it: copies of a DataSetList share their content.
  explicit InspectingFilmPrinter(const dicom::DataSetList& store) : store_(store) {}
  // Finds the film box by its UID, then looks each child up in the store again and notes the size
  // of its first image's pixel data, or -1 for a cell without an image. Lists count from 1.
  std::int32_t DoPrint(const QString& ruid) override {
    const dicom::DataSet box = store_.item(ruid);
    format = box.attributes().item(0x2010, 0x0010).text();
    const dicom::DataSetList cells = box.childList();
    for (int i = 1; i <= cells.count(); ++i) {
      const dicom::DataSet cell = store_.item(cells.item(i).sopInstanceUid());
      const dicom::DataSetList images = cell.attributes().item(0x2020, 0x0110).sequence();
      pixelBytes.push_back(images.count() ? images.item(1).attributes().item(0x7FE0, 0x0010).bytes().size() : -1);
    }
    return 0;
  }
  QString format;
  std::vector<qsizetype> pixelBytes;

 private:
  dicom::DataSetList store_;
};

// An empty printer list is enough here, as the inspecting printer stands in for all output.
class NoPrinters final : public platform::PrinterList {
 public:
  QStringList printerNames() const override { return {}; }
};

TEST(PrintServicePeerTest, PrintJobFromARealClientIsServedEndToEnd) {
  REQUIRE_PEER(testpeers::peersInstalled(), "tests/peers not installed (npm ci)");
  ServiceFixture f;
  f.options.detailDialogs = true;
  service::ServiceState state;
  NoPrinters printers;
  dicom::DataSetList store;
  std::int16_t printerIndex = 0;
  InspectingFilmPrinter filmPrinter(store);
  service::FlagTimer timer1, timer2;
  RecordingRoad road;
  // The memory reading gives no value, so the watchdog has no figure to act on.
  service::MemoryWatchdog memory(f.env, timer1, road, [] { return std::optional<std::int64_t>(); });
  service::NGetWatchdog nget(timer2, road);
  service::PrintService svc(f.env, state, printers, store, printerIndex, filmPrinter, memory, nget, road);
  // Must run before the client connects: its first request reads the printer object.
  svc.MakePrinterdataset();

  dicom::Viewer viewer;
  int closed = 0;
  testprint::serve(viewer, svc, closed);
  // Port 0 lets the system pick a free one, which is then passed to the client's script.
  ASSERT_TRUE(viewer.listen(0, QStringLiteral("127.0.0.1"))) << viewer.errorString().toStdString();

  const testpeers::NodeRun run = testpeers::runNodePeer(
      testpeers::printJobScript(viewer.listeningPort(), QStringLiteral("STANDARD\\1,2"), QStringLiteral("PORTRAIT"),
                                testpeers::tinyGrayCellsJs(), /*getPrinter=*/true),
      [&] { return closed > 0; }, 30000);
  ASSERT_TRUE(run.started);
  const QString& out = run.output;
  ASSERT_EQ(run.exitCode, 0) << out.toStdString();
  for (const char* line : {"printer 0 NORMAL", "session 0", "filmbox 0", "cells 2", "set 0", "print 0", "delete 0"})
    EXPECT_TRUE(out.contains(QString::fromUtf8(line))) << line << "\n" << out.toStdString();
  // One N-SET for each of the two cells of STANDARD\1,2.
  EXPECT_EQ(out.count("set 0"), 2);
  EXPECT_EQ(filmPrinter.format, "STANDARD\\1,2");
  EXPECT_EQ(filmPrinter.pixelBytes, (std::vector<qsizetype>{4, 4}));
  EXPECT_EQ(closed, 1);
  // Closing the association has removed the session, the film box and its cells.
  EXPECT_EQ(svc.store().count(), 1);  // the printer object alone
  EXPECT_TRUE(f.log.text().contains("Recebendo de :  < 320 >    N-CREATE    : 127.0.0.1 - NODEPRINT"));
}

}  // namespace
