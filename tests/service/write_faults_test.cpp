#include "service/write_faults.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <thread>

#include "common/linefile.h"
#include "service/diagnostics.h"
#include "service/formposition.h"
#include "service/startup.h"
#include "support/peer_required.h"
#include "support/small_disk.h"

namespace {

QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The program folder on a disk that fills up: every file of ctrl/ keeps what it
// had, and each file that cannot be written gets one line in the log box, also
// when the write came from another thread.
TEST(WriteFaultReport, AFullDiskLeavesEveryCtrlFileWholeAndTellsEachOnce) {
  testsupport::SmallDisk disk(64);
  REQUIRE_PEER(disk.mounted(), "cannot mount a tmpfs: " << disk.error());
  ASSERT_TRUE(QDir(disk.path()).mkpath("ctrl"));
  service::DiagnosticOptions options;
  options.logPeriod = true;
  ASSERT_TRUE(service::writeDiagnostics(disk.path(), options));
  ASSERT_TRUE(service::saveFormPosition(disk.path(), 1200, 3400));
  ASSERT_TRUE(service::resetCloseRecord(disk.path()));
  ASSERT_TRUE(common::writeLines(disk.file("ctrl/time1.ini"), {"30/12/2026"}));
  const QStringList files{"ctrl/templog.ini", "ctrl/formposition.ini", "ctrl/Termino.log", "ctrl/time1.ini"};
  QList<QByteArray> before;
  for (const QString& f : files) before << contents(disk.file(f));

  service::TextLogBox log;
  service::WriteFaultReport report(disk.path(), log);
  disk.fill();
  const QString big(9000, u'9');  // no room for it in any file's own last block
  for (int round = 0; round < 2; ++round) {
    options.logPeriod = false;
    EXPECT_FALSE(service::writeDiagnostics(disk.path(), options));
    EXPECT_FALSE(service::saveFormPosition(disk.path(), 1, 2));
    EXPECT_FALSE(common::writeLines(disk.file("ctrl/Termino.log"), {big}));
    std::thread other([&] { EXPECT_FALSE(common::writeLines(disk.file("ctrl/time1.ini"), {"31/12/2026", big})); });
    other.join();
  }
  for (int i = 0; i < files.size(); ++i) EXPECT_EQ(contents(disk.file(files[i])), before[i]) << files[i].toStdString();
  EXPECT_EQ(QDir(disk.file("ctrl")).entryList(QDir::Files).size(), files.size());  // no part file left

  const QDeadlineTimer deadline(10000);
  while (log.text().count("\r\n") < files.size() && !deadline.hasExpired()) QCoreApplication::processEvents();
  const QStringList lines = log.text().split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), files.size()) << log.text().toStdString();
  for (const QString& f : files)
    EXPECT_EQ(lines.filter(service::WriteFaultReport::lineFor(f, QString())).size(), 1) << log.text().toStdString();
}

}  // namespace
