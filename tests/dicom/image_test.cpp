#include "dicom/image.h"

#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "support/print_objects.h"

using testprint::Gray;
using testprint::grayImage;
using testprint::rgbImage;

namespace {

QString fixture(const char* name) { return QStringLiteral(LUMIVAR_TEST_DATA "/images/") + QLatin1String(name); }

int grayAt(const dicom::Picture& p, int x, int y) { return qGray(p.image.pixel(x, y)); }

// A horizontal ramp from lo to hi over the columns, rendered with the window
// [lo, hi]: the first column black and the last white, MONOCHROME1 the other way.
struct RampCase {
  const char* name;
  Gray g;
  int lo, hi;
  bool inverted;
};

TEST(Image, GrayscaleKindsRenderThroughTheirWindow) {
  auto gray = [](int bits, int stored, bool sign, const char* photometric) {
    Gray g;
    g.columns = 16;
    g.rows = 2;
    g.bitsAllocated = bits;
    g.bitsStored = stored;
    g.isSigned = sign;
    g.photometric = QString::fromLatin1(photometric);
    return g;
  };
  const RampCase cases[] = {
      {"8 bit", gray(8, 8, false, "MONOCHROME2"), 0, 255, false},
      {"12 of 16 bit", gray(16, 12, false, "MONOCHROME2"), 0, 4095, false},
      {"16 bit", gray(16, 16, false, "MONOCHROME2"), 1000, 60000, false},
      {"signed 16 bit", gray(16, 16, true, "MONOCHROME2"), -2000, 2000, false},
      {"signed 12 bit", gray(16, 12, true, "MONOCHROME2"), -1024, 1023, false},
      {"MONOCHROME1", gray(16, 12, false, "MONOCHROME1"), 0, 4095, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Gray g = c.g;
    g.center = (c.lo + c.hi) / 2.0;
    g.width = c.hi - c.lo;
    const dicom::DataSet ds = grayImage(g, [&](int x, int) { return c.lo + (c.hi - c.lo) * x / (g.columns - 1); });
    const dicom::Image image(ds);
    EXPECT_DOUBLE_EQ(image.windowLevel(), *g.center);
    EXPECT_DOUBLE_EQ(image.windowWidth(), *g.width);
    const dicom::Picture p = image.render();
    ASSERT_EQ(p.image.width(), 16);
    ASSERT_EQ(p.image.height(), 2);
    EXPECT_EQ(p.widthHimetric, (16 * 2540 + 48) / 96);
    const int first = grayAt(p, 0, 0), last = grayAt(p, 15, 0);
    EXPECT_EQ(c.inverted ? 255 - first : first, 0);
    EXPECT_EQ(c.inverted ? 255 - last : last, 255);
    for (int x = 1; x < 16; ++x) {
      if (c.inverted) EXPECT_LE(grayAt(p, x, 0), grayAt(p, x - 1, 0));
      else EXPECT_GE(grayAt(p, x, 0), grayAt(p, x - 1, 0));
    }
  }
}

// A ramp 0..1000 over 8 columns with its own window [0, 1000].
dicom::DataSet windowedRamp(int rows) {
  Gray g;
  g.columns = 8;
  g.rows = rows;
  g.center = 500;
  g.width = 1000;
  return grayImage(g, [](int x, int) { return x * 1000 / 7; });
}

TEST(Image, WindowIsWritableAndNegativeWidthInverts) {
  dicom::Image image(windowedRamp(1));
  const dicom::Picture plain = image.render();
  image.setWindowWidth(-image.windowWidth());
  EXPECT_DOUBLE_EQ(image.windowWidth(), -1000);
  const dicom::Picture negative = image.render();
  for (int x = 0; x < 8; ++x) EXPECT_NEAR(grayAt(negative, x, 0), 255 - grayAt(plain, x, 0), 1) << x;

  // A narrow window around the middle: everything below black, above white.
  image.setWindowWidth(2);
  image.setWindowLevel(500);
  const dicom::Picture narrow = image.render();
  EXPECT_EQ(grayAt(narrow, 3, 0), 0);
  EXPECT_EQ(grayAt(narrow, 4, 0), 255);
  // Zero width (a compensation that cancels the width) still renders.
  image.setWindowWidth(0);
  EXPECT_NO_THROW(image.render());
}

// Without a window of their own the pixels are presentation values: the whole
// range of the stored bits is black to white, never the values the image uses.
TEST(Image, WithoutItsOwnWindowPixelsArePresentationValues) {
  auto gray = [](int allocated, int stored, const char* photometric = "MONOCHROME2") {
    Gray g;
    g.columns = 16;
    g.rows = 1;
    g.bitsAllocated = allocated;
    g.bitsStored = stored;
    g.photometric = QString::fromLatin1(photometric);
    return g;
  };
  struct Case {
    const char* name;
    Gray g;
    std::function<int(int)> value;  // of the column
    double level, width;
    std::function<double(int)> grey;  // expected, of the column
  };
  const Case cases[] = {
      {"flat 128 of 8 bits", gray(8, 8), [](int) { return 128; }, 128, 256, [](int) { return 128.0; }},
      {"ramp 0..120 of 8 bits", gray(8, 8), [](int x) { return x * 8; }, 128, 256, [](int x) { return x * 8.0; }},
      {"ramp 0..4095 of 12 bits", gray(16, 12), [](int x) { return x * 4095 / 15; }, 2048, 4096,
       [](int x) { return x * 255 / 15.0; }},
      {"flat 2048 of 12 bits", gray(16, 12), [](int) { return 2048; }, 2048, 4096, [](int) { return 128.0; }},
      {"3000..4500 of 16 bits", gray(16, 16), [](int x) { return 3000 + x * 100; }, 32768, 65536,
       [](int x) { return (3000 + x * 100) * 255 / 65535.0; }},
      {"MONOCHROME1 ramp of 8 bits", gray(8, 8, "MONOCHROME1"), [](int x) { return x * 17; }, 128, 256,
       [](int x) { return 255 - x * 17.0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const dicom::Image image(grayImage(c.g, [&](int x, int) { return c.value(x); }));
    EXPECT_DOUBLE_EQ(image.windowLevel(), c.level);
    EXPECT_DOUBLE_EQ(image.windowWidth(), c.width);
    const dicom::Picture p = image.render();
    for (int x = 0; x < 16; ++x) EXPECT_NEAR(grayAt(p, x, 0), c.grey(x), 1) << x;
  }
}

TEST(Image, LookupTableMapsTheRenderedGreys) {
  Gray g;
  g.columns = 256;
  g.rows = 1;
  g.bitsAllocated = 8;
  g.bitsStored = 8;
  g.center = 127.5;
  g.width = 256;
  dicom::Image image(grayImage(g, [](int x, int) { return x; }));
  const auto table = std::vector<std::int32_t>{0, 256 * 200, 65280};  // a steep first half
  image.setLookupTable(table);
  const dicom::Picture plain = image.render();
  const dicom::Picture mapped = image.renderThroughLookupTable();
  EXPECT_EQ(grayAt(mapped, 0, 0), 0);
  EXPECT_EQ(grayAt(mapped, 255, 0), 255);
  const int mid = 128;
  const int plainMid = grayAt(plain, mid, 0);
  EXPECT_NEAR(grayAt(mapped, mid, 0), plainMid * 200 / 127.5, 3);
  // Without a table both renderings agree.
  image.setLookupTable({});
  EXPECT_EQ(image.renderThroughLookupTable().image, plain.image);
}

TEST(Image, ColourImage) {
  dicom::Image image(testprint::rgbImage(2, 1, [](int x, int) { return x ? 0x0000FFu : 0xFF8000u; }));
  EXPECT_TRUE(image.isColor());
  const dicom::Picture p = image.render();
  EXPECT_EQ(p.image.pixel(0, 0) & 0xFFFFFF, 0xFF8000u);
  EXPECT_EQ(p.image.pixel(1, 0) & 0xFFFFFF, 0x0000FFu);

  dicom::ImageList list;
  const dicom::Picture file = list.readFile(fixture("SC_rgb_small_odd.dcm")).render();
  EXPECT_EQ(file.image.size(), QSize(3, 3));
  EXPECT_EQ(file.image.pixel(0, 0) & 0xFFFFFF, 0xA68D34u);  // 166, 141, 52
}

TEST(Image, FixtureFiles) {
  dicom::ImageList list;
  // MR with its own window, CT signed without one, CR in MONOCHROME1.
  EXPECT_DOUBLE_EQ(list.readFile(fixture("MR_small.dcm")).windowWidth(), 1600);
  EXPECT_DOUBLE_EQ(list.item(1).windowLevel(), 600);
  EXPECT_EQ(list.readFile(fixture("CT_small.dcm")).render().image.size(), QSize(128, 128));
  EXPECT_GT(list.item(2).windowWidth(), 0);
  EXPECT_EQ(list.readFile(fixture("CR_monochrome1.dcm")).render().image.size(), QSize(16, 16));
  EXPECT_EQ(list.count(), 3);
  list.clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_THROW(list.item(1), dicom::Error);
}

TEST(Image, BadPixelDataIsRefused) {
  Gray g;
  g.columns = 64;
  g.rows = 64;
  dicom::DataSet ds = grayImage(g, [](int, int) { return 1; });
  ds.attributes().add(0x7FE0, 0x0010, QByteArray(100, '\0'));
  EXPECT_THROW(dicom::Image{ds}, dicom::Error);

  dicom::DataSet none = grayImage(g, [](int, int) { return 1; });
  none.attributes().remove(0x7FE0, 0x0010);
  EXPECT_THROW(dicom::Image{none}, dicom::Error);

  dicom::DataSet noRows = grayImage(g, [](int, int) { return 1; });
  noRows.attributes().add(0x0028, 0x0010, 0);
  EXPECT_THROW(dicom::Image{noRows}, dicom::Error);
}

// Number of Frames is a peer's text: it must not wrap the size check.
TEST(Image, NumberOfFramesIsReadStrictly) {
  Gray g;
  g.columns = 4;
  g.rows = 4;  // 32 bytes a frame
  struct Case {
    const char* frames;  // nullptr: no attribute
    int pixelBytes;
    std::optional<quint16> faultyElement;  // of group 0028 or 7FE0
  };
  const Case cases[] = {
      {nullptr, 32, std::nullopt},
      {"", 32, std::nullopt},
      {"1", 32, std::nullopt},
      {"0", 32, std::nullopt},
      {"-7", 32, std::nullopt},
      {"2", 64, std::nullopt},
      {"2", 32, 0x0010},             // pixel data: one frame short
      {"abc", 32, 0x0008},           // garbled
      {"3x", 96, 0x0008},
      {"99999999999", 32, 0x0008},   // beyond 32 bits
      {"2147483647", 32, 0x0010},    // fits, and is far short
      {"2", 66, std::nullopt},       // a padding byte a frame
      {"2", 68, 0x0010},             // more than that
      {nullptr, 64, 0x0010},         // a second frame nobody announced
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames ? c.frames : "(none)");
    dicom::DataSet ds = grayImage(g, [](int, int) { return 1; });
    if (c.frames) ds.attributes().add(0x0028, 0x0008, QString::fromLatin1(c.frames));
    ds.attributes().add(0x7FE0, 0x0010, QByteArray(c.pixelBytes, '\0'));
    const auto problem = dicom::imageProblem(ds);
    ASSERT_EQ(problem.has_value(), c.faultyElement.has_value()) << (problem ? problem->description.toStdString() : "");
    if (problem) { EXPECT_EQ(problem->element, *c.faultyElement); }
    if (!problem) EXPECT_NO_THROW(dicom::Image{ds});
    else EXPECT_THROW(dicom::Image{ds}, dicom::Error);
  }

  // 4:2:2 colour stores two samples a pixel: its data is two thirds of RGB's.
  dicom::DataSet ybr = rgbImage(4, 4, [](int, int) { return 0x808080u; });
  ybr.attributes().add(0x0028, 0x0004, "YBR_FULL_422");
  ybr.attributes().add(0x7FE0, 0x0010, QByteArray(32, '\x80'));
  EXPECT_FALSE(dicom::imageProblem(ybr));
  ybr.attributes().add(0x7FE0, 0x0010, QByteArray(30, '\x80'));
  EXPECT_TRUE(dicom::imageProblem(ybr));

  // The largest frame times a frame count whose product passes 64 bits.
  dicom::DataSet huge = rgbImage(2, 2, [](int, int) { return 0u; });
  huge.attributes().add(0x0028, 0x0010, 65535);
  huge.attributes().add(0x0028, 0x0011, 65535);
  huge.attributes().add(0x0028, 0x0100, 16);
  huge.attributes().add(0x0028, 0x0101, 16);
  huge.attributes().add(0x0028, 0x0102, 15);
  huge.attributes().add(0x0028, 0x0008, "2147483647");
  const auto problem = dicom::imageProblem(huge);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->name, "Number of Frames");
}

// A page's image is taken on the store's thread and rendered elsewhere later:
// it renders as the item did when taken, whatever the box holds since.
TEST(Image, APageImageRendersWhatWasTaken) {
  const dicom::DataSet first = windowedRamp(2);
  dicom::DataSetList items;
  items.add(first);
  dicom::DataSet box;
  box.attributes().add(0x2020, 0x0110, items);
  const dicom::PageImage page = dicom::PageImage::take(box.attributes().item(0x2020, 0x0110), 1);
  EXPECT_THROW(dicom::PageImage::take(box.attributes().item(0x2020, 0x0110), 2), dicom::Error);

  dicom::DataSetList other;
  other.add(testprint::flatImage(8, 2, 0, 500, 1000));
  box.attributes().add(0x2020, 0x0110, other);  // an N-SET replaces the image
  const dicom::Image image(page);
  EXPECT_EQ(image.render().image, dicom::Image(first).render().image);
  EXPECT_DOUBLE_EQ(image.windowWidth(), 1000);
  EXPECT_THROW(dicom::Image{dicom::PageImage()}, dicom::Error);
}

TEST(Image, SavedAsSecondaryCaptureOrBitmap) {
  QTemporaryDir dir;
  Gray g;
  g.columns = 5;
  g.rows = 3;
  g.center = 50;
  g.width = 100;
  const dicom::DataSet source = grayImage(g, [](int x, int) { return x * 25; });
  dicom::Image image(source);
  const QString uid = dicom::newUid();
  image.setSopInstanceUid(uid);
  image.setSopClassUid("1.2.840.10008.5.1.4.1.1.7");
  EXPECT_TRUE(source.sopInstanceUid().isEmpty());  // the image is a copy

  const QString dcm = QDir(dir.path()).filePath(uid + ".dcm");
  image.writeFile(dcm, "1.2.840.10008.1.2.1");
  const dicom::DataSet back = dicom::DataSet::readFile(dcm);
  EXPECT_EQ(back.sopInstanceUid(), uid);
  EXPECT_EQ(back.sopClassUid(), "1.2.840.10008.5.1.4.1.1.7");
  EXPECT_EQ(dicom::Image(back).render().image, image.render().image);

  const QString bmp = QDir(dir.path()).filePath(uid + ".BMP");
  image.exportBitmap(bmp);
  QImage read(bmp, "BMP");
  ASSERT_FALSE(read.isNull());
  EXPECT_EQ(read.size(), QSize(5, 3));
  EXPECT_EQ(qGray(read.pixel(4, 0)), 255);

  EXPECT_THROW(image.writeFile(QDir(dir.path()).filePath("missing/x.dcm"), "1.2.840.10008.1.2.1"), dicom::Error);

  // Written beside and renamed: a name that cannot be taken fails, and nothing
  // but the two whole files stands in the folder.
  ASSERT_TRUE(QDir(dir.path()).mkdir("taken.dcm"));
  ASSERT_TRUE(QDir(dir.path()).mkdir("taken.BMP"));
  EXPECT_THROW(image.writeFile(QDir(dir.path()).filePath("taken.dcm"), "1.2.840.10008.1.2.1"), dicom::Error);
  EXPECT_THROW(image.exportBitmap(QDir(dir.path()).filePath("taken.BMP")), dicom::Error);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), QStringList({uid + ".BMP", uid + ".dcm"}));
}

}  // namespace
