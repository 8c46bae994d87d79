#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <csignal>

#include "common/codepage.h"
#include "common/linefile.h"
#include "support/peer_required.h"
#include "support/small_disk.h"

namespace {

QString writeRaw(const QTemporaryDir& dir, const QByteArray& bytes) {
  const QString path = dir.filePath(QStringLiteral("f.ini"));
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return path;
}

TEST(LineFile, SplitsOnEveryLineEndAndTrims) {
  QTemporaryDir dir;
  const struct {
    QByteArray bytes;
    QStringList lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"  a  \r\n\r\n b\t\r\n", {"a", "", "b"}},
      {"", {}},
      {"\r\n", {""}},
      {"x\ry", {"x", "y"}},
  };
  for (const auto& c : cases) {
    const auto lines = common::readTrimmedLines(writeRaw(dir, c.bytes));
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, c.lines) << c.bytes.toStdString();
  }
}

TEST(LineFile, MissingFileIsNoValue) {
  QTemporaryDir dir;
  EXPECT_FALSE(common::readTrimmedLines(dir.filePath(QStringLiteral("none"))).has_value());
}

TEST(LineFile, WritesCrLfInTheSharedCodePageAndReadsItBack) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("w.ini"));
  const QStringList lines{QStringLiteral("A impressão em papel"), QStringLiteral("€ – ok"), QString()};
  ASSERT_TRUE(common::writeLines(path, lines));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray raw = f.readAll();
  EXPECT_EQ(raw, QByteArray("A impress\xe3o em papel\r\n\x80 \x96 ok\r\n\r\n"));
  EXPECT_EQ(common::readLines(path), lines);
}

TEST(LineFile, UnwritableTargetFailsAndKeepsTheOldFile) {
  QTemporaryDir dir;
  EXPECT_FALSE(common::writeLines(dir.filePath(QStringLiteral("no/such/dir/f.ini")), {QStringLiteral("x")}));
  EXPECT_FALSE(common::appendLine(dir.filePath(QStringLiteral("no/such/dir/f.log")), QStringLiteral("x")));
}

// A file written beside its name: under its final name it is whole or absent.
TEST(LineFile, WriteBesideLeavesAWholeFileOrNone) {
  auto writeBytes = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  };
  struct Case {
    const char* what;
    bool oldFile;
    bool writeSucceeds;
    QByteArray expected;  // empty: no file
  };
  const Case cases[] = {
      {"new file", false, true, "whole"},
      {"replaces the old file", true, true, "whole"},
      {"a failed write leaves nothing", false, false, {}},
      {"a failed write keeps the old file", true, false, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.dcm"));
    if (c.oldFile) { ASSERT_TRUE(writeBytes(path, "old")); }
    QString seen;
    const bool ok = common::writeBeside(path, [&](const QString& part) {
      seen = part;
      EXPECT_TRUE(QFileInfo(part).absolutePath() == QFileInfo(path).absolutePath());  // beside it
      // A writer that fails does so half way through.
      return writeBytes(part, c.writeSucceeds ? QByteArray("whole") : QByteArray("ha")) && c.writeSucceeds;
    });
    EXPECT_EQ(ok, c.writeSucceeds);
    EXPECT_NE(seen, path);
    QFile f(path);
    if (c.expected.isEmpty()) {
      EXPECT_FALSE(f.exists());
    } else {
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), c.expected);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), c.expected.isEmpty() ? QStringList() : QStringList{"x.dcm"});
  }

  // A name that cannot be replaced (a folder stands there) fails and leaves no part behind.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("taken"));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken")));
  EXPECT_FALSE(common::writeBeside(path, [&](const QString& part) { return writeBytes(part, "whole"); }));
  EXPECT_TRUE(QFileInfo(path).isDir());
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Counts the faults told to the handler while it lives.
struct FaultsSeen {
  QStringList files;
  common::WriteFaultHandler previous =
      common::setWriteFaultHandler([this](const QString& path, const QString&) { files << path; });
  ~FaultsSeen() { common::setWriteFaultHandler(previous); }
};

// A full disk: every way of replacing a file fails and leaves the old one whole,
// with no part file beside it; the fault is told once per file until the file
// is written again.
TEST(LineFile, AFullDiskKeepsTheOldFileAndTellsItOnce) {
  testsupport::SmallDisk disk(64);
  REQUIRE_PEER(disk.mounted(), "cannot mount a tmpfs: " << disk.error());
  const QString ini = disk.file("time1.ini");
  const QString other = disk.file("templog.ini");
  ASSERT_TRUE(common::writeLines(ini, {"31/12/2026"}));
  ASSERT_TRUE(common::writeLines(other, {"1", "0"}));
  FaultsSeen seen;
  disk.fill();
  const QString big(9000, u'z');  // more than any slack left in the file's own block
  EXPECT_FALSE(common::writeLines(ini, {"01/01/2027", big}));
  EXPECT_FALSE(common::writeText(ini, big));
  EXPECT_FALSE(common::writeFileBytes(other, big.toLatin1()));
  EXPECT_EQ(contents(ini), "31/12/2026\r\n");
  EXPECT_EQ(contents(other), "1\r\n0\r\n");
  EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files), (QStringList{"templog.ini", "time1.ini"}));
  EXPECT_EQ(seen.files, (QStringList{ini, other}));

  disk.empty();
  ASSERT_TRUE(common::writeLines(ini, {"01/01/2027"}));
  EXPECT_EQ(contents(ini), "01/01/2027\r\n");
  disk.fill();
  EXPECT_FALSE(common::writeText(ini, big));
  EXPECT_EQ(seen.files, (QStringList{ini, other, ini}));  // told again after it was written
  EXPECT_EQ(contents(ini), "01/01/2027\r\n");
}

// A line that does not fit whole is taken back: the log ends with whole lines
// and the next line that fits starts on a line of its own.
TEST(LineFile, AnAppendThatDoesNotFitLeavesNoHalfLine) {
  QTemporaryDir dir;
  const QString log = dir.filePath("impresso.log");
  ASSERT_TRUE(common::appendLine(log, "first"));  // 7 bytes
  FaultsSeen seen;
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 20;  // room for 13 more bytes
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool longLine = common::appendLine(log, "a line much too long");
  const bool again = common::appendLine(log, "a line much too long");
  const bool shortLine = common::appendLine(log, "second");
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_FALSE(longLine);
  EXPECT_FALSE(again);
  EXPECT_TRUE(shortLine);
  EXPECT_EQ(contents(log), "first\r\nsecond\r\n");
  EXPECT_EQ(seen.files, QStringList{log});
}

TEST(CodePage, BinaryBytesRoundTrip) {
  QByteArray all;
  for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
  EXPECT_EQ(common::toCp1252(common::fromCp1252(all)), all);
}

}  // namespace
