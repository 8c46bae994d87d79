// A whole print job from dcmjs-dimse (a print client nobody here wrote) through
// the DICOM server, the request handlers and the printing routine onto the
// built-in PDF printer, checked on the page as pdftoppm renders it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "dicom/viewer.h"
#include "platform/printing/qt_print_target.h"
#include "service/print_service.h"
#include "support/print_rig.h"
#include "support/tempdir.h"

namespace {

const QString kPeers = QStringLiteral(LUMIVAR_TEST_DATA "/../peers");

class NoRestart final : public service::RestartRoad {
 public:
  bool restart(const QString& reason) override {
    reasons << reason;
    return true;
  }
  QStringList reasons;
};

TEST(PrintJob, PeerJobComesOutAsAPdfPage) {
  if (!QFileInfo::exists(kPeers + "/node_modules/dcmjs-dimse")) GTEST_SKIP() << "tests/peers not installed (npm ci)";
  TempProgramFolder folder;
  testprint::ServiceRig rig(folder.path());
  rig.settings.printerName = QStringLiteral("lumivar pdf");  // other letter case
  rig.options.logPeriod = true;
  service::ServiceState state;
  platform::QtPrintTarget target(folder.file("pdf"));
  dicom::DataSetList store;
  std::int16_t printerIndex = 0;
  service::FilmPrinter filmPrinter(rig.env, store, target, printerIndex, rig.counters, rig.lut);
  filmPrinter.lerimagem();
  service::FlagTimer timer1, timer2;
  NoRestart road;
  service::MemoryWatchdog memory(rig.env, timer1, road, [] { return std::optional<std::int64_t>(); });
  service::NGetWatchdog nget(timer2, road);
  service::PrintService svc(rig.env, state, target, store, printerIndex, filmPrinter, memory, nget, road);
  svc.MakePrinterdataset();
  svc.VENDOLETRAS();
  ASSERT_EQ(printerIndex, target.printerNames().size() - 1);

  dicom::Viewer viewer;
  int closed = 0;
  QObject::connect(&viewer, &dicom::Viewer::associationRequest,
                   [&](dicom::Association* a) { svc.Viewer_AssociationRequest2(a); });
  QObject::connect(&viewer, &dicom::Viewer::normalizeReceived,
                   [&](dicom::Request* r) { svc.Viewer_NormalizeReceived(r); });
  QObject::connect(&viewer, &dicom::Viewer::associationClosed, [&](dicom::Association* a) {
    svc.Viewer_AssociationClosed(a);
    ++closed;
  });
  ASSERT_TRUE(viewer.listen(0, QStringLiteral("127.0.0.1"))) << viewer.errorString().toStdString();

  // Image box 1 gets a 64 x 64 16-bit image, black on the left half and white
  // on the right; image box 2 stays empty.
  const QString script = QStringLiteral(R"(
const { Client, Dataset, requests } = require('dcmjs-dimse');
const { NCreateRequest, NSetRequest, NActionRequest, NDeleteRequest } = requests;
const meta = '1.2.840.10008.5.1.1.9';
const client = new Client();
const later = (request) => client.network.requests.push(request);
const say = (what, r) => console.log(what + ' ' + r.getStatus());
const pixels = new Uint16Array(64 * 64);
for (let y = 0; y < 64; y++) for (let x = 32; x < 64; x++) pixels[y * 64 + x] = 4095;
const session = new NCreateRequest('1.2.840.10008.5.1.1.1', '', meta);
session.setDataset(new Dataset({ NumberOfCopies: '1' }, '1.2.840.10008.1.2'));
session.on('response', (r) => {
  say('session', r);
  const sessionUid = r.getAffectedSopInstanceUid();
  const box = new NCreateRequest('1.2.840.10008.5.1.1.2', '', meta);
  box.setDataset(new Dataset({
    ImageDisplayFormat: 'STANDARD\\2,1',
    FilmOrientation: 'PORTRAIT',
    ReferencedFilmSessionSequence: [{ ReferencedSOPClassUID: '1.2.840.10008.5.1.1.1', ReferencedSOPInstanceUID: sessionUid }],
  }, '1.2.840.10008.1.2'));
  box.on('response', (rb) => {
    say('filmbox', rb);
    const boxUid = rb.getAffectedSopInstanceUid();
    const cells = rb.getDataset().getElement('ReferencedImageBoxSequence');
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
    const print = new NActionRequest('1.2.840.10008.5.1.1.2', boxUid, 1, meta);
    print.on('response', (ra) => say('print', ra));
    later(print);
    const del = new NDeleteRequest('1.2.840.10008.5.1.1.1', sessionUid, meta);
    del.on('response', (rd) => say('delete', rd));
    later(del);
  });
  later(box);
});
client.on('networkError', (e) => { console.log('network error ' + e); process.exitCode = 2; });
client.addRequest(session);
client.send('127.0.0.1', %1, 'NODEPRINT', 'LUMIVAR');
)")
                             .arg(viewer.listeningPort());
  QProcess node;
  node.setWorkingDirectory(kPeers);
  node.setProcessChannelMode(QProcess::MergedChannels);
  node.start(QStringLiteral("node"), {QStringLiteral("-e"), script});
  ASSERT_TRUE(node.waitForStarted());
  QElapsedTimer t;
  t.start();
  while ((node.state() != QProcess::NotRunning || closed == 0) && t.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const QString out = QString::fromUtf8(node.readAll());
  ASSERT_EQ(node.exitCode(), 0) << out.toStdString();
  for (const char* line : {"session 0", "filmbox 0", "set 0", "print 0", "delete 0"})
    EXPECT_TRUE(out.contains(QString::fromUtf8(line))) << line << "\n" << out.toStdString();

  EXPECT_FALSE(rig.logBox.text().contains("Erro")) << rig.logBox.text().toStdString();
  EXPECT_EQ(rig.counters.pages, 1);
  EXPECT_EQ(rig.counters.images, 1);
  QFile sheet(folder.file("logs/impresso.log"));
  ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
  EXPECT_EQ(sheet.readAll(), QByteArray("17/07/2019 - 14:02:31 : Imprimindo uma folha ( 2 x 1 ) \r\n"));

  const QString pdf = target.lastPdfFile();
  ASSERT_TRUE(QFile::exists(pdf));
  QProcess render;
  render.start("pdftoppm", {"-r", "40", "-png", "-singlefile", pdf, pdf + "-page"});
  ASSERT_TRUE(render.waitForFinished(60000));
  const QImage page(pdf + "-page.png");
  ASSERT_FALSE(page.isNull());
  // Cell 1 of two columns; the square picture fills its width, centred in the height.
  const service::PrintableArea a = target.printableArea();
  const double cw = std::nearbyint((a.width + 150) / 2.0 - 150);
  const double rh = a.height - 15;
  const QRectF paper = target.printableRectOnPaper();
  auto grey = [&](double x, double y) {
    return qGray(page.pixel(static_cast<int>((paper.x() + x / 20) * 40 / 72), static_cast<int>((paper.y() + y / 20) * 40 / 72)));
  };
  const double top = 15 + (rh - cw) / 2;
  EXPECT_LT(grey(cw / 4, top + cw / 2), 40);         // left half black
  EXPECT_GT(grey(cw * 3 / 4, top + cw / 2), 215);    // right half white
  EXPECT_GT(grey(cw / 4, top - 200), 215);           // above the picture: paper
  EXPECT_GT(grey(cw + 150 + cw / 4, top + cw / 2), 215);  // the empty cell
}

}  // namespace
