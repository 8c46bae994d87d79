#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/codepage.h"
#include "common/linefile.h"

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
  EXPECT_EQ(*common::readLines(path), lines);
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

TEST(CodePage, BinaryBytesRoundTrip) {
  QByteArray all;
  for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
  EXPECT_EQ(common::toCp1252(common::fromCp1252(all)), all);
}

}  // namespace
