/*
 * Checks how ten on/off options are written to and read from ctrl/templog.ini, one option per
 * line, using real files in a temporary program folder. The tests write that file, read it into a
 * DiagnosticOptions and compare the result. What the object held before a read matters, because
 * lines the file lacks can leave options as they were.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "common/linefile.h"
#include "service/diagnostics.h"
#include "support/tempdir.h"

namespace {

using service::DiagnosticOptions;

// The defaults are all false, so starting from all true shows which options a read clears and
// which it leaves alone.
DiagnosticOptions allOn() {
  DiagnosticOptions o;
  for (bool* b : o.boxes()) *b = true;
  return o;
}

TEST(DiagnosticOptions, WritesTenLinesAndReadsThemBack) {
  TempProgramFolder dir;
  DiagnosticOptions o;
  o.logProcedures = o.timerGc = o.saveLogBeforeRestart = true;
  ASSERT_TRUE(service::writeDiagnostics(dir.path(), o));
  QFile f(dir.file("ctrl/templog.ini"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "1\r\n0\r\n0\r\n0\r\n1\r\n0\r\n0\r\n0\r\n0\r\n1\r\n");
  DiagnosticOptions back;
  EXPECT_TRUE(service::readDiagnostics(dir.path(), back));
  EXPECT_EQ(back, o);
}

TEST(DiagnosticOptions, EachLineChecksItsBoxByTheLeadingNumberRule) {
  struct Case {
    const char* line;
    bool on;
  } cases[] = {{"1", true}, {" 1", true}, {"1.0", true}, {"2", false}, {"S", false}, {"", false}};
  for (const auto& c : cases) {
    TempProgramFolder dir;
    QStringList lines(10, "0");
    // Index 3 is the fourth line, the one behind checkClassInst.
    lines[3] = QString::fromUtf8(c.line);
    ASSERT_TRUE(common::writeLines(dir.file("ctrl/templog.ini"), lines));
    DiagnosticOptions o;
    service::readDiagnostics(dir.path(), o);
    EXPECT_EQ(o.checkClassInst, c.on) << c.line;
  }
}

TEST(DiagnosticOptions, MissingFileClearsTheFirstSevenAndCreatesNothing) {
  TempProgramFolder dir;
  DiagnosticOptions o = allOn();
  EXPECT_FALSE(service::readDiagnostics(dir.path(), o));
  const auto v = o.values();
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(v[i]) << i;
  for (int i = 7; i < 10; ++i) EXPECT_TRUE(v[i]) << i;
  EXPECT_FALSE(QFile::exists(dir.file("ctrl/templog.ini")));
}

TEST(DiagnosticOptions, ShortLongAndBinaryFilesTouchOnlyTheLinesTheyHave) {
  TempProgramFolder dir;
  ASSERT_TRUE(common::writeLines(dir.file("ctrl/templog.ini"), {"0", "0", "0"}));
  DiagnosticOptions o = allOn();
  EXPECT_TRUE(service::readDiagnostics(dir.path(), o));
  const auto v = o.values();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(v[i]) << i;
  for (int i = 3; i < 10; ++i) EXPECT_TRUE(v[i]) << i;

  // Two zeros past the tenth line must be ignored, so all ten options end up on.
  QStringList longer(10, "1");
  longer << "0" << "0";
  ASSERT_TRUE(common::writeLines(dir.file("ctrl/templog.ini"), longer));
  DiagnosticOptions l;
  service::readDiagnostics(dir.path(), l);
  EXPECT_EQ(l, allOn());

  QFile f(dir.file("ctrl/templog.ini"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The explicit length keeps the leading NUL byte, at which a plain C string would end.
  f.write(QByteArray("\x00\x01\xfe\xff\r\n\x90", 7));
  f.close();
  DiagnosticOptions b;
  EXPECT_FALSE(service::readDiagnostics(dir.path(), b));  // nothing changes, nothing to rewrite
  EXPECT_EQ(b, DiagnosticOptions{});
}

TEST(DiagnosticOptions, AnUnwritableFileKeepsTheOldOne) {
  TempProgramFolder dir;
  ASSERT_TRUE(service::writeDiagnostics(dir.path(), allOn()));
  QDir(dir.path()).rename("ctrl", "ctrl-moved");
  EXPECT_FALSE(service::writeDiagnostics(dir.path(), DiagnosticOptions{}));
  DiagnosticOptions o;
  // The folder returns before the read, so the file compared is the one written first.
  QDir(dir.path()).rename("ctrl-moved", "ctrl");
  service::readDiagnostics(dir.path(), o);
  EXPECT_EQ(o, allOn());
}

}  // namespace
