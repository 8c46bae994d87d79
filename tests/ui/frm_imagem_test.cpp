/*
 * Checks the image form from loading a DICOM file to handing window compensations back. readImage
 * fills the viewer, the attribute list and the level and width controls, and keeps the first
 * window; sliders or mouse drags then change the window, and the compensation becomes the current
 * value minus the first. The fixture's single form takes several loads within some tests, so a new
 * load has to replace or clear what the one before left. Failures are read from the recorder
 * rather than from a dialog. Two tests make compressed copies with the external gdcmconv program.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include "dicom/dataset.h"
#include "platform/messages.h"
#include "support/peer_required.h"
#include "support/print_objects.h"
#include "ui/frm_imagem.h"
#include "ui/image_view.h"

namespace {

QString image(const char* name) { return QStringLiteral(LUMIVAR_TEST_DATA "/images/") + name; }

class FrmImagemTest : public ::testing::Test {
 protected:
  // The form is built with messages, hence the member order: messages is declared first, so it is
  // constructed before the form and destroyed after it.
  FrmImagemTest() : form("/srv/imagens/", messages) {}
  QString text(QLabel* l) { return l->text(); }
  // The values of the controls: level, width, their first values, compensations.
  QStringList values() {
    return {form.level1()->text(), form.width1()->text(), form.level1Old()->text(), form.width1Old()->text(),
            form.level1Com()->text(), form.width1Com()->text()};
  }
  platform::RecordingMessages messages;
  ui::FrmImagem form;
};

TEST_F(FrmImagemTest, FitsAScreenNarrowerThanItsDesign) {
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QRect screen = form.screen()->availableGeometry();
  EXPECT_LE(form.width(), screen.width());
  EXPECT_LE(form.height(), screen.height());
  QWidget* assign = form.findChild<QPushButton*>("Command1");
  ASSERT_TRUE(assign);
  // The button may sit inside nested containers, so its corner is mapped to form coordinates
  // before its full rectangle is tested.
  EXPECT_TRUE(form.rect().contains(QRect(assign->mapTo(&form, QPoint(0, 0)), assign->size())));
}

TEST_F(FrmImagemTest, EachValueStandsUnderItsWordOfTheHeading) {
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QString heading = QString::fromUtf8("Inicial :                         Compensação :");
  QLabel* label = nullptr;
  for (QLabel* l : form.frame1()->findChildren<QLabel*>())
    if (l->text() == heading) label = l;
  ASSERT_TRUE(label);
  // Both words are in one label padded with spaces, so the second column starts at the label's
  // left edge plus the drawn width of the text before its word. The values below may miss it by 3
  // pixels.
  const int word = label->mapTo(form.frame1(), QPoint(0, 0)).x() +
                   label->fontMetrics().horizontalAdvance(heading.left(heading.indexOf(QString::fromUtf8("Compensação"))));
  for (QLabel* value : {form.level1Com(), form.width1Com()})
    EXPECT_NEAR(value->mapTo(form.frame1(), QPoint(0, 0)).x(), word, 3) << value->objectName().toStdString();
}

TEST_F(FrmImagemTest, ShowsTheFolderAndStartsEmpty) {
  EXPECT_EQ(form.label1()->text(), "/srv/imagens/");
  EXPECT_EQ(form.imageCount(), 0);
  EXPECT_FALSE(form.frame1()->isEnabled());
}

TEST_F(FrmImagemTest, OpensEachKindOfImageWithItsFirstWindow) {
  const struct {
    const char* file;
    bool color;
  } cases[] = {{"CR_monochrome1.dcm", false}, {"CT_small.dcm", false}, {"MR_small.dcm", false}, {"SC_rgb_small_odd.dcm", true}};
  // The four files go through the same form, and imageCount is 1 each time: a load replaces the
  // image instead of adding one.
  for (const auto& c : cases) {
    messages.shown.clear();
    form.readImage(image(c.file));
    EXPECT_TRUE(messages.shown.empty()) << c.file << ": " << (messages.shown.empty() ? "" : messages.shown[0].text.toStdString());
    EXPECT_EQ(form.imageCount(), 1) << c.file;
    EXPECT_FALSE(form.viewer()->picture().isNull()) << c.file;
    EXPECT_EQ(form.viewer()->picture().isGrayscale(), !c.color) << c.file;
    EXPECT_TRUE(form.frame1()->isEnabled()) << c.file;
    EXPECT_TRUE(form.attributeList()->toPlainText().contains("(7FE0,0010) : PixelData")) << c.file;
  }
}

TEST_F(FrmImagemTest, Windows12BitPixelsAndShowsTheCompensation) {
  form.readImage(image("CR_monochrome1.dcm"));  // 12 bits stored, window 1600 / 2800
  // The first event shows the full values as compensation, then keeps them as first values.
  EXPECT_EQ(values(), (QStringList{"1600", "2800", "1600", "2800", "1600", "2800"}));
  EXPECT_TRUE(form.attributeList()->toPlainText().contains("(0028,0101) : BitsStored" + QString(20, ' ') + ": 12\n"));
  // The sliders span the 12-bit values (and a span beyond), not a whole 16-bit range.
  EXPECT_LE(form.levelSlider()->maximum() - form.levelSlider()->minimum(), 3 * 4096);
  // 12 bits give 4096 values, so the width may reach 8192 at most, where a 16-bit range would need
  // 65536.
  EXPECT_LE(form.widthSlider()->maximum(), 2 * 4096);

  form.widthSlider()->setValue(3000);
  form.levelSlider()->setValue(1500);
  EXPECT_EQ(form.width1()->text(), "3000");
  EXPECT_EQ(form.level1()->text(), "1500");
  // Refreshes the compensations against the first window: 1500 - 1600 = -100 and 3000 - 2800 =
  // 200. The first values themselves stay as they were.
  form.viewerWindowChanged();
  EXPECT_EQ(values(), (QStringList{"1500", "3000", "1600", "2800", "-100", "200"}));

  // MONOCHROME1: values under the window are white, over it black.
  form.widthSlider()->setValue(1);
  // QSlider clamps setValue to its range, so 65535 and -32768 stand for its highest and lowest
  // level. With a width of 1 the window then lies above, and next below, the pixel values.
  form.levelSlider()->setValue(65535);
  const QImage under = form.viewer()->picture();
  form.levelSlider()->setValue(-32768);
  const QImage over = form.viewer()->picture();
  for (int y = 0; y < under.height(); ++y)
    for (int x = 0; x < under.width(); ++x) {
      ASSERT_EQ(qGray(under.pixel(x, y)), 255) << x << "," << y;
      ASSERT_EQ(qGray(over.pixel(x, y)), 0) << x << "," << y;
    }
  // A window inside the 12-bit range shows several greys.
  form.widthSlider()->setValue(2800);
  form.levelSlider()->setValue(1600);
  // Level 1600 with width 2800 covers about 200 to 3000, inside the 0 to 4095 that 12 bits can
  // hold, so the values spread over greys instead of ending in black or white.
  QSet<int> greys;
  const QImage mid = form.viewer()->picture();
  for (int y = 0; y < mid.height(); ++y)
    for (int x = 0; x < mid.width(); ++x) greys.insert(qGray(mid.pixel(x, y)));
  EXPECT_GT(greys.size(), 8);
}

TEST_F(FrmImagemTest, MouseWindowingUpdatesTheControls) {
  form.readImage(image("MR_small.dcm"));  // window 600 / 1600
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ui::ImageView* v = form.viewer();
  const QPoint c = v->rect().center();
  QTest::mousePress(v, Qt::LeftButton, {}, c);
  // Built by hand so that it carries the left button as held down; sendEvent delivers it before
  // returning. The pointer goes 10 pixels right, which widens the window, and 4 up, which raises
  // the level.
  QMouseEvent move(QEvent::MouseMove, QPointF(c + QPoint(10, -4)), v->mapToGlobal(QPointF(c + QPoint(10, -4))),
                   Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(v, &move);
  QTest::mouseRelease(v, Qt::LeftButton, {}, c + QPoint(10, -4));
  // Steps of 1600/256 = 6.25 per pixel: width + 62.5, level + 25.
  EXPECT_EQ(form.width1()->text(), "1663");
  EXPECT_EQ(form.level1()->text(), "625");
  // 1662.5 and 62.5 are both shown rounded up, so the width 1663 minus the first 1600 agrees with
  // the compensation 63.
  EXPECT_EQ(form.width1Com()->text(), "63");
  EXPECT_EQ(form.level1Com()->text(), "25");
}

TEST_F(FrmImagemTest, DecodesLosslessCompressedCopiesToTheSamePicture) {
  const QString gdcmconv = QStandardPaths::findExecutable("gdcmconv");
  REQUIRE_PEER(!gdcmconv.isEmpty(), "gdcmconv missing (libgdcm-tools)");
  QTemporaryDir tmp;
  const struct {
    const char* source;
    const char* codec;
  } cases[] = {{"CR_monochrome1.dcm", "--jpeg"},    {"CR_monochrome1.dcm", "--jpegls"},
               {"CR_monochrome1.dcm", "--rle"},     {"SC_rgb_small_odd.dcm", "--jpeg"},
               {"SC_rgb_small_odd.dcm", "--jpegls"}};  // the encoder cannot RLE an odd colour image
  for (const auto& c : cases) {
    form.readImage(image(c.source));
    const QImage plain = form.viewer()->picture();
    ASSERT_FALSE(plain.isNull());
    // mid(2) cuts the two dashes off the option, giving names such as jpeg_CR_monochrome1.dcm;
    // codec and source together keep the five copies apart.
    const QString copy = tmp.filePath(QString::fromLatin1(c.codec).mid(2) + "_" + c.source);
    ASSERT_EQ(QProcess::execute(gdcmconv, {c.codec, image(c.source), copy}), 0) << c.codec;
    messages.shown.clear();
    form.readImage(copy);
    ASSERT_TRUE(messages.shown.empty()) << c.source << " " << c.codec;
    EXPECT_EQ(form.viewer()->picture(), plain) << c.source << " " << c.codec;
  }
}

TEST_F(FrmImagemTest, ABadFileOrACancelledDialogLeavesTheViewerEmpty) {
  QTemporaryDir tmp;
  QFile text(tmp.filePath("nota.txt"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not an image");
  text.close();
  for (const QString& file : {image("MR_truncated.dcm"), text.fileName()}) {
    messages.shown.clear();
    // A good image is loaded first so that the failing load has something to clear; on an empty
    // form the checks below would prove little.
    form.readImage(image("CT_small.dcm"));
    form.readImage(file);
    ASSERT_EQ(messages.shown.size(), 1u) << file.toStdString();
    EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::Critical);
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Não é um arquivo valido !!! "));
    EXPECT_EQ(form.imageCount(), 0);
    EXPECT_EQ(values(), QStringList(6, "0"));
    // Nothing of the image before: its picture, its tags, a compensation to hand over.
    EXPECT_TRUE(form.viewer()->picture().isNull());
    EXPECT_TRUE(form.attributeList()->toPlainText().isEmpty());
    EXPECT_FALSE(form.atribuir()->isEnabled());
  }
  form.readImage(image("CT_small.dcm"));
  ASSERT_TRUE(form.atribuir()->isEnabled());
  messages.shown.clear();
  form.readImage(QString());  // the dialog was cancelled
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(form.imageCount(), 0);
  EXPECT_EQ(values(), QStringList(6, "0"));
  EXPECT_TRUE(form.attributeList()->toPlainText().isEmpty());
  EXPECT_FALSE(form.atribuir()->isEnabled());
}

TEST_F(FrmImagemTest, LossyJpegLabelledRgbOverYcbcrDataShowsItsColours) {
  const QString gdcmconv = QStandardPaths::findExecutable("gdcmconv");
  REQUIRE_PEER(!gdcmconv.isEmpty(), "gdcmconv missing (libgdcm-tools)");
  // Smooth colour bands, and this encoder's lossy copy: it codes the colours
  // as YCbCr and labels them RGB.
  QTemporaryDir tmp;
  const QString source = tmp.filePath("rgb.dcm"), lossy = tmp.filePath("lossy.dcm");
  {
    dicom::DataSet ds = testprint::rgbImage(64, 48, [](int x, int y) {
      // The channels stay within a byte over 64 by 48 pixels: red runs from 40 to 229, green from
      // 200 down to 59, blue from 90 to 208. Blue drops back to 90 where x + y reaches 60.
      return std::uint32_t(40 + 3 * x) << 16 | std::uint32_t(200 - 3 * y) << 8 | std::uint32_t(90 + (2 * (x + y)) % 120);
    });
    auto a = ds.attributes();
    a.add(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
    a.add(0x0008, 0x0018, "1.2.826.0.1.3680043.2.1143.1");
    a.add(0x0008, 0x0060, "OT");
    ds.writeFile(source);
  }
  QProcess gdcm;
  // Started through a QProcess object instead of execute, so the converter's error text can be
  // printed when it fails.
  gdcm.start(gdcmconv, {"--jpeg", "--lossy", "-q", "95", source, lossy});
  ASSERT_TRUE(gdcm.waitForFinished(30000));
  ASSERT_EQ(gdcm.exitCode(), 0) << gdcm.readAllStandardError().toStdString();
  form.readImage(source);
  const QImage plain = form.viewer()->picture().convertToFormat(QImage::Format_RGB32);
  form.readImage(lossy);
  ASSERT_TRUE(messages.shown.empty());
  const QImage shown = form.viewer()->picture().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), plain.size());
  // Sums the absolute differences of the three channels. Divided by 64 * 48 * 3 = 9216 samples it
  // becomes a mean, so the sum has to stay under 110592.
  double sum = 0;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) {
      const QRgb a = plain.pixel(x, y), b = shown.pixel(x, y);
      sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    }
  // Within the coding error of the JPEG, not a colour model apart.
  EXPECT_LT(sum / (3.0 * plain.width() * plain.height()), 12.0);
}

TEST_F(FrmImagemTest, ASliderWithoutAnImageSaysSoAtEachRead) {
  form.readImage(QString());
  // Pressing reads the image four times, a changed value once and releasing twice, each read
  // adding a message: 4, 5, then 7 in total.
  emit form.levelSlider()->sliderPressed();
  EXPECT_EQ(messages.shown.size(), 4u);
  // Raised by one because QSlider signals valueChanged only for a value that differs from the
  // current one.
  form.levelSlider()->setValue(form.levelSlider()->value() + 1);
  EXPECT_EQ(messages.shown.size(), 5u);
  emit form.levelSlider()->sliderReleased();
  EXPECT_EQ(messages.shown.size(), 7u);
  for (const auto& m : messages.shown) EXPECT_EQ(m.text, QString::fromUtf8("Não há imagem para janelar."));
}

TEST_F(FrmImagemTest, AssignHandsTheCompensationBack) {
  form.readImage(image("CR_monochrome1.dcm"));
  form.widthSlider()->setValue(2700);
  form.viewerWindowChanged();
  form.atribuir()->click();
  EXPECT_TRUE(form.assigned());
  // 2700 - 2800 = -100, while the untouched level stays at 1600 and gives 0.
  EXPECT_EQ(form.width1Com()->text(), "-100");
  EXPECT_EQ(form.level1Com()->text(), "0");
}

}  // namespace
