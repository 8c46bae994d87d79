// The spool job-file reader and the PBM overlay burner, as tables of files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "nettool/job_file.h"
#include "nettool/pbm_overlay.h"

namespace {

using nettool::JobDisposal;
using nettool::PrintJob;

// Both outcomes mean the job file's own path is gone. Renamed also asks for an .old file with the
// same bytes, Deleted that no .old file exists.
enum class Left { Renamed, Deleted };

// One row of the job table. The fields of job are compared in failing rows too, so such a row
// states what had been read despite the failure.
struct JobCase {
  const char* name;
  std::string content;
  JobDisposal disposal;
  bool ok;
  bool terminate;
  PrintJob job;           // fields expected after reading
  // "%1" takes the path of the job file, which differs from run to run because the folder is
  // temporary; the test adds the final line feed.
  std::string message;    // expected on standard error ("" for none)
  Left left;
};

// The flags go by position. As the rows show, the first deletes a job file after reading, while
// the second covers just files in which terminate is the sole instruction: "terminate" followed by
// UIDs is still renamed.
constexpr JobDisposal kKeep{false, false};
constexpr JobDisposal kDeleteTerminate{false, true};
constexpr JobDisposal kDeleteAll{true, false};

// What kUids reads as. The default of 0 copies lies outside the accepted range 1 to 100, so it
// marks a file with no copies line or with a rejected one.
PrintJob uids(std::uint32_t copies = 0) {
  PrintJob j;
  j.study = "1.2.3";
  j.series = "1.2.3.4";
  j.instance = "1.2.3.4.5";
  j.copies = copies;
  return j;
}
PrintJob withLabel(const std::string& label) {
  PrintJob j = uids();
  j.label = label;
  return j;
}
// Must agree with the "every keyword" row. The values all differ, so a value stored under another
// keyword's field shows up as a mismatch.
PrintJob all() {
  PrintJob j = uids(3);
  j.mediumtype = "BLUE FILM";
  j.destination = "MAGAZINE";
  j.label = "Ward 3";
  j.priority = "HIGH";
  j.owner_id = "dr who";
  return j;
}

// Ends with a line feed so that a row can append its next line directly; the values must stay
// those of uids().
const std::string kUids = "study 1.2.3\nseries 1.2.3.4\ninstance 1.2.3.4.5\n";

// For long inputs: 20000 times the 8 characters of "label x" and its line feed make a file of
// 160000 bytes before the last label.
std::string repeated(const std::string& line, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += line;
  return s;
}

const std::vector<JobCase>& jobCases() {
  // The row "copies 2^32 + 1" is there because 4294967297 cut to 32 bits is 1, which would pass
  // the range check; the range has to be tested before the value is narrowed. In the rows with a
  // rejected copies value the UIDs are kept and copies stays 0.
  static const std::vector<JobCase> cases = {
      {"two copies with LF", kUids + "copies 2\n", kKeep, true, false, uids(2), "", Left::Renamed},
      {"two copies with CR LF", "study 1.2.3\r\nseries 1.2.3.4\r\ninstance 1.2.3.4.5\r\ncopies 2\r\n", kKeep, true,
       false, uids(2), "", Left::Renamed},
      {"two copies with CR", "study 1.2.3\rseries 1.2.3.4\rinstance 1.2.3.4.5\rcopies 2", kKeep, true, false, uids(2),
       "", Left::Renamed},
      {"every keyword", kUids + "copies 3\nmediumtype BLUE FILM\ndestination MAGAZINE\nlabel Ward 3\npriority HIGH\n"
                                "owner_id dr who\n",
       kKeep, true, false, all(), "", Left::Renamed},
      {"copies two", kUids + "copies two\n", kKeep, false, false, uids(),
       "spooler: parse error for 'copies' in job file '%1'", Left::Renamed},
      {"copies 1", kUids + "copies 1\n", kKeep, true, false, uids(1), "", Left::Renamed},
      {"copies 100", kUids + "copies 100\n", kKeep, true, false, uids(100), "", Left::Renamed},
      {"copies 0", kUids + "copies 0\n", kKeep, false, false, uids(),
       "spooler: 'copies' must be 1 to 100 in job file '%1'", Left::Renamed},
      {"copies 101", kUids + "copies 101\n", kKeep, false, false, uids(),
       "spooler: 'copies' must be 1 to 100 in job file '%1'", Left::Renamed},
      {"copies -1", kUids + "copies -1\n", kKeep, false, false, uids(),
       "spooler: 'copies' must be 1 to 100 in job file '%1'", Left::Renamed},
      {"copies 2^32 + 1", kUids + "copies 4294967297\n", kKeep, false, false, uids(),
       "spooler: 'copies' must be 1 to 100 in job file '%1'", Left::Renamed},
      {"unknown keyword", kUids + "colour red\n", kKeep, false, false, uids(),
       "spooler: unknown keyword 'colour' in job file '%1'", Left::Renamed},
      {"keywords are lower case", kUids + "Copies 2\n", kKeep, false, false, uids(),
       "spooler: unknown keyword 'Copies' in job file '%1'", Left::Renamed},
      {"series missing", "study 1.2.3\ninstance 1.2.3.4.5\n", kKeep, false, false, [] {
         // Starts from the full set and clears one field: a missing UID fails the job, but the
         // study and instance that were read stay in it.
         PrintJob j = uids();
         j.series.clear();
         return j;
       }(),
       "spooler: UIDs missing in job file '%1'", Left::Renamed},
      {"keyword without value leaves the UID empty", kUids + "instance\n", kKeep, false, false, [] {
         // kUids sets the instance to 1.2.3.4.5 first and the bare keyword then replaces it with
         // an empty value, so the check for missing UIDs has to look at the final values, not at
         // which keywords occurred.
         PrintJob j = uids();
         j.instance.clear();
         return j;
       }(),
       "spooler: UIDs missing in job file '%1'", Left::Renamed},
      {"label keeps inner and trailing blanks", kUids + "label   Ward  3 \n", kKeep, true, false, withLabel("Ward  3 "),
       "", Left::Renamed},
      {"leading blanks and tabs before keyword and value", "  \tstudy\t 1.2.3\n series 1.2.3.4\ninstance 1.2.3.4.5",
       kKeep, true, false, uids(), "", Left::Renamed},
      {"comment and empty lines", "# print job\n\n   #copies two\n" + kUids + "\n\n", kKeep, true, false, uids(), "",
       Left::Renamed},
      {"a later line overrides", kUids + "label A\nlabel B\n", kKeep, true, false, withLabel("B"), "", Left::Renamed},
      {"a keyword thousands of times", kUids + repeated("label x\n", 20000) + "label last\n", kKeep, true, false,
       withLabel("last"), "", Left::Renamed},
      {"terminate alone, no line end", "terminate", kKeep, true, true, PrintJob{}, "", Left::Renamed},
      {"terminate alone is deleted when asked", "terminate", kDeleteTerminate, true, true, PrintJob{}, "",
       Left::Deleted},
      {"terminate with a line end is deleted too", "#\n# terminate job\n#\nterminate\n", kDeleteTerminate, true, true,
       PrintJob{}, "", Left::Deleted},
      {"terminate ignores its value", "terminate now please\r\n", kDeleteTerminate, true, true, PrintJob{}, "",
       Left::Deleted},
      {"terminate before other lines is kept", "terminate\n" + kUids, kDeleteTerminate, true, true, uids(), "",
       Left::Renamed},
      {"processed jobs deleted when asked", kUids, kDeleteAll, true, false, uids(), "", Left::Deleted},
  };
  return cases;
}

class JobFileTable : public ::testing::TestWithParam<JobCase> {};

// A file that can't be opened gives an empty string. That is enough to notice a missing .old file,
// because no content compared here is empty.
std::string readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// Each row gets a folder of its own, so an .old file from one row can't satisfy the check of
// another.
TEST_P(JobFileTable, ReadsTheJobAndDisposesOfTheFile) {
  const JobCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("lv_LUMIVAR_1.job"));
  {
    // The inner scope closes the file, which flushes it, before the parser opens the same path.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.content.data(), qint64(c.content.size()));
  }
  PrintJob job;
  bool terminate = false;
  // Capturing starts right before the call and ends right after it, so err holds just what the
  // parser wrote.
  testing::internal::CaptureStderr();
  const bool ok = nettool::parseJobFile(path.toStdString(), path.toStdString() + ".old", job, terminate, c.disposal);
  const std::string err = testing::internal::GetCapturedStderr();

  // EXPECT rather than ASSERT from here on, so a failing row reports every field that differs in
  // one run.
  EXPECT_EQ(ok, c.ok);
  EXPECT_EQ(terminate, c.terminate);
  EXPECT_EQ(job.study, c.job.study);
  EXPECT_EQ(job.series, c.job.series);
  EXPECT_EQ(job.instance, c.job.instance);
  EXPECT_EQ(job.copies, c.job.copies);
  EXPECT_EQ(job.mediumtype, c.job.mediumtype);
  EXPECT_EQ(job.destination, c.job.destination);
  EXPECT_EQ(job.label, c.job.label);
  EXPECT_EQ(job.priority, c.job.priority);
  EXPECT_EQ(job.owner_id, c.job.owner_id);
  // An empty message stays empty, without the line feed, so a successful read has to be silent.
  const std::string expected =
      c.message.empty() ? "" : QString::fromStdString(c.message).arg(path).toStdString() + "\n";
  EXPECT_EQ(err, expected);

  // Holds for rows that fail as well: a bad job left in place would be found again at the next
  // look into the folder.
  EXPECT_FALSE(QFile::exists(path)) << "a job file is read once";
  if (c.left == Left::Renamed) EXPECT_EQ(readAll(path + ".old"), c.content) << "renamed with .old appended";
  else EXPECT_FALSE(QFile::exists(path + ".old"));
}

// Test names may hold just letters, digits and underscores, and must be unique. "copies 1" becomes
// copies_1 and "copies -1" becomes copies__1, so two rows whose names differ in nothing but the
// kind of punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Cases, JobFileTable, ::testing::ValuesIn(jobCases()),
                         [](const auto& info) {
                           std::string n;
                           // The cast matters because isalnum is undefined for negative values,
                           // which a signed char can have.
                           for (const char* p = info.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

TEST(JobFile, BinaryContentAndHugeLinesFailTheJobButLoseNothing) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("lv_LUMIVAR_bin.job"));
  std::string content = kUids;
  // 37 is odd, so 256 steps in a row hit each byte value once and 4096 steps do so 16 times. The
  // bytes therefore include zeros and both line-end characters, which cut the junk into many
  // lines.
  for (int i = 0; i < 4096; ++i) content += char(i * 37 % 256);
  // The leading line feed ends the last junk line, so that label starts a line of its own.
  content += "\nlabel " + std::string(3 * 1024 * 1024, 'x') + "\n";
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The length is passed explicitly because the first junk byte, for i = 0, is zero and would
    // end a C string there.
    f.write(content.data(), qint64(content.size()));
  }
  PrintJob job;
  bool terminate = false;
  testing::internal::CaptureStderr();
  const bool ok = nettool::parseJobFile(path.toStdString(), path.toStdString() + ".old", job, terminate, kKeep);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ok);
  EXPECT_NE(err.find("spooler: unknown keyword"), std::string::npos);
  // Shows two things: reading goes on after unknown keywords, and a value of 3145728 characters
  // arrives uncut.
  EXPECT_EQ(job.label.size(), 3u * 1024 * 1024);
  EXPECT_EQ(readAll(path + ".old"), content);
}

// The target lies in a folder that doesn't exist, so the rename can't work. The job was still
// read, hence the result true, and the file has to go so that it isn't read a second time.
TEST(JobFile, ARenameThatFailsDeletesTheFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("lv_LUMIVAR_2.job"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(kUids.c_str());
  // f lives until the end of the test, so it is closed by hand to get the content on disk before
  // the parser reads it.
  f.close();
  PrintJob job;
  bool terminate = false;
  const std::string nowhere = dir.filePath(QStringLiteral("no/such/folder/x.old")).toStdString();
  EXPECT_TRUE(nettool::parseJobFile(path.toStdString(), nowhere, job, terminate, kKeep));
  EXPECT_FALSE(QFile::exists(path));
}

TEST(JobFile, ReadJobLineEndsAtCarriageReturnLineFeedOrEnd) {
  // CR and LF each end a line, so CR LF yields an additional empty line: three line ends here make
  // four lines.
  const char text[] = "copies 2\r\nlabel  a b \rlast";
  // The size leaves out the terminating zero, which would otherwise be read as part of "last".
  // Mode "rb" doesn't write, so casting away const does no harm.
  std::FILE* f = fmemopen(const_cast<char*>(text), sizeof text - 1, "rb");
  ASSERT_NE(f, nullptr);
  std::string k, v;
  const std::vector<std::array<std::string, 2>> lines = {
      {"copies", "2"}, {"", ""}, {"label", "a b "}, {"last", ""}};
  for (size_t i = 0; i < lines.size(); ++i) {
    // True comes together with the last line's data, not after it, so a caller has to use k and v
    // before it stops. Both strings are reused: the empty second line must clear the "copies" and
    // "2" of the first.
    const bool atEnd = nettool::readJobLine(f, k, v);
    EXPECT_EQ(k, lines[i][0]) << "line " << i;
    EXPECT_EQ(v, lines[i][1]) << "line " << i;
    EXPECT_EQ(atEnd, i + 1 == lines.size()) << "line " << i;
  }
  std::fclose(f);
}

// Overlays: a 4 x 4 bitmap of 100s, the PBM text, the position; the pixels
// expected at 4095 afterwards and the message.
struct OverlayCase {
  const char* name;
  const char* pbm;  // nullptr: no such file
  long x, y;
  // 1 when the overlay was burned in, 0 when it was refused; the rows with 0 list no marked
  // pixels, so the bitmap must then be untouched.
  int result;
  std::vector<std::pair<int, int>> marked;  // (column, row)
  const char* message;                      // "%1" stands for the file name
};

const std::vector<OverlayCase>& overlayCases() {
  // An overlay fits while position plus size stays within 4: width 2 at x 2 ends at 4 and is
  // taken, at x 3 it would end at 5. In "1,0;7" the separators are skipped and any value but 0
  // marks, giving columns 0 and 2.
  static const std::vector<OverlayCase> cases = {
      {"diagonal at origin", "P1 2 2 1 0 0 1", 0, 0, 1, {{0, 0}, {1, 1}}, ""},
      {"diagonal at the far corner", "P1\n2 2\n1 0\n0 1\n", 2, 2, 1, {{2, 2}, {3, 3}}, ""},
      {"blanks before the magic number", " \n P \t1 2 1 0 1", 1, 0, 1, {{2, 0}}, ""},
      {"values found among other characters", "P1 3 1 1,0;7", 0, 3, 1, {{0, 3}, {2, 3}}, ""},
      {"a short file marks what it holds", "P1 2 2 1", 0, 0, 1, {{0, 0}}, ""},
      {"too wide at x 3", "P1 2 2 1 0 0 1", 3, 0, 0, {}, "error: invalid position for overlay PBM file '%1'"},
      {"too high at y 3", "P1 2 2 1 0 0 1", 0, 3, 0, {}, "error: invalid position for overlay PBM file '%1'"},
      {"negative x", "P1 2 2 1 0 0 1", -1, 0, 0, {}, "error: invalid position for overlay PBM file '%1'"},
      {"no size", "P1", 0, 0, 0, {}, "error: invalid position for overlay PBM file '%1'"},
      {"binary PBM", "P4 2 2 \x80\x40", 0, 0, 0, {}, "error: overlay PBM file '%1' has no magic number P1"},
      {"empty file", "", 0, 0, 0, {}, "error: overlay PBM file '%1' has no magic number P1"},
      {"missing file", nullptr, 0, 0, 0, {}, "error: can't open overlay PBM file '%1'"},
  };
  return cases;
}

class OverlayTable : public ::testing::TestWithParam<OverlayCase> {};

TEST_P(OverlayTable, BurnsMarkedPixelsOnlyWhereTheyFit) {
  const OverlayCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("overlay.pbm"));
  // A null pbm creates no file while "" creates an empty one; the two have different messages.
  if (c.pbm) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.pbm);
  }
  std::vector<std::uint16_t> bitmap(16, 100);
  testing::internal::CaptureStderr();
  // The temporary byte array from toLocal8Bit() lives until the end of this statement, so the
  // pointer stays valid during the call.
  const int r = nettool::burnInOverlay(path.toLocal8Bit().constData(), c.x, c.y, bitmap.data(), 4, 4, 4095);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, c.result);
  std::vector<std::uint16_t> expected(16, 100);
  // Rows are stored one after another: column 2, row 3 is element 3 * 4 + 2 = 14.
  for (auto [col, row] : c.marked) expected[size_t(row * 4 + col)] = 4095;
  EXPECT_EQ(bitmap, expected);
  const std::string message = *c.message ? QString::fromLatin1(c.message).arg(path).toStdString() + "\n" : "";
  EXPECT_EQ(err, message);
}

INSTANTIATE_TEST_SUITE_P(Cases, OverlayTable, ::testing::ValuesIn(overlayCases()),
                         [](const auto& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

TEST(Overlay, NoFileNameOrNoBitmapChangesNothingSilently) {
  std::vector<std::uint16_t> bitmap(16, 7);
  testing::internal::CaptureStderr();
  EXPECT_EQ(nettool::burnInOverlay("", 0, 0, bitmap.data(), 4, 4, 1), 0);
  EXPECT_EQ(nettool::burnInOverlay(nullptr, 0, 0, bitmap.data(), 4, 4, 1), 0);
  // A path that can't be opened gives a message in the table above, so silence here shows that the
  // null bitmap is noticed before the file is touched.
  EXPECT_EQ(nettool::burnInOverlay("/nonexistent.pbm", 0, 0, nullptr, 4, 4, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(bitmap, std::vector<std::uint16_t>(16, 7));
}

}  // namespace
