#include <gtest/gtest.h>

#include <QFile>

#include "service/settings_password.h"
#include "support/tempdir.h"

namespace {

QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(SettingsPassword, MatchesIgnoringCaseAndKeepsNoClearText) {
  TempProgramFolder dir;
  service::SettingsPassword p(dir.path());
  ASSERT_TRUE(p.set(QStringLiteral("Março2025")));
  EXPECT_TRUE(p.isSet());
  for (const char* typed : {"Março2025", "MARÇO2025", "março2025"}) EXPECT_TRUE(p.matches(QString::fromUtf8(typed))) << typed;
  for (const char* typed : {"", "Marco2025", "Março2025 ", "Março"}) EXPECT_FALSE(p.matches(QString::fromUtf8(typed))) << typed;

  const QByteArray stored = contents(p.hashFile()) + contents(p.saltFile());
  EXPECT_FALSE(stored.toUpper().contains(QString::fromUtf8("MARÇO2025").toUtf8()));
  EXPECT_FALSE(stored.contains("2025"));
}

TEST(SettingsPassword, EachInstallationHasItsOwnSalt) {
  TempProgramFolder a, b;
  ASSERT_TRUE(service::SettingsPassword(a.path()).set("senha"));
  ASSERT_TRUE(service::SettingsPassword(b.path()).set("senha"));
  EXPECT_NE(contents(a.file("ctrl/senha.ini")), contents(b.file("ctrl/senha.ini")));
  EXPECT_NE(contents(a.file("ctrl/senha.salt")), contents(b.file("ctrl/senha.salt")));
}

TEST(SettingsPassword, ClearedOrNeverSetOnlyTheEmptyTextMatches) {
  TempProgramFolder dir;
  service::SettingsPassword p(dir.path());
  EXPECT_FALSE(p.isSet());
  EXPECT_TRUE(p.matches(""));
  EXPECT_FALSE(p.matches("x"));
  ASSERT_TRUE(p.set("x"));
  EXPECT_FALSE(p.matches(""));
  ASSERT_TRUE(p.clear());
  EXPECT_FALSE(p.isSet());
  EXPECT_TRUE(p.matches(""));
  ASSERT_TRUE(p.set("y"));  // the salt stays, a new hash replaces nothing but itself
  EXPECT_TRUE(p.matches("Y"));
}

}  // namespace
