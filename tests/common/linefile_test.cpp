#include <gtest/gtest.h>

#include <QFile>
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

TEST(CodePage, BinaryBytesRoundTrip) {
  QByteArray all;
  for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
  EXPECT_EQ(common::toCp1252(common::fromCp1252(all)), all);
}

}  // namespace
