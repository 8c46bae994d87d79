// JPEG decoding of files made by an independent encoder (gdcmconv): lossless
// inputs give the original pixels, lossy ones what that encoder's own decoder
// gives; what DCMTK cannot decode, the option conflicts and missing names end
// with an error.
#include "nettool/readback.h"
#include "support.h"

#include <QFile>
#include <QFileInfo>

#include <iostream>

#include <cstdlib>

using nettest::runTool;

namespace {

// The macro must be a string literal, because it is joined to "/images/" at compile time. The
// closing slash lets a test append a bare file name.
const std::string kData = LUMIVAR_TEST_DATA "/images/";
const char* const kExplicitLittle = "1.2.840.10008.1.2.1";

QString q(const std::string& s) { return QString::fromStdString(s); }

// GoogleTest builds a new fixture for each test, so names such as out.dcm can recur between tests
// without meeting. Within one test a second decode to the same name writes over the first.
class Decoding : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir.filePath(q(name)).toStdString(); }
  // An original image of these bits and samples, and gdcmconv's encoding of it.
  std::string original(const std::string& name, int bits, int samples) {
    const std::string p = path(name + ".dcm");
    // EXPECT and not ASSERT, since an ASSERT needs a function that returns void. A failure is
    // recorded and the path is returned all the same.
    EXPECT_TRUE(nettool::writeTestImage(p, 64, 80, bits, samples));
    return p;
  }
  // The source may itself be an encoded file: with --raw the same helper makes gdcmconv
  // decompress, which gives the reference pixels for the lossy tests.
  std::string encode(const std::string& source, const QStringList& how, const std::string& name) {
    const std::string p = path(name);
    QProcess gdcm;
    // With both channels merged, the readAll() in the failure message below also shows what
    // gdcmconv wrote to standard error.
    gdcm.setProcessChannelMode(QProcess::MergedChannels);
    gdcm.start("gdcmconv", how + QStringList{q(source), q(p)});
    EXPECT_TRUE(gdcm.waitForFinished(30000)) << "gdcmconv missing?";
    EXPECT_EQ(gdcm.exitCode(), 0) << gdcm.readAll().toStdString();
    return p;
  }
  // "x" and "1" fill the places of peer and port, which a decoding run has to be given on the
  // command line. The options come after the two file names.
  nettest::RunResult decode(const std::string& in, const std::string& out, QStringList options = {},
                            int timeoutMs = 60000) {
    return runTool(QStringList{"DDECJPEG", "x", "1", q(in), q(out)} + options, timeoutMs);
  }
  // A copy of a JPEG file whose first stream has these two bytes right after its
  // start-of-image marker.
  std::string withBytesAfterStartOfImage(const std::string& source, const QByteArray& two, const std::string& name) {
    // Returns an empty string when the file cannot be read, patched or written, so the caller has
    // to test the result before it decodes.
    QFile in(q(source));
    if (!in.open(QIODevice::ReadOnly)) return "";
    QByteArray bytes = in.readAll();
    // These are the bytes of the tag (7FE0,0010), Pixel Data, in little-endian order. The length 4
    // is given because the last byte is a zero, which would otherwise end the string one byte
    // early.
    const int pixels = bytes.lastIndexOf(QByteArray("\xe0\x7f\x10\x00", 4));
    // The search starts at the tag, so it passes over the item headers and finds FF D8 together
    // with the FF that opens the next marker. A missing tag carries on as -1.
    const int soi = pixels < 0 ? -1 : bytes.indexOf(QByteArray("\xff\xd8\xff", 3), pixels);
    if (soi < 0) return "";
    // Two bytes replace two, so the lengths stored in the file stay true. With the marker at
    // offset 1000, bytes 1002 and 1003 change and the stream still starts with FF D8.
    bytes.replace(soi + 2, 2, two);
    QFile out(q(path(name)));
    // A short write counts as a failure. What is still buffered reaches the disk when out is
    // destroyed, which is before the caller can use the path.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return "";
    return path(name);
  }
  QTemporaryDir dir;
};

struct LosslessCase {
  const char* name;
  int bits, samples;
};
// GoogleTest finds this by the namespace of its argument, so it must stay beside the struct.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const LosslessCase& c, std::ostream* os) { *os << c.name; }

// Decoding is a ::testing::Test already, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class Lossless : public Decoding, public ::testing::WithParamInterface<LosslessCase> {};

TEST_P(Lossless, GivesTheOriginalPixels) {
  const auto& c = GetParam();
  const std::string source = original("source", c.bits, c.samples);
  const std::string jpeg = encode(source, {"--jpeg"}, "lossless.dcm");
  // Makes sure the encoder chose lossless JPEG with first-order prediction. Another syntax would
  // leave this decoder path untested, however well the pixels agreed.
  ASSERT_EQ(nettool::attributeOf(jpeg, "0002,0010"), "1.2.840.10008.1.2.4.70");
  const auto r = decode(jpeg, path("out.dcm"), {"-v"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The whole output is compared, not searched, so one extra line such as a warning fails the
  // test.
  EXPECT_EQ(r.out, "reading input file " + jpeg + "\ndecompressing file\ncreating output file " + path("out.dcm") +
                       "\nconversion successful\n");
  EXPECT_EQ(nettool::attributeOf(path("out.dcm"), "0002,0010"), kExplicitLittle);
  const auto expected = nettool::pixelSamples(source);
  // Two empty sample lists would compare equal, so the reference must hold something before the
  // comparison means anything.
  ASSERT_FALSE(expected.empty());
  // The comparison sits inside EXPECT_TRUE to keep the sample values out of the failure message.
  EXPECT_TRUE(nettool::pixelSamples(path("out.dcm")) == expected);
  // Lossless decompression keeps the instance.
  EXPECT_EQ(nettool::attributeOf(path("out.dcm"), "0008,0018"), nettool::attributeOf(source, "0008,0018"));
}

// The last argument turns each case into a test name suffix, which must be unique and may hold no
// spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(Cases, Lossless,
                         ::testing::Values(LosslessCase{"Grey8", 8, 1}, LosslessCase{"Grey12", 12, 1},
                                           LosslessCase{"Grey16", 16, 1}, LosslessCase{"Rgb8", 8, 3},
                                           LosslessCase{"Rgb12", 12, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Decoding, RealCtImageLosslessIsExact) {
  const std::string jpeg = encode(kData + "CT_small.dcm", {"--jpeg"}, "ct.dcm");
  ASSERT_EQ(decode(jpeg, path("out.dcm")).exitCode, 0);
  const auto expected = nettool::pixelSamples(kData + "CT_small.dcm");
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(nettool::pixelSamples(path("out.dcm")) == expected);
}

// The parameter is the number of samples per pixel: 1 for grey, 3 for colour.
class Baseline : public Decoding, public ::testing::WithParamInterface<int> {};

TEST_P(Baseline, MatchesTheEncodersOwnDecodingAndStaysNearTheOriginal) {
  const int samples = GetParam();
  const std::string source = original("source", 8, samples);
  const std::string jpeg = encode(source, {"--jpeg", "--lossy", "-q", "90"}, "lossy.dcm");
  // Baseline JPEG is expected here; the sample depth is 8 bits, the one that process allows.
  ASSERT_EQ(nettool::attributeOf(jpeg, "0002,0010"), "1.2.840.10008.1.2.4.50");
  const std::string theirs = encode(jpeg, {"--raw"}, "theirs.dcm");
  const auto exact = nettool::pixelSamples(source);
  const auto reference = nettool::pixelSamples(theirs);
  // compare() walks the length of its first list and indexes the second with the same i, so the
  // sizes must agree before it is called.
  ASSERT_EQ(reference.size(), exact.size());
  // Returns the mean absolute difference and puts the largest one in *worst. For {10, 20, 30}
  // against {10, 22, 29} the differences are 0, 2 and 1: worst is 2 and the mean 1.0.
  const auto compare = [&](const std::vector<unsigned>& a, const std::vector<unsigned>& b, int* worst) {
    double sum = 0;
    *worst = 0;
    // The samples are unsigned, so they become int before the subtraction; 3 - 5 would otherwise
    // wrap to a huge value instead of giving -2.
    for (size_t i = 0; i < a.size(); ++i) {
      *worst = std::max(*worst, std::abs(int(a[i]) - int(b[i])));
      sum += std::abs(int(a[i]) - int(b[i]));
    }
    return sum / double(a.size());
  };
  // By default the photometric interpretation decides: this encoder labels its
  // YCbCr stream RGB, so neither decoder converts. Two IDCTs may round apart by a step.
  auto r = decode(jpeg, path("ours.dcm"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const auto ours = nettool::pixelSamples(path("ours.dcm"));
  ASSERT_EQ(ours.size(), exact.size());
  int worst = 0;
  // Just the largest difference matters here, so the returned mean is dropped.
  compare(ours, reference, &worst);
  EXPECT_LE(worst, 2);
  // Converting lossy data gives the original back within the coding error at q 90.
  r = decode(jpeg, path("converted.dcm"), {"--conv-lossy"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const auto converted = nettool::pixelSamples(path("converted.dcm"));
  ASSERT_EQ(converted.size(), exact.size());
  // This call also resets worst and fills it again, so the check after it speaks of the converted
  // image and must stay below this line.
  EXPECT_LT(compare(converted, exact, &worst), 2.0);
  EXPECT_LE(worst, 8);
}

INSTANTIATE_TEST_SUITE_P(Cases, Baseline, ::testing::Values(1, 3),
                         [](const auto& info) { return info.param == 1 ? "Grey8" : "Rgb8"; });

TEST_F(Decoding, WhatTheDecodersCannotReadEndsWithAnErrorAndNoFile) {
  const std::string ct = kData + "CT_small.dcm";
  const std::string twelve = original("twelve", 12, 1);
  // The inputs are made while the array is initialised, so the encodings have run before the first
  // decode starts.
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"JPEG-LS", encode(ct, {"--jpegls"}, "ls.dcm")},
      {"JPEG 2000", encode(ct, {"--j2k"}, "j2k.dcm")},
      {"RLE", encode(ct, {"--rle"}, "rle.dcm")},
      // This encoder writes 12-bit lossy data with a 16-bit precision, which no
      // extended-process decoder reads.
      {"16-bit precision lossy", encode(twelve, {"--jpeg", "--lossy"}, "twelve_lossy.dcm")},
      // A TEM marker where the toolkit looks for the bit depth: it looped there for ever.
      {"TEM marker after SOI",
       withBytesAfterStartOfImage(encode(ct, {"--jpeg"}, "ll.dcm"), QByteArray("\xff\x01", 2), "tem.dcm")},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.input.empty()) << c.name;
    // The limit is 20 seconds instead of the default 60, since a decoder that hangs on one of
    // these streams would hold up the whole run.
    const auto r = decode(c.input, path("out.dcm"), {}, 20000);
    EXPECT_EQ(r.exitCode, 1) << c.name;
    // rfind with position 0 can match at the very start and nowhere else, so this asks whether the
    // output begins with "Error: ".
    EXPECT_EQ(r.out.rfind("Error: ", 0), 0u) << c.name << ": " << r.out;
    EXPECT_NE(r.out.find(": decompressing file: " + c.input + "\n"), std::string::npos) << c.name << ": " << r.out;
    // The cases share one output name, so a file left by one of them would fail the later ones as
    // well.
    EXPECT_FALSE(QFile::exists(q(path("out.dcm")))) << c.name;
  }
}

// A file that cannot be opened gives "missing", which differs from both "OLD" and an empty file,
// so a deleted output is noticed.
QByteArray contentOf(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
}

bool writeText(const QString& file, const QByteArray& text) {
  QFile f(file);
  return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// An output that cannot be written whole (a file-size limit, a full disk) ends
// with the write error; an older file of that name stays as it was, and nothing
// is left beside it. A whole one replaces it.
TEST_F(Decoding, AFailedWriteKeepsTheOlderOutputAndLeavesNothingBeside) {
  const std::string jpeg = encode(kData + "CT_small.dcm", {"--jpeg"}, "ct.dcm");
  ASSERT_EQ(decode(jpeg, path("whole.dcm")).exitCode, 0);
  // The size of a good output places the limits below. If it were 39000 bytes, the writes would be
  // cut at 19500 and at 38900.
  const qint64 size = QFileInfo(q(path("whole.dcm"))).size();
  // The output gets a directory of its own, because the fixture's already holds ct.dcm and
  // whole.dcm and the listing below must show out.dcm alone.
  QTemporaryDir outDir;
  nettest::SmallTmpfs full(16);
  struct Case {
    const char* name;
    QString dir;
    qint64 limit;  // 0: none
  };
  std::vector<Case> cases{{"file-size limit mid-way", outDir.path(), size / 2},
                          {"file-size limit in the last buffer", outDir.path(), size - 100}};
  // The mount may not succeed, so this case joins the list just when the small file system is
  // there.
  if (full.mounted()) cases.push_back({"full disk", full.path(), 0});
  else std::cout << "not root: no full-disk case\n";
  for (const auto& c : cases) {
    const QString out = c.dir + "/out.dcm";
    // Each round starts from a known older file, so the content check below does not depend on the
    // round before.
    ASSERT_TRUE(writeText(out, "OLD")) << c.name;
    const QStringList args{"DDECJPEG", "x", "1", q(jpeg), out};
    const auto r = c.limit ? nettest::runToolWithFileSizeLimit(args, c.limit) : runTool(args);
    EXPECT_EQ(r.exitCode, 1) << c.name << ": " << r.out;
    EXPECT_NE(r.out.find(": writing file: " + out.toStdString() + "\n"), std::string::npos) << c.name << ": " << r.out;
    EXPECT_EQ(contentOf(out), "OLD") << c.name;
    // Hidden files are listed too, so a temporary file whose name starts with a dot would also be
    // found.
    EXPECT_EQ(QDir(c.dir).entryList(QDir::Files | QDir::Hidden), QStringList{"out.dcm"}) << c.name;
  }
  const QString out = outDir.filePath("out.dcm");
  ASSERT_EQ(runTool({"DDECJPEG", "x", "1", q(jpeg), out}).exitCode, 0);
  // Compares bytes, not pixels: decoding the same input twice must give the same file, with
  // nothing left of the older content.
  EXPECT_EQ(contentOf(out), contentOf(q(path("whole.dcm"))));
}

TEST_F(Decoding, UncompressedInputIsWrittenInTheChosenSyntax) {
  const struct {
    QStringList options;
    // No option gives explicit little endian, "+tb" explicit big endian and the last one implicit
    // little endian.
    const char* syntax;
  } cases[] = {{{}, kExplicitLittle}, {{"+tb"}, "1.2.840.10008.1.2.2"}, {{"--write-xfer-implicit"}, "1.2.840.10008.1.2"}};
  const auto expected = nettool::pixelSamples(kData + "CT_small.dcm");
  for (const auto& c : cases) {
    const auto r = decode(kData + "CT_small.dcm", path("out.dcm"), c.options);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(nettool::attributeOf(path("out.dcm"), "0002,0010"), c.syntax);
    EXPECT_TRUE(nettool::pixelSamples(path("out.dcm")) == expected) << c.syntax;
  }
}

TEST_F(Decoding, PlanarAndUidOptions) {
  const std::string source = original("rgb", 8, 3);
  const std::string jpeg = encode(source, {"--jpeg"}, "rgb_ll.dcm");
  const auto expected = nettool::pixelSamples(source);
  // Planar configuration 0 stores the samples pixel by pixel, 1 plane by plane. The pair "+pl",
  // "+pa" must end as 0, like "+px" for this image.
  const struct {
    QStringList options;
    const char* planar;
    bool newUid;
  } cases[] = {{{"--color-by-plane"}, "1", false}, {{"+px"}, "0", false}, {{"+pl", "+pa"}, "0", false},
               {{"--uid-always"}, "0", true}};
  for (const auto& c : cases) {
    const auto r = decode(jpeg, path("out.dcm"), c.options);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string name = c.options.join(' ').toStdString();
    EXPECT_EQ(nettool::attributeOf(path("out.dcm"), "0028,0006"), c.planar) << name;
    // The same expected list serves both layouts, so pixelSamples() has to give the samples in one
    // order whatever the planar value is.
    EXPECT_TRUE(nettool::pixelSamples(path("out.dcm")) == expected) << name;
    // Both sides are booleans: the UID must differ from the source exactly when the case asks for
    // a new one.
    EXPECT_EQ(nettool::attributeOf(path("out.dcm"), "0008,0018") != nettool::attributeOf(source, "0008,0018"),
              c.newUid)
        << name;
    // The meta header names the instance the data set is.
    EXPECT_EQ(nettool::attributeOf(path("out.dcm"), "0002,0003"), nettool::attributeOf(path("out.dcm"), "0008,0018"))
        << name;
  }
}

TEST_F(Decoding, WriteDatasetLeavesOutTheMetaHeader) {
  const std::string jpeg = encode(original("grey", 8, 1), {"--jpeg"}, "ll.dcm");
  // Without a meta header the file cannot name its own syntax, so a fixed one is chosen here and
  // handed to canonicalDataSet() below.
  ASSERT_EQ(decode(jpeg, path("out.raw"), {"--write-dataset", "--write-xfer-implicit"}).exitCode, 0);
  QFile f(q(path("out.raw")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // A DICOM file has 128 bytes of preamble and then "DICM", so bytes 128 to 131 show whether a
  // header was written.
  EXPECT_NE(f.read(132).mid(128), QByteArray("DICM"));
  EXPECT_FALSE(nettool::canonicalDataSet(path("out.raw"), "1.2.840.10008.1.2").empty());
}

struct ErrorCase {
  const char* name;
  QStringList args;  // after the mode, peer and port
  const char* message;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class DecoderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DecoderErrors, EndWithExitCodeOne) {
  // With no arguments, as in NoInput, the command line ends after the port and the tool has to
  // notice the missing names itself.
  const auto r = runTool(QStringList{"DDECJPEG", "x", "1"} + GetParam().args);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find(GetParam().message), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderErrors,
    ::testing::Values(
        // Before anything is read: the input does not exist.
        ErrorCase{"PaddingCreateWithDataset", {"/nonexistent/in.dcm", "out.dcm", "-F", "+p", "0", "0"},
                  "error: --padding-create not allowed with --write-dataset"},
        ErrorCase{"PaddingRetainWithDataset", {"/nonexistent/in.dcm", "out.dcm", "--write-dataset", "-p="},
                  "error: --padding-retain not allowed with --write-dataset"},
        ErrorCase{"NoInput", {}, "Error: invalid filename: <empty string>"},
        ErrorCase{"NoOutput", {"/nonexistent/in.dcm"}, "Error: no output file name given"},
        ErrorCase{"UnreadableInput", {"/nonexistent/in.dcm", "out.dcm"}, ": reading file: /nonexistent/in.dcm"},
        ErrorCase{"NotDicom", {"/etc/hostname", "out.dcm"}, ": reading file: /etc/hostname"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
