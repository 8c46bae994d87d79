#include <gtest/gtest.h>

#include <QFile>

#include "common/linefile.h"
#include "service/config_form.h"
#include "service/settings_lines.h"
#include "support/tempdir.h"

namespace {

// ctrl/dpconfig.ini as a save of the form as designed writes it, byte for byte.
const char kDesignedFile[] =
    "0\r\n0\r\nQLPRINTER\r\n127.0.0.1\r\n104\r\n0\r\n0\r\n0\r\n0\r\n0\r\n"              // 1-10
    "c:\\\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n\r\nReservado\r\n0\r\n"                       // 11-20
    "Vazio\r\nReservado\r\nEsquerdo\r\nMeio\r\n\r\nLumivar.exe\r\nKelbrun.exe\r\n"       // 21-27
    "284000000\r\n9\r\n2\r\n0\r\n0\r\n0\r\n0\r\n\r\nMeio\r\n0\r\n0\r\n0\r\n0\r\n0\r\n"   // 28-41
    "Normal\r\n0\r\n0\r\n0\r\n01:00:00\r\n0\r\n10:00:00\r\n0\r\n16:00:00\r\n"            // 42-50
    "0\r\n19:00:00\r\n0\r\n0\r\n\r\n0\r\n";                                              // 51-56

QByteArray written(const QStringList& lines) {
  TempProgramFolder dir;
  const QString file = dir.file(QStringLiteral("ctrl/dpconfig.ini"));
  EXPECT_TRUE(common::writeLines(file, lines));
  QFile f(file);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

TEST(SettingsLines, TheDesignedValuesWriteTheFileOfAFreshForm) {
  EXPECT_EQ(written(service::designedSettingsLines()), QByteArray(kDesignedFile));
  EXPECT_EQ(written(service::configFileLines(service::designedConfigValues(), QStringLiteral("Lumivar.exe"))),
            QByteArray(kDesignedFile));
}

TEST(SettingsLines, SettingALineBeyondTheEndPadsWithBlankLines) {
  QStringList lines{QStringLiteral("12")};
  service::setSettingsLine(lines, service::settings_line::Port, QStringLiteral("11112"));
  EXPECT_EQ(lines, (QStringList{QStringLiteral("12"), {}, {}, {}, QStringLiteral("11112")}));
  EXPECT_EQ(service::settingsLineOf(lines, service::settings_line::Port), QStringLiteral("11112"));
  EXPECT_EQ(service::settingsLineOf(lines, service::settings_line::InvertedWidth), QString());
}

}  // namespace
