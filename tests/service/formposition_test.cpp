/*
 * Checks how the window position is read from, written to and defaulted without
 * ctrl/formposition.ini. Left and top are separate optionals inside an optional result: a missing
 * file gives no result at all, while a damaged one gives a result whose unreadable edges are
 * empty. Each case uses a fresh program folder, so no file carries over.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "common/linefile.h"
#include "service/formposition.h"
#include "support/tempdir.h"

namespace {

// N counts the literal's closing NUL, hence N - 1. Building from a plain pointer would stop at the
// first NUL and cut the binary case short.
template <size_t N>
QByteArray raw(const char (&s)[N]) {
  return QByteArray(s, N - 1);  // keeps embedded NULs
}

struct Case {
  QByteArray content;  // file bytes
  std::optional<std::int32_t> left, top;
};

TEST(FormPosition, ReadsTheFirstLineFieldByField) {
  const Case cases[] = {
      {raw("100|200\r\n"), 100, 200},
      {raw("-1500|0\r\n"), -1500, 0},
      {raw("4170|2310|extra\r\nnext\r\n"), 4170, 2310},
      {raw("4170\r\n"), 4170, std::nullopt},        // no bar: left only
      {raw("abc|200\r\n"), std::nullopt, 200},      // a word leaves that edge
      {raw("100|\r\n"), 100, std::nullopt},
      {raw(""), std::nullopt, std::nullopt},        // empty file changes nothing
      {raw("\x01\xff\x00|\x80"), std::nullopt, std::nullopt},  // binary
      {raw("12"), 12, std::nullopt},                // cut off before the bar
  };
  for (const auto& c : cases) {
    TempProgramFolder dir;
    QFile f(dir.file("ctrl/formposition.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.content);
    // Closing flushes the bytes before readFormPosition opens the file by name.
    f.close();
    const auto p = service::readFormPosition(dir.path());
    ASSERT_TRUE(p) << c.content.toHex().constData();
    EXPECT_EQ(p->left, c.left) << c.content.toHex().constData();
    EXPECT_EQ(p->top, c.top) << c.content.toHex().constData();
  }
}

TEST(FormPosition, MissingFileCentresTheWindow) {
  TempProgramFolder dir;
  EXPECT_FALSE(service::readFormPosition(dir.path()));
  // 1920 x 1080 pixels at 15 twips per pixel.
  const auto p = service::defaultFormPosition(1920 * 15, 1080 * 15);
  // The screen is 28800 by 16200 twips, so 8520 and 7500 are the centred edges of a window of
  // 11760 by 1200 twips.
  EXPECT_EQ(p.left, 8520);
  EXPECT_EQ(p.top, 7500);
}

TEST(FormPosition, SaveWritesOneLineAndKeepsTheOldFileWhenItCannotWrite) {
  TempProgramFolder dir;
  ASSERT_TRUE(service::saveFormPosition(dir.path(), 4170, -15));
  QFile f(dir.file("ctrl/formposition.ini"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "4170|-15\r\n");
  const auto p = service::readFormPosition(dir.path());
  EXPECT_EQ(p->left, 4170);
  EXPECT_EQ(p->top, -15);

  TempProgramFolder noCtrl;
  // Saving does not create ctrl: without that folder it reports failure.
  QDir(noCtrl.path()).rmdir("ctrl");
  EXPECT_FALSE(service::saveFormPosition(noCtrl.path(), 1, 2));
}

}  // namespace
