// The built-in printer's own PDF files: how pictures are stored, copies, what
// poppler makes of the file, and the page against the one Qt's engine drew.
#include "platform/printing/pdf_page_writer.h"
#include "platform/printing/qt_print_target.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include <cmath>
#include <string>
#include <vector>

#include "support/pdf_pages.h"
#include "support/tempdir.h"

namespace {

// The built-in printer is the last name in the list, after however many printers the system has.
int builtIn(const platform::QtPrintTarget& t) { return static_cast<int>(t.printerNames().size()) - 1; }

// Filled as ARGB32 and converted afterwards, because fill with a number writes a raw pixel value:
// in an 8-bit or indexed format a QRgb would not mean the colour.
QImage filled(int w, int h, QImage::Format format, QRgb colour) {
  QImage i(w, h, QImage::Format_ARGB32);
  i.fill(colour);
  return i.convertToFormat(format);
}

// A smooth grey ramp, left to right, in any format.
QImage ramp(int w, int h, QImage::Format format) {
  QImage i(w, h, QImage::Format_Grayscale8);
  // Dividing by w - 1 makes the last column exactly 255, so w must be at least 2. With w = 64,
  // column 0 is 0, column 32 is 129 and column 63 is 255.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) i.scanLine(y)[x] = static_cast<uchar>(x * 255 / (w - 1));
  return i.convertToFormat(format);
}

// A logo: an opaque blue disc on a transparent square.
QImage disc(int side) {
  QImage i(side, side, QImage::Format_ARGB32);
  i.fill(Qt::transparent);
  QPainter p(&i);
  // Smoothing gives the rim partly transparent pixels, so the picture has more than plain
  // on-and-off transparency.
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(20, 40, 200));
  p.setPen(Qt::NoPen);
  p.drawEllipse(0, 0, side, side);
  return i;
}

TEST(BuiltInPdf, PicturesAreStoredInTheirOwnKind) {
  struct Case {
    const char* name;
    QImage picture;
    const char* color;
    int components, bits;
    const char* encoding;
    bool mask;
  };
  // Bitmaps all of colour 0 of their table.
  auto bitmap = [](QRgb colour0, QRgb colour1) {
    QImage i(32, 8, QImage::Format_Mono);
    i.setColorTable({colour0, colour1});
    i.fill(0);
    return i;
  };
  // What is stored follows from the pixels and not from the format: a ramp in RGB888 is still
  // stored as one grey component, and an ARGB32 picture without a transparent pixel gets no mask.
  // Bitmaps keep one bit per pixel and are not made into JPEGs. The order of this table matters,
  // since the colour checks below refer to rows by index.
  const std::vector<Case> cases = {
      {"grey", ramp(64, 16, QImage::Format_Grayscale8), "gray", 1, 8, "jpeg", false},
      {"grey in 32 bits", ramp(64, 16, QImage::Format_RGB32), "gray", 1, 8, "jpeg", false},
      {"grey in 24 bits", ramp(64, 16, QImage::Format_RGB888), "gray", 1, 8, "jpeg", false},
      {"grey table", ramp(64, 16, QImage::Format_Indexed8), "gray", 1, 8, "jpeg", false},
      {"grey 16-bit", ramp(64, 16, QImage::Format_Grayscale16), "gray", 1, 8, "jpeg", false},
      {"colour", filled(64, 16, QImage::Format_RGB888, qRgb(200, 30, 30)), "rgb", 3, 8, "jpeg", false},
      {"colour in 32 bits", filled(64, 16, QImage::Format_RGB32, qRgb(0, 120, 200)), "rgb", 3, 8, "jpeg", false},
      {"transparent logo", disc(32), "rgb", 3, 8, "jpeg", true},
      {"opaque with alpha", filled(16, 16, QImage::Format_ARGB32, qRgb(0, 90, 0)), "rgb", 3, 8, "jpeg", false},
      {"bitmap", bitmap(qRgb(0, 0, 0), qRgb(255, 255, 255)), "gray", 1, 1, "image", false},
      {"bitmap white first", bitmap(qRgb(255, 255, 255), qRgb(0, 0, 0)), "gray", 1, 1, "image", false},
      {"bitmap in colour", bitmap(qRgb(200, 0, 0), qRgb(255, 255, 255)), "index", 1, 1, "image", false},
  };
  TempProgramFolder folder;
  platform::QtPrintTarget target(folder.file("pdf"));
  target.selectPrinter(builtIn(target));
  // Picture i starts at i * 700 and is 600 high, leaving a gap of 100. Positions are in twips,
  // 1440 to the inch, so the strips are two inches wide.
  for (size_t i = 0; i < cases.size(); ++i) target.drawPicture(cases[i].picture, QRectF(0, i * 700.0, 2880, 600));
  target.endPage();
  EXPECT_EQ(testprint::popplerComplaints(target.lastPdfFile()).toStdString(), "");
  const std::vector<testprint::StoredImage> stored = testprint::storedImages(target.lastPdfFile());
  size_t at = 0;
  // A transparent picture takes two entries in the list, itself and then its "smask", so the
  // position moves on by one or two. For the 12 pictures here and one mask it ends at 13.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(at, stored.size());
    const testprint::StoredImage& s = stored[at++];
    EXPECT_EQ(s.type, "image");
    EXPECT_EQ(s.color, c.color);
    EXPECT_EQ(s.components, c.components);
    EXPECT_EQ(s.bits, c.bits);
    EXPECT_EQ(s.encoding, c.encoding);
    EXPECT_TRUE(s.interpolated);
    const bool masked = at < stored.size() && stored[at].type == "smask";
    EXPECT_EQ(masked, c.mask);
    if (masked) ++at;
  }
  // Catches entries left over, such as a picture stored twice or a mask nobody expected.
  EXPECT_EQ(at, stored.size());

  // The bitmaps in their own colours, and the logo over white paper.
  const testprint::PageMap map{target.printableRectOnPaper(), 50};
  const QImage page = testprint::renderPdfPage(target.lastPdfFile(), map.dpi);
  ASSERT_FALSE(page.isNull());
  // 300 is half the height of a strip, so the sample is taken well away from its edges.
  auto rowColour = [&](size_t row, double x) { return page.pixel(map.at(x, row * 700.0 + 300)); };
  // Rows 7, 9, 10 and 11 are the logo and the three bitmaps. The disc is stretched to an ellipse
  // of 2880 by 600, and (60, 40) lies outside it: (1380/1440)² + (260/300)² is about 1.67, more
  // than 1.
  const QRgb red = rowColour(11, 1440), white = rowColour(10, 1440), black = rowColour(9, 1440), logoMiddle = rowColour(7, 1440),
             logoCorner = page.pixel(map.at(60, 7 * 700.0 + 40));
  // The limits leave room for rendering: the table's red is 200, and anything above 170 passes.
  EXPECT_GT(qRed(red), 170);
  EXPECT_LT(qGreen(red), 40);
  EXPECT_GT(qGray(white), 230);
  EXPECT_LT(qGray(black), 30);
  EXPECT_GT(qBlue(logoMiddle), 160);
  EXPECT_LT(qRed(logoMiddle), 60);
  EXPECT_GT(qGray(logoCorner), 230) << "the transparent corner of the logo shows the paper";
}

TEST(BuiltInPdf, CopiesArePagesSharingOnePicture) {
  TempProgramFolder folder;
  platform::QtPrintTarget target(folder.file("pdf"));
  target.selectPrinter(builtIn(target));
  target.setOrientation(platform::PageOrientation::Landscape);
  target.setCopies(3);
  target.drawPicture(ramp(512, 512, QImage::Format_Grayscale8), QRectF(0, 0, 5000, 5000));
  target.drawText(0, 6000, "Cópia");
  target.endPage();
  const QString pdf = target.lastPdfFile();
  EXPECT_EQ(testprint::pdfPageCount(pdf), 3);
  const QSizeF size = testprint::pdfPageSizePoints(pdf);
  // A4 on its side measures 842 by 595 points, so this also shows that the orientation reached the
  // file.
  EXPECT_NEAR(size.width(), 842, 1);
  EXPECT_NEAR(size.height(), 595, 1);
  const std::vector<testprint::StoredImage> stored = testprint::storedImages(pdf);
  // The picture is listed once for each page that uses it. The same object number on all three
  // shows that its data is stored a single time.
  ASSERT_EQ(stored.size(), 3u);
  for (int page = 1; page <= 3; ++page) {
    EXPECT_EQ(stored[static_cast<size_t>(page - 1)].page, page);
    EXPECT_EQ(stored[static_cast<size_t>(page - 1)].object, stored[0].object);
  }
  const testprint::PageMap map{target.printableRectOnPaper(), 30};
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    const QImage p = testprint::renderPdfPage(pdf, map.dpi, page);
    ASSERT_FALSE(p.isNull());
    // The ramp is 5000 wide, so 300 should be a grey of about 15 and 4700 about 240. Testing both
    // ends would also reveal a mirrored or empty copy.
    EXPECT_LT(qGray(p.pixel(map.at(300, 2500))), 60);
    EXPECT_GT(qGray(p.pixel(map.at(4700, 2500))), 200);
  }
}

// Each of many pictures, encoded on several threads, lands in its own place.
TEST(BuiltInPdf, ManyPicturesKeepTheirPlaces) {
  TempProgramFolder folder;
  platform::QtPrintTarget target(folder.file("pdf"));
  target.selectPrinter(builtIn(target));
  for (int i = 0; i < 64; ++i) {
    // The grey identifies the picture: number 10 has grey 40 and goes to column 2, row 1, at
    // (2800, 1400). It is sampled 600 further in each direction, at its centre.
    const int grey = i * 4;
    target.drawPicture(filled(96, 96, QImage::Format_Grayscale8, qRgb(grey, grey, grey)),
                       QRectF((i % 8) * 1400.0, (i / 8) * 1400.0, 1200, 1200));
  }
  target.endPage();
  const testprint::PageMap map{target.printableRectOnPaper(), 30};
  const QImage page = testprint::renderPdfPage(target.lastPdfFile(), map.dpi);
  ASSERT_FALSE(page.isNull());
  for (int i = 0; i < 64; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(qGray(page.pixel(map.at((i % 8) * 1400.0 + 600, (i / 8) * 1400.0 + 600))), i * 4, 4);
  }
}

// A large picture is encoded in bands on several threads and stored as one
// JPEG that decodes as one encoder's JPEG of it would: no seam, no shift.
TEST(BuiltInPdf, LargePicturesDecodeWhole) {
  struct Case {
    const char* name;
    QImage::Format format;
    int width, height;
  };
  // The sides of 2048 divide evenly into JPEG's 8 and 16 pixel blocks; 1500 by 1003 and 1999 by
  // 1201 do not, so those end in partly filled blocks at the right and bottom edges.
  for (const Case& c : {Case{"grey", QImage::Format_Grayscale8, 2048, 2048}, Case{"colour", QImage::Format_RGB32, 1500, 1003},
                        Case{"grey, odd size", QImage::Format_Grayscale8, 1999, 1201}}) {
    SCOPED_TRACE(c.name);
    // Rows step through the tones so that a band out of place shows.
    QImage picture(c.width, c.height, c.format);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        // The tone rises by 13 every 7 rows and by 5 every 64 columns, wrapping at 256. At y = 14,
        // x = 128 it is 26 + 10 = 36, which in colour becomes (36, 219, 108).
        const int v = (y / 7 * 13 + x / 64 * 5) % 256;
        picture.setPixel(x, y, c.format == QImage::Format_Grayscale8 ? qRgb(v, v, v) : qRgb(v, 255 - v, (v * 3) % 256));
      }
    TempProgramFolder folder;
    platform::QtPrintTarget target(folder.file("pdf"));
    target.selectPrinter(builtIn(target));
    target.drawPicture(picture, QRectF(0, 0, 8000, 8000.0 * c.height / c.width));
    target.endPage();
    const std::vector<testprint::StoredImage> stored = testprint::storedImages(target.lastPdfFile());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(testprint::popplerComplaints(target.lastPdfFile()).toStdString(), "");
    // With -j, pdfimages writes a JPEG out as it is stored, so the comparison isn't blurred by
    // drawing and scaling a page. The first picture gets number 000.
    testprint::runPoppler("pdfimages", {"-j", target.lastPdfFile(), folder.file("img")});
    QImage decoded(folder.file("img-000.jpg"));
    ASSERT_EQ(decoded.size(), picture.size());
    decoded = decoded.convertToFormat(QImage::Format_RGB32);
    // What one encoder makes of the whole picture at the same quality.
    QByteArray whole;
    {
      QBuffer buffer(&whole);
      buffer.open(QIODevice::WriteOnly);
      QImageWriter writer(&buffer, "jpeg");
      // Has to match the quality the page writer encodes with. Another value rounds the picture
      // differently and would exceed the limits below without any fault in the bands.
      writer.setQuality(94);
      ASSERT_TRUE(writer.write(picture));
    }
    const QImage want = QImage::fromData(whole, "jpeg").convertToFormat(QImage::Format_RGB32);
    // Two measures are kept because they catch different errors: the mean shows a slight change
    // over the whole picture, the worst value a seam confined to a few rows.
    qint64 sum = 0;
    int worst = 0;
    ASSERT_EQ(want.size(), decoded.size());
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; x += 3) {
        const QRgb a = decoded.pixel(x, y), b = want.pixel(x, y);
        // The largest of the three channel differences counts, so an error in one colour isn't
        // averaged away. Every third column is sampled, but every row, since a misplaced band
        // shows from row to row.
        const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        sum += d;
        worst = std::max(worst, d);
      }
    // The same pixels as one encoder's JPEG of the whole picture.
    EXPECT_LT(double(sum) / (double(c.height) * (c.width / 3)), 0.05);
    EXPECT_LE(worst, 2);
  }
}

// Text right-aligned by its measured width ends at the right edge of the
// printable area, as the header and footer rules expect.
TEST(BuiltInPdf, TextEndsWhereItsWidthSays) {
  TempProgramFolder folder;
  platform::QtPrintTarget target(folder.file("pdf"));
  target.selectPrinter(builtIn(target));
  const QString text = QStringLiteral("Hospital São José — Radiologia WWW");
  const platform::PrintableArea a = target.printableArea();
  const double width = target.textWidth(text);
  // A width of zero or nearly so would make the alignment below meaningless, so the test stops
  // here.
  ASSERT_GT(width, 2000);
  target.drawText(a.width - width, 1000, text);
  target.endPage();
  const int dpi = 300;
  const testprint::PageMap map{target.printableRectOnPaper(), dpi};
  const QImage page = testprint::renderPdfPage(target.lastPdfFile(), dpi);
  ASSERT_FALSE(page.isNull());
  // Both start beyond the opposite side: if no dark pixel is found, they keep these values and the
  // expectations fail.
  int left = page.width(), right = -1;
  // Looks at the rows between 1000 and 1300 twips, where the line of text stands. Pixels lighter
  // than mid-grey are skipped, so faint smoothed edges don't widen the result.
  for (int y = map.at(0, 1000).y(); y < map.at(0, 1300).y(); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (qGray(page.pixel(x, y)) < 128) left = std::min(left, x), right = std::max(right, x);
  // A point is 20 twips, so the allowance of 1.5 points is 30 twips, or 6.25 pixels at 300 dpi.
  const double pxPerTwip = dpi / 1440.0;
  // Within a point or so: the side bearings of the first and last glyph.
  EXPECT_NEAR(right, map.at(a.width, 0).x(), 1.5 * 20 * pxPerTwip);
  EXPECT_NEAR(left, map.at(a.width - width, 0).x(), 1.5 * 20 * pxPerTwip);
}

// The same page through Qt's own PDF engine, painted as the printer used to.
QString qtEnginePdf(const QString& file, QPageLayout::Orientation orientation,
                    const std::vector<std::pair<QImage, QRectF>>& pictures, const std::vector<std::pair<QPointF, QString>>& texts) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(orientation);
  printer.setOutputFileName(file);
  QFont font;
  font.setPointSizeF(10);
  QPainter painter(&printer);
  painter.setFont(font);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Turns twips into the printer's own units: at 1200 dots per inch, 1440 twips become 1200.
  const double f = printer.resolution() / 1440.0;
  // drawText places the baseline at the given point, while the positions here mean the top of the
  // line, so the ascent is added. Measuring for the printer gives it in the same units as the
  // scaled positions.
  const double ascent = QFontMetricsF(font, &printer).ascent();
  auto scaled = [&](const QRectF& r) { return QRectF(r.x() * f, r.y() * f, r.width() * f, r.height() * f); };
  for (const auto& [picture, rect] : pictures) painter.drawImage(scaled(rect), picture);
  for (const auto& [at, text] : texts) painter.drawText(QPointF(at.x() * f, at.y() * f + ascent), text);
  // Ending the painter completes the PDF, which the caller opens as soon as it has the path.
  painter.end();
  return file;
}

TEST(BuiltInPdf, PageLooksAsQtsEngineDrewIt) {
  for (const bool landscape : {false, true}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    TempProgramFolder folder;
    platform::QtPrintTarget target(folder.file("pdf"));
    target.selectPrinter(builtIn(target));
    target.setOrientation(landscape ? platform::PageOrientation::Landscape : platform::PageOrientation::Portrait);
    const platform::PrintableArea a = target.printableArea();
    // A film box page: black background, logo, header, a 2 x 3 grid, footer.
    std::vector<std::pair<QImage, QRectF>> pictures;
    QImage black(1, 1, QImage::Format_Grayscale8);
    black.fill(0);
    // First in the list because later pictures are painted over it. It is 300 wider than the
    // printable area, so both files must also agree on what happens at that edge.
    pictures.push_back({black, QRectF(0, 1200, a.width + 300, a.height - 1800)});
    pictures.push_back({disc(200), QRectF(a.width / 2.0 - 500, 0, 1000, 1000)});
    // The gap is added once before dividing and taken off each cell. For a width of 11000, cw is
    // 11150 / 2 - 150 = 5425, and two cells with one gap of 150 fill 11000 again. Rows work alike
    // with three cells and two gaps.
    const int cw = (a.width + 150) / 2 - 150, rh = (a.height - 1800 + 150) / 3 - 150;
    for (int n = 0; n < 6; ++n) {
      const QImage picture = n == 4 ? filled(300, 200, QImage::Format_RGB888, qRgb(200, 120, 30))
                                    : ramp(256 + 16 * n, 256, QImage::Format_Grayscale8);
      // The smaller factor makes the whole picture fit its cell without distortion; spare room
      // stays at the right or the bottom. Picture 3, for example, goes to column 1, row 1.
      const double scale = std::min(double(cw) / picture.width(), double(rh) / picture.height());
      pictures.push_back({picture, QRectF((n % 2) * (cw + 150.0), 1200 + (n / 2) * (rh + 150.0),
                                          picture.width() * scale, picture.height() * scale)});
    }
    const std::vector<std::pair<QPointF, QString>> texts = {
        {QPointF(0, 1200 - 230), QStringLiteral("Clínica Exemplo - Tomografia")},
        {QPointF(3000, a.height - 230), QStringLiteral("Rodapé: laudo em 24 horas")}};
    for (const auto& [picture, rect] : pictures) target.drawPicture(picture, rect);
    for (const auto& [at, text] : texts) target.drawText(at.x(), at.y(), text);
    target.endPage();
    EXPECT_EQ(testprint::popplerComplaints(target.lastPdfFile()).toStdString(), "");

    const QString theirs = qtEnginePdf(folder.file("qt.pdf"), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                       pictures, texts);
    const QImage ours = testprint::renderPdfPage(target.lastPdfFile(), 100);
    const QImage qt = testprint::renderPdfPage(theirs, 100);
    ASSERT_FALSE(ours.isNull());
    // Pixels are compared by position, so pages of different sizes could not be compared at all.
    ASSERT_EQ(ours.size(), qt.size());
    qint64 sum = 0, off = 0;
    for (int y = 0; y < qt.height(); ++y)
      for (int x = 0; x < qt.width(); ++x) {
        const QRgb p = ours.pixel(x, y), q = qt.pixel(x, y);
        const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        sum += d;
        // Counts pixels that clearly differ, which a mean over a mostly matching page would hide.
        // An A4 page at 100 dpi has about 967,000 pixels, so the limit of 0.001 allows fewer than
        // a thousand of them, enough for small differences along glyph and picture edges.
        if (d > 48) ++off;
      }
    const double pixels = double(qt.width()) * qt.height();
    EXPECT_LT(sum / pixels, 1.0) << "mean difference";
    EXPECT_LT(off / pixels, 0.001) << off << " pixels differ clearly";
  }
}

}  // namespace
