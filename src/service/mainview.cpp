/*
 * Turns the settings just read into the data the main window shows and into the summary in the log
 * box. Both jobs take the settings together with the effects of reading them, and both stop early
 * when no settings file was found. The view then carries just those effects and the printer
 * caption, and its other values stay absent.
 */
#include "service/mainview.h"

namespace service {
namespace {
QString withoutExtension(const QString& file) {
  const qsizetype dot = file.lastIndexOf(u'.');
  // A leading dot does not count as an extension: ".exe" stays whole, while "a.b.exe" becomes
  // "a.b".
  return dot > 0 ? file.left(dot) : file;
}
}  // namespace

QString connectionCaption(const Settings& s) {
  return s.localAeTitle + QStringLiteral(" : ") + s.localIp + QStringLiteral(" : ") + QString::number(s.port);
}

MainWindowView buildMainWindowView(const Settings& s, const SettingsReadEffects& fx,
                                   const QString& printerCaption) {
  MainWindowView v;
  v.lines = fx;
  v.printerCaption = printerCaption;
  if (!fx.fileFound) return v;
  v.balanceCaption = s.invertedWidth ? QStringLiteral(" Balanço : W / L     { W - INVERTIDO}")
                                     : QStringLiteral("  Balanço : W / L");
  for (int k = 0; k < 4; ++k) v.scheduleShown[k] = s.scheduleOn && s.restartTimeOn[k];
  v.windowTitle = QStringLiteral("Lumivar :: ( ") + withoutExtension(s.programFile) + QStringLiteral(" ) ");
  v.alertVisible = false;
  v.connectionCaption = connectionCaption(s);
  return v;
}

void writeSettingsSummary(LogBox& log, const Settings& s, const SettingsReadEffects& fx,
                          const QString& date, const QString& time) {
  if (!fx.fileFound) return;
  const QString crlf = QStringLiteral("\r\n");
  log.append(QStringLiteral("Sistema inicializado em : ") + date + QStringLiteral(" ") + time + crlf);
  // Each prepend lands above the one before, so the box shows these lines in reverse order of the
  // calls, with this one lowest.
  log.prepend(QStringLiteral("Local ") + s.localAeTitle + QStringLiteral("  -  ") + s.localIp +
              QStringLiteral("  -  ") + QString::number(s.port));
  if (s.saveImages) log.prepend(QStringLiteral("Imagens sendo arquivadas em DISCO : Pasta ") + s.imageFolder);
  if (s.blackBackground) log.prepend(QStringLiteral("Impressões em fundo PRETO - Ativado "));
  if (s.headerOn) log.prepend(QStringLiteral("Texto cabeçalho - Ativado "));
  if (s.footerOn) log.prepend(QStringLiteral("Texto em rodapé - Ativado "));
  // The captions from reading the file win over the numbers, which fill in when a caption is
  // absent.
  log.prepend(QStringLiteral("W\\L : ") + fx.widthCaption.value_or(QString::number(s.windowWidth)) +
              QStringLiteral(" \\ ") + fx.levelCaption.value_or(QString::number(s.windowLevel)));
  if (s.closeOnErrors) log.prepend(QStringLiteral("Fechar a aplicação quando houver erros sem retorno do serviço..."));
  if (s.debugMode)
    log.prepend(QStringLiteral("DEBUG - R-Time Desligado [Será apresentado o erro do código RUN TIME VB]"));
  // Must come last, as it wraps the finished text: the dashes go on top and a line break at the
  // end.
  log.setText(QString(245, u'-') + QStringLiteral(".") + crlf + log.text() + crlf);
}

}  // namespace service
