#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDevice>

#include "common/linefile.h"
#include "service/rebootlog.h"
#include "support/tempdir.h"

#include <unistd.h>

namespace {

using platform::FixedLocaleFormats;
using platform::ManualClock;

QDateTime at(int y, int m, int d, int hh = 14, int mm = 5, int ss = 9) {
  return QDateTime(QDate(y, m, d), QTime(hh, mm, ss));
}

TEST(RebootLog, NamesTheFileAfterTheMonthOfTheDateText) {
  EXPECT_EQ(service::RebootLog::fileNameFor("07/03/2025"), "reboot_2025-03.log");
  EXPECT_EQ(service::RebootLog::fileNameFor("31/12/2026"), "reboot_2026-12.log");
}

TEST(RebootLog, AppendsStampedLinesAndStartsANewFileEachMonth) {
  TempProgramFolder dir;  // no logs/ yet: the first line creates it
  ManualClock clock(at(2025, 12, 31, 23, 59, 59));
  FixedLocaleFormats formats;
  service::RebootLog log(dir.path(), clock, formats);
  service::TextLogBox box;
  EXPECT_TRUE(log.write(log.stamped("- Iniciando a aplicação normalmente..."), true, &box, nullptr));
  EXPECT_TRUE(log.write(log.stamped("- Fechando a aplicação normalmente..."), true, &box, nullptr));
  clock.set(at(2026, 1, 1, 0, 0, 1));
  EXPECT_TRUE(log.write(log.stamped("- Iniciando a aplicação em modo automático..."), true, &box, nullptr));

  EXPECT_EQ(common::readLines(dir.file("logs/reboot_2025-12.log")),
            QStringList({QString::fromUtf8("31/12/2025-23:59:59- Iniciando a aplicação normalmente..."),
                         QString::fromUtf8("31/12/2025-23:59:59- Fechando a aplicação normalmente...")}));
  EXPECT_EQ(common::readLines(dir.file("logs/reboot_2026-01.log")),
            QStringList({QString::fromUtf8("01/01/2026-00:00:01- Iniciando a aplicação em modo automático...")}));
  QFile raw(dir.file("logs/reboot_2026-01.log"));
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  EXPECT_TRUE(raw.readAll().endsWith("...\r\n"));
  EXPECT_TRUE(box.text().isEmpty());
}

class UnwritableLogs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() == 0) {
      // Root writes anywhere: a plain file where the folder should be blocks it all the same.
      QFile f(dir.file("logs"));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    } else {
      ASSERT_TRUE(QDir(dir.path()).mkpath("logs"));
      QFile::setPermissions(dir.file("logs"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
  }
  TempProgramFolder dir;
  ManualClock clock{at(2025, 3, 7)};
  FixedLocaleFormats formats;
};

TEST_F(UnwritableLogs, ReportInBoxPutsTheErrorLineOnTopOfTheLogBox) {
  service::RebootLog log(dir.path(), clock, formats);
  service::TextLogBox box;
  box.setText("antes");
  platform::RecordingMessages messages;
  EXPECT_FALSE(log.write("linha", true, &box, &messages));
  EXPECT_EQ(box.text(), QString::fromUtf8("Erro na realização do registro de log (Reboot)\r\nantes"));
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(UnwritableLogs, OtherwiseAWarningBoxSaysSo) {
  service::RebootLog log(dir.path(), clock, formats);
  service::TextLogBox box;
  platform::RecordingMessages messages;
  EXPECT_FALSE(log.write("linha", false, &box, &messages));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::Exclamation);
  EXPECT_EQ(messages.shown[0].title, "Lumivar");
  EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Erro na realização do registro de log (Reboot) "));
  EXPECT_TRUE(box.text().isEmpty());
}

}  // namespace
