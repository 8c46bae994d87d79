/*
 * Holds the rules of program start as free functions that keep no state: the environment checks,
 * the close record, the reading of the command line and the opacity lists of the fades. Screen
 * scale, locale formats, time and folder come in as arguments. The splash runs the checks first
 * and resets the close record only once they pass; the launch word then decides between a timed
 * splash and a direct hand-over.
 */
#include "service/startup.h"

#include "common/launchword.h"
#include "common/linefile.h"
#include "platform/system.h"
#include "service/product.h"

namespace service {
namespace {
StartupRefusal refusal(const char* first, const char* second, const char* program) {
  return {QString::fromUtf8(first) + QStringLiteral("\r\n") + QString::fromUtf8(second),
          QString::fromUtf8(program)};
}
}  // namespace

double twipsPerPixelAt(double logicalDpi, double devicePixelRatio) {
  const double dpi = logicalDpi * devicePixelRatio;
  // At 125 % scaling, 96 * 1.25 = 120 dpi gives 12 twips. A dpi of zero or less gives 0, which
  // checkStartup() refuses like a wrong scale.
  return dpi > 0 ? 1440.0 / dpi : 0.0;
}

std::optional<StartupRefusal> checkStartup(double twipsPerPixel, const platform::LocaleFormats& formats,
                                           const QDateTime& now) {
  // The exact comparison holds at 96 dpi because 1440 / 96 is exactly 15 in floating point.
  if (twipsPerPixel != 15.0)
    return refusal("As cofigurações de ampliação de textos no Windows vão afetar na aparencia do aplicativo !!!",
                   "Retorne para 100% o ajuste para o aplicativo trabalhar corretamente...", "dpiscaling.exe");

  const QDate today = now.date();
  const QString sep(formats.dateSeparator());
  const QString written = today.toString(QStringLiteral("dd")) + sep + today.toString(QStringLiteral("MM")) + sep +
                          today.toString(QStringLiteral("yyyy"));
  // Today is written day first and read back: 5 March becomes 05/03, and a month-first reader
  // would return 3 May, which is refused.
  if (formats.readDate(written) != today)
    return refusal("Formato de Data inválida para o Aplicativo : ", "Configure para Brasileiro (dd/MM/yyyy)... ",
                   "control intl.cpl");

  // HH:mm:ss takes 8 characters; a text such as 9:05:00 has 7 and is refused.
  if (formats.timeText(now.time()).size() != 8)
    return refusal("Formato de Hora inválida para o Aplicativo : ", "Configure para HH:mm:ss... ",
                   "control intl.cpl");

  const QString dateText = formats.dateText(today);
  // The length is tested first so that at(5), the second separator of dd/MM/yyyy, lies inside the
  // text.
  if (dateText.size() != 10 || dateText.at(5) != u'/')
    return refusal("Formato de Data inválido para o Aplicativo : ", "Configure para dd/MM/aaaa... ",
                   "control intl.cpl");
  return std::nullopt;
}

QString installationErrorText(const QString& programFolder) {
  return QStringLiteral("Este Aplicativo não foi instalado corretamente ( ") + programFolder +
         QStringLiteral("/... ) ") + QStringLiteral("\r\n") + supportContactLine();
}

QString versionCaption() {
  const ProductVersion v;
  return QStringLiteral("Versão : ") + QString::number(v.major) + u'.' + QString::number(v.minor) + u'.' +
         QStringLiteral("00") + QString::number(v.revision) + QStringLiteral(" - ") + versionDesignText();
}

bool resetCloseRecord(const QString& programFolder) {
  return common::writeLines(platform::programPath(programFolder, QStringLiteral("ctrl/Termino.log")),
                            {QStringLiteral(" ")});
}

QString commandLineText(const QStringList& arguments) { return arguments.mid(1).join(u' '); }

bool isAutomaticStart(const QString& commandLine) { return commandLine == common::launchWord(); }

std::optional<QString> startLineText(const QString& commandLine) {
  // DEBUG matches in any letter case, while the launch word has to match exactly.
  if (commandLine.toUpper() == QStringLiteral("DEBUG"))
    return QStringLiteral("- Iniciando a aplicação em modo de depuração de erros...");
  if (isAutomaticStart(commandLine)) return QStringLiteral("- Iniciando a aplicação em modo automático...");
  if (commandLine.isEmpty()) return QStringLiteral("- Iniciando a aplicação normalmente...");
  return std::nullopt;
}

bool isServiceUser(const QString& serviceUser, const QString& currentUser) {
  return serviceUser.toUpper() == currentUser.toUpper();
}

std::vector<int> splashFadeInSteps() {
  std::vector<int> steps{0};
  // Adds 0, 30 and so on up to 240, since 270 fails the test; with the values around the loop the
  // list is 0, 0, 30 ... 240, 255.
  for (int a = 0; a <= 254; a += 30) steps.push_back(a);
  steps.push_back(255);
  return steps;
}

std::vector<int> splashFadeOutSteps() {
  std::vector<int> steps;
  // Runs 254, 224 ... 14; the next value, -16, ends the loop, so the final 0 is added separately.
  for (int a = 254; a >= 1; a -= 30) steps.push_back(a);
  steps.push_back(0);
  return steps;
}

std::vector<int> aboutFadeInSteps() {
  std::vector<int> steps{0};
  for (int a = 0; a < 255; a += 4) steps.push_back(a);
  return steps;
}

}  // namespace service
