#include <gtest/gtest.h>

#include <QFile>

#include "common/launchword.h"
#include "service/startup.h"
#include "support/tempdir.h"

namespace {

using platform::FixedLocaleFormats;

QDateTime at(int y, int m, int d, int hh = 10, int mm = 5, int ss = 0) {
  return QDateTime(QDate(y, m, d), QTime(hh, mm, ss));
}

const QString kScaling = QString::fromUtf8(
    "As cofigurações de ampliação de textos no Windows vão afetar na aparencia do aplicativo !!!\r\n"
    "Retorne para 100% o ajuste para o aplicativo trabalhar corretamente...");
const QString kDateOrder =
    QString::fromUtf8("Formato de Data inválida para o Aplicativo : \r\nConfigure para Brasileiro (dd/MM/yyyy)... ");
const QString kTime = QString::fromUtf8("Formato de Hora inválida para o Aplicativo : \r\nConfigure para HH:mm:ss... ");
const QString kDateForm =
    QString::fromUtf8("Formato de Data inválido para o Aplicativo : \r\nConfigure para dd/MM/aaaa... ");

TEST(StartupChecks, RefuseWithTheirMessagesAndPassUnderPortugueseAt96Dpi) {
  struct Case {
    const char* name;
    double dpi;
    const char* date;
    const char* time;
    QDateTime now;
    const QString* refusal;  // nullptr: passes
    double pixelRatio = 1.0;  // how Qt reports a scaled screen: 96 dpi times this
  } cases[] = {
      {"pt_BR at 96 dpi", 96, "dd/MM/yyyy", "HH:mm:ss", at(2026, 12, 5), nullptr},
      {"125 % scaling comes first", 120, "MM/dd/yyyy", "h:mm:ss AP", at(2026, 12, 5), &kScaling},
      {"150 % scaling", 144, "dd/MM/yyyy", "HH:mm:ss", at(2026, 12, 5), &kScaling},
      {"125 % as a pixel ratio", 96, "dd/MM/yyyy", "HH:mm:ss", at(2026, 12, 5), &kScaling, 1.25},
      {"200 % as a pixel ratio", 96, "dd/MM/yyyy", "HH:mm:ss", at(2026, 12, 5), &kScaling, 2.0},
      {"month first on 5 December", 96, "MM/dd/yyyy", "HH:mm:ss", at(2026, 12, 5), &kDateOrder},
      {"month first on 26 December", 96, "MM/dd/yyyy", "HH:mm:ss", at(2026, 12, 26), nullptr},
      {"month first on 12 December", 96, "MM/dd/yyyy", "HH:mm:ss", at(2026, 12, 12), nullptr},
      {"dotted date", 96, "dd.MM.yyyy", "HH:mm:ss", at(2026, 12, 5), &kDateForm},
      {"short day and month", 96, "d/M/yyyy", "HH:mm:ss", at(2026, 1, 5), &kDateForm},
      {"short day and month, long date", 96, "d/M/yyyy", "HH:mm:ss", at(2026, 12, 25), nullptr},
      {"year first", 96, "yyyy-MM-dd", "HH:mm:ss", at(2026, 12, 25), &kDateOrder},
      {"one-digit hour before ten", 96, "dd/MM/yyyy", "H:mm:ss", at(2026, 12, 5, 9, 5), &kTime},
      {"one-digit hour after ten", 96, "dd/MM/yyyy", "H:mm:ss", at(2026, 12, 5, 10, 5), nullptr},
      {"twelve-hour clock", 96, "dd/MM/yyyy", "hh:mm:ss AP", at(2026, 12, 5, 22, 5), &kTime},
      // Two checks failing at once: the earlier one speaks.
      {"date order before time", 96, "MM/dd/yyyy", "H:mm:ss", at(2026, 12, 5, 9, 5), &kDateOrder},
      {"time before date length", 96, "d/M/yyyy", "H:mm:ss", at(2026, 1, 5, 9, 5), &kTime},
      {"time before date separator", 96, "dd.MM.yyyy", "H:mm:ss", at(2026, 12, 5, 9, 5), &kTime},
  };
  for (const auto& c : cases) {
    const FixedLocaleFormats formats(QString::fromUtf8(c.date), QString::fromUtf8(c.time));
    const auto r = service::checkStartup(service::twipsPerPixelAt(c.dpi, c.pixelRatio), formats, c.now);
    if (!c.refusal) {
      EXPECT_FALSE(r) << c.name << ": " << r->text.toStdString();
      continue;
    }
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->text, *c.refusal) << c.name;
  }
}

TEST(StartupChecks, NameTheSettingsProgramOfEachRefusal) {
  const FixedLocaleFormats good;
  const auto scaled = service::checkStartup(12, good, at(2026, 1, 5));
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->settingsProgram, "dpiscaling.exe");
  const FixedLocaleFormats dotted(QStringLiteral("dd.MM.yyyy"));
  const auto dots = service::checkStartup(15, dotted, at(2026, 1, 5));
  ASSERT_TRUE(dots);
  EXPECT_EQ(dots->settingsProgram, "control intl.cpl");
}

TEST(StartMode, SelectsTheStartLineByTheCommandLine) {
  struct Case {
    QString commandLine;
    std::optional<QString> line;
  } cases[] = {
      {"", QString::fromUtf8("- Iniciando a aplicação normalmente...")},
      {"DEBUG", QString::fromUtf8("- Iniciando a aplicação em modo de depuração de erros...")},
      {"dEbUg", QString::fromUtf8("- Iniciando a aplicação em modo de depuração de erros...")},
      {common::launchWord(), QString::fromUtf8("- Iniciando a aplicação em modo automático...")},
      {common::launchWord().toLower(), std::nullopt},
      {"outra coisa", std::nullopt},
      {" ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(service::startLineText(c.commandLine), c.line) << c.commandLine.toStdString();
  EXPECT_TRUE(service::isAutomaticStart(common::launchWord()));
  EXPECT_FALSE(service::isAutomaticStart("DEBUG"));
}

TEST(StartMode, CommandLineIsTheArgumentsAfterTheProgramName) {
  EXPECT_EQ(service::commandLineText({"/opt/Lumivar"}), "");
  EXPECT_EQ(service::commandLineText({"/opt/Lumivar", "DEBUG"}), "DEBUG");
  EXPECT_EQ(service::commandLineText({"Lumivar", "a", "b"}), "a b");
}

TEST(ServiceUser, ComparesWithoutLetterCase) {
  EXPECT_TRUE(service::isServiceUser("Operador", "OPERADOR"));
  EXPECT_FALSE(service::isServiceUser("operador", "outro"));
}

TEST(StartupValues, VersionCaptionAndFades) {
  EXPECT_EQ(service::versionCaption(), QString::fromUtf8("Versão : 4.0.0010 - 17/07/2019"));

  EXPECT_EQ(service::splashFadeInSteps(), (std::vector<int>{0, 0, 30, 60, 90, 120, 150, 180, 210, 240, 255}));
  EXPECT_EQ(service::splashFadeOutSteps(), (std::vector<int>{254, 224, 194, 164, 134, 104, 74, 44, 14, 0}));
  const auto about = service::aboutFadeInSteps();
  EXPECT_EQ(about.back(), 252);  // the about box stays just short of opaque
  EXPECT_EQ(about.size(), 65u);
}

TEST(CloseRecord, StartLeavesOneBlankLine) {
  TempProgramFolder dir;
  ASSERT_TRUE(service::resetCloseRecord(dir.path()));
  QFile f(dir.file("ctrl/Termino.log"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), " \r\n");
  QDir(dir.path()).rename("ctrl", "gone");
  EXPECT_FALSE(service::resetCloseRecord(dir.path()));
  EXPECT_EQ(service::installationErrorText("/opt/lumivar").section("\r\n", 0, 0),
            QString::fromUtf8("Este Aplicativo não foi instalado corretamente ( /opt/lumivar/... ) "));
}

}  // namespace
