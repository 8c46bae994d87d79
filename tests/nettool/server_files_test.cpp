// What a peer's values can reach in the storage server: file names, directories,
// renames and outside commands.
#include "nettool/server_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using nettool::NameForm;
using nettool::Stamp;

namespace {

// With no slash in the path, rfind gives npos, npos + 1 wraps to 0, and the whole string comes
// back.
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST(TimeNames, SameMillisecondGetsSerialsThenPlainAgain) {
  const Stamp t{2026, 12, 31, 1, 2, 3, 45};
  const Stamp later{2026, 12, 31, 1, 2, 3, 46};
  // A counter of -1 means that no serial is in use. The function changes it through the reference,
  // so it must live across the calls of the loop.
  int counter = -1;
  std::string last;
  std::vector<std::string> names;
  for (const Stamp& s : {t, t, t, later}) {
    const auto f = nettool::objectFileName(NameForm::Time, "/out", "CT", "1.2.3", ".dcm", s, counter, last);
    // The name just made is handed back in on the next call. With the counter it is all that is
    // carried over, so the caller has to store it each time for a repeat to be noticed.
    last = nameOf(f.path);
    names.push_back(last);
    // The name part is the bare time text without a serial: all three names of the first stamp
    // have the part 20261231010203045.
    EXPECT_EQ(f.namePart, nettool::stampText(s));
  }
  // The stamp is written with fixed widths, so hour 1 becomes 01 and 45 milliseconds become 045.
  // The first repeat gets _0000, the second _0001, and the next millisecond goes back to the plain
  // name.
  EXPECT_EQ(names, (std::vector<std::string>{"20261231010203045.CT.dcm", "20261231010203045_0000.CT.dcm",
                                             "20261231010203045_0001.CT.dcm", "20261231010203046.CT.dcm"}));
  EXPECT_EQ(counter, -1);
}

TEST(FileNames, UidFormAndUnsafeUids) {
  int counter = -1;
  const Stamp t{};
  auto f = nettool::objectFileName(NameForm::Uid, "/out", "MR", "1.2.840.1", "", t, counter, "");
  EXPECT_EQ(f.path, "/out/MR.1.2.840.1");
  EXPECT_EQ(f.namePart, "1.2.840.1");
  // An instance UID that would climb out of the directory gets a generated name.
  for (const std::string uid : {"1/../../../etc/x", "..", "1.2\\3", "a\nDSCP::FR::<x>", ""}) {
    // The fourth value holds a line break followed by the server's own report prefix; kept in a
    // name, it would look like another report line in the output.
    f = nettool::objectFileName(NameForm::Uid, "/out", "MR", uid, ".dcm", t, counter, "");
    EXPECT_EQ(f.path.rfind("/out/MR.X.", 0), 0u) << uid;
    // The search starts at index 5, just past "/out/", so any slash found would be inside the file
    // name.
    EXPECT_EQ(f.path.find('/', 5), std::string::npos) << f.path;
    EXPECT_EQ(f.path.find(".."), std::string::npos) << f.path;
  }
}

// The date and patient values go in as a peer might send them, and file is the whole path expected
// from them.
struct SubdirCase {
  const char* date;
  const char* patient;
  const char* file;
};

class Subdirs : public ::testing::TestWithParam<SubdirCase> {};

TEST_P(Subdirs, ForbiddenOrEmptyValuesAreReplaced) {
  const auto& c = GetParam();
  const auto p = nettool::subdirPath("/out", "CT", c.date, c.patient, "1.2.3", ".dcm");
  EXPECT_EQ(p.file, c.file);
  ASSERT_EQ(p.levels.size(), 4u);
  EXPECT_EQ(p.levels[0], "/out");
  EXPECT_EQ(p.levels[1], "/out/CT");
}

// One forbidden character replaces the whole value, not just that character: "A*B" becomes NOID
// and "2004?119" becomes XXXXXXXX. The first row shows that good values pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, Subdirs,
    ::testing::Values(SubdirCase{"20040119", "PID1", "/out/CT/20040119/PID1/1.2.3.dcm"},
                      SubdirCase{"", "A*B", "/out/CT/XXXXXXXX/NOID/1.2.3.dcm"},
                      SubdirCase{"2004?119", "P<1>", "/out/CT/XXXXXXXX/NOID/1.2.3.dcm"},
                      SubdirCase{"..", "../../root", "/out/CT/XXXXXXXX/NOID/1.2.3.dcm"},
                      SubdirCase{"2004/01", "a\\b", "/out/CT/XXXXXXXX/NOID/1.2.3.dcm"}));

TEST(Subdirs, ClassWithoutModalityHasNoModalityLevel) {
  const auto p = nettool::subdirPath("/out", "", "20040119", "P", "9.9", "");
  EXPECT_EQ(p.file, "/out/20040119/P/9.9");
  EXPECT_EQ(p.levels.size(), 3u);
}

TEST(Placeholders, EveryOccurrenceAndNoRescanOfTheSubstitute) {
  EXPECT_EQ(nettool::substitutePlaceholder("#p/#p", "#p", "x"), "x/x");
  // The substitute holds the placeholder twice. A loop that searched its own result again would
  // never end on it.
  EXPECT_EQ(nettool::substitutePlaceholder("#p", "#p", "#p#p"), "#p#p");
  EXPECT_EQ(nettool::substitutePlaceholder("none", "#p", "x"), "none");
}

TEST(Placeholders, OnePassOverTheTemplateLeavesPlaceholdersInsideValues) {
  // A calling title "#c#a#f" once came out with the called title and file spliced in.
  const std::vector<std::pair<std::string, std::string>> subs{
      {"#p", "/out"}, {"#f", "CT.1"}, {"#a", "#c#a#f"}, {"#c", "STORE#p"}};
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"#a", "#c#a#f"},
      {"#c #a", "STORE#p #c#a#f"},
      {"#p/#f", "/out/CT.1"},
      {"##aa", "##c#a#fa"},
      {"#x#", "#x#"},
  };
  // In "##aa" the first # starts no known placeholder and is copied, then #a is replaced, and the
  // last a stays: "#" + "#c#a#f" + "a". Unknown ones such as #x are left alone.
  for (const auto& c : cases) EXPECT_EQ(nettool::substitutePlaceholders(c.text, subs), c.expected) << c.text;
  EXPECT_EQ(nettool::commandArguments("run #c #a", subs), (std::vector<std::string>{"run", "STORE#p", "#c#a#f"}));
}

TEST(Commands, PeerTitlesStayOneArgumentAndReachNoShell) {
  // Quotes in the template group words and are dropped, while quotes and blanks that come in with
  // a value are kept. So "/out dir" stays one argument, and --tag=#a is filled in within its word.
  const auto args = nettool::commandArguments(
      "/bin/script \"#p\" #f \"#a\" '#c' --tag=#a",
      {{"#p", "/out dir"}, {"#f", "CT.1.2"}, {"#a", "X\";touch PWN;\""}, {"#c", "$(id) `id` *"}});
  EXPECT_EQ(args, (std::vector<std::string>{"/bin/script", "/out dir", "CT.1.2", "X\";touch PWN;\"", "$(id) `id` *",
                                            "--tag=X\";touch PWN;\""}));
}

TEST(Commands, StartsWithoutShellAndReportsAMissingProgram) {
  QTemporaryDir dir;
  const std::string out = dir.filePath("args").toStdString();
  const std::string script = dir.filePath("record.sh").toStdString();
  QFile f(QString::fromStdString(script));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The script writes each argument in brackets on a line of its own, so a split or expanded
  // argument would show. $0 is the script's path, which puts the result beside it as
  // record.sh.out.
  f.write("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0.out\"\n");
  f.close();
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // The result file is read right after this call, so true has to mean that the call returns only
  // when the program has ended.
  ASSERT_TRUE(nettool::startCommandProcess({script, "a b", "$(touch PWN)"}, true));
  QFile result(QString::fromStdString(script + ".out"));
  ASSERT_TRUE(result.open(QIODevice::ReadOnly));
  EXPECT_EQ(result.readAll().toStdString(), "[a b]\n[$(touch PWN)]\n");
  EXPECT_FALSE(QFile::exists(dir.filePath("PWN")));
  EXPECT_FALSE(nettool::startCommandProcess({dir.filePath("missing").toStdString()}, true));
  // An empty argument list names no program and counts as a failed start, here even without
  // waiting.
  EXPECT_FALSE(nettool::startCommandProcess({}, false));
}

TEST(Moves, AnExistingTargetIsNeverReplaced) {
  QTemporaryDir dir;
  // An ASSERT in a lambda leaves only the lambda. If a write failed, the test would be marked
  // failed but would still run on.
  const auto write = [&](const QString& name, const QByteArray& text) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  };
  const auto read = [&](const QString& name) {
    QFile f(dir.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
  };
  write("first", "first object");
  write("second", "second object");
  // Two time names of one millisecond share their name part, so both aim at one path.
  ASSERT_TRUE(nettool::moveWithoutReplacing(dir.filePath("first").toStdString(), dir.filePath("filed").toStdString()));
  EXPECT_FALSE(nettool::moveWithoutReplacing(dir.filePath("second").toStdString(), dir.filePath("filed").toStdString()));
  EXPECT_EQ(read("filed"), "first object");
  // A refused move has to leave its source where it was, or the second object would be lost.
  EXPECT_EQ(read("second"), "second object");
  EXPECT_FALSE(QFile::exists(dir.filePath("first")));
}

TEST(Renames, TwoModalityLettersAndACounter) {
  // The flag tells where the modality stands: at the start of the name when false, after the first
  // dot when true. The number is filled up to six digits, so 1 gives CT000001.
  EXPECT_EQ(nettool::renamedStudyFile("CT.1.2.3.dcm", false, 1), "CT000001");
  EXPECT_EQ(nettool::renamedStudyFile("20261231010203045.MR.dcm", true, 2), "MR000002");
  EXPECT_EQ(nettool::renamedStudyFile("20261231010203045_0001.MR", true, 3), "MR000003");
}

}  // namespace

namespace {

TEST(Uids, OnlyDigitsInDottedComponentsUpTo64Characters) {
  // "1.2." has 4 characters and 60 more follow, which makes exactly 64, the longest valid UID; one
  // digit more is refused.
  const std::string sixtyFour = "1.2." + std::string(60, '3');
  const struct {
    std::string uid;
    bool valid;
  } cases[] = {
      {"1.2.840.10008.5.1.4.1.1.2", true}, {sixtyFour, true},     {sixtyFour + "4", false}, {"", false},
      {".1.2", false},                     {"1.2.", false},       {"1..2", false},          {"1.2a", false},
      {"1.2 ", false},                     {"1.2/3", false},      {"7", true},
  };
  // The brackets make an empty UID or a trailing blank visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(nettool::validUid(c.uid), c.valid) << "[" << c.uid << "]";
}

TEST(PartialFiles, NamedBesideTheTargetAndNeverAnExistingFile) {
  QTemporaryDir dir;
  const std::string target = dir.filePath("CT.1.2").toStdString();
  // Only a name comes back and no file is made yet. It lies in the target's own directory, so a
  // later rename stays within one file system.
  const std::string first = nettool::partialFileBeside(target);
  ASSERT_EQ(first.rfind(dir.path().toStdString() + "/.partial-", 0), 0u) << first;
  EXPECT_FALSE(QFile::exists(QString::fromStdString(first)));
  QFile f(QString::fromStdString(first));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // The first name is taken by now, so the same target has to give another one.
  const std::string second = nettool::partialFileBeside(target);
  EXPECT_NE(second, first);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(second)));
}

}  // namespace
