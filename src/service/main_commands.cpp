/*
 * Carries out the main window's commands on state that is mostly borrowed: the environment, the
 * settings and the warning counter are references and must outlive this object. Only the help
 * position and the help text are its own. Closing runs through the restart hooks and the launcher,
 * saving the log box through saveLogSnapshot, and both folder commands through openFolder. Failed
 * writes and unusable folders end in a message box, and the command then stops.
 */
#include "service/main_commands.h"

#include <QFileInfo>
#include <limits>

#include "common/linefile.h"
#include "platform/system.h"
#include "service/log_snapshot.h"
#include "service/product.h"

namespace service {

namespace {
void showFileNotWritten(const ServiceEnv& env, const QString& what) {
  env.messages.show(platform::MessageIcon::Exclamation, programTitle(),
                    QStringLiteral("Não foi possível gravar o arquivo : ") + what);
}

// Adds in 64 bits because signed 32-bit overflow is undefined, then clamps to the range:
// 2147483647 plus 1 stays 2147483647.
std::int32_t stepped(std::int32_t value, int delta) {
  const std::int64_t v = static_cast<std::int64_t>(value) + delta;
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}
}  // namespace

// The order matters: the log line, ctrl/Termino.log and the tray icon are dealt with before the
// process closer starts, since that ends this process too. The results of the write and of the
// closer's start are not looked at, so endProgram is still reached when either fails. Each hook is
// tested first because calling an empty std::function throws.
void MainCommands::close() {
  env_.messages.show(platform::MessageIcon::Information, programTitle(),
                     QStringLiteral("O Sistema será fechado e suas atividades serão paralizadas... "));
  if (hooks_.writeRebootLog)
    hooks_.writeRebootLog(env_.stamp() + QStringLiteral("- Fechando a aplicação normalmente..."));
  common::writeLines(platform::programPath(env_.programFolder, QStringLiteral("ctrl/Termino.log")),
                     {QStringLiteral("Fechado em ") + env_.dateText() + QStringLiteral(" as ") +
                      env_.timeText()});
  if (hooks_.removeTrayIcon) hooks_.removeTrayIcon();
  // `finalizar`: the process closer ends every process of this executable.
  env_.launcher.startNeighbour(QStringLiteral("clear.exe"),
                               {platform::executableName() + QStringLiteral(".exe")});
  if (hooks_.endProgram) hooks_.endProgram();
}

void MainCommands::saveLogBox() {
  // For an empty log box saveLogSnapshot returns an empty path, not nullopt; without this return
  // the success message would appear and an empty path would be opened.
  if (env_.log.text().isEmpty()) return;
  const std::optional<QString> file = saveLogSnapshot(env_, QStringLiteral("_Eventos.log"));
  if (!file) {
    showFileNotWritten(env_, QStringLiteral("logs"));
    return;
  }
  env_.messages.show(platform::MessageIcon::Information, programTitle(),
                     QStringLiteral("Gravação efetuada com êxito...  "));
  env_.launcher.openInDesktop(*file);
}

void MainCommands::clearLogBox() {
  env_.log.setText(QString());
  warnings_.reset();
}

QString MainCommands::helpTextOf(int position) {
  switch (position) {
    case 1:
      return QStringLiteral(
          "          O Aplicativo pode realizar  a  gravação das   imagens   após   o   recebimento,   "
          "para verificarmos  sua  qualidade,  bem  como sua integridade.  ATENÇÃO,  utilize  somente  "
          "na depuração de problemas !!!");
    case 2:
      return QStringLiteral(
          "          Ao      selecionarmos        o       recurso Backcolour,   teremos    um     fundo  "
          "   preto impresso na apresentação das imagens.");
    case 3:
      return QStringLiteral(
          "          As configurações adotados no  quadro ao lado, podem ser  usadas  em  REAL-TIME, "
          "verifique   atentamente   a    utilização    dos mesmos  para  adequar  a  impressão  com  "
          "o equipamento utilizado.");
    case 4:
      return QStringLiteral(
          "          Habilitando    o     envio    de    e-mails, podemos  receber  avisos  e  mensagens "
          "em tempo real das advertências realizadas pelo aplicativo.");
    default:
      return {};
  }
}

void MainCommands::helpNext() {
  // The starting value 0 leads to 1, and 5 leads back to 1. Position 5 has no text, so the caption
  // of position 4 stays on for one more click.
  helpPosition_ = helpPosition_ + 1 > 5 ? 1 : helpPosition_ + 1;
  const QString t = helpTextOf(helpPosition_);
  if (!t.isEmpty()) helpText_ = t;
}

void MainCommands::helpPrevious() {
  // Both 0 and 1 lead to 5, so a first click backwards changes the position but leaves the caption
  // as it was.
  helpPosition_ = helpPosition_ - 1 < 1 ? 5 : helpPosition_ - 1;
  const QString t = helpTextOf(helpPosition_);
  if (!t.isEmpty()) helpText_ = t;
}

void MainCommands::stepWidth(int delta) { settings_.windowWidth = stepped(settings_.windowWidth, delta); }
void MainCommands::stepLevel(int delta) { settings_.windowLevel = stepped(settings_.windowLevel, delta); }

void MainCommands::fixPosition() {
  // A callback that was not set counts as a failed save.
  if (!saveFormPosition_ || !saveFormPosition_()) {
    showFileNotWritten(env_, QStringLiteral("ctrl\\formposition.ini"));
    return;
  }
  env_.messages.show(platform::MessageIcon::Information, programTitle(),
                     QStringLiteral("O Aplicativo foi posicionado nesta area da tela com sucesso... \r\n"
                                    "Na próxima inicialização o sistema será posicionado automaticamente."));
}

void MainCommands::openFolder(const QString& folder) {
  // isDir is false for a missing path and for a plain file, so a file named in the settings is
  // refused as well.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    env_.messages.show(platform::MessageIcon::Exclamation, programTitle(),
                       QStringLiteral("Pasta não disponível..."));
    return;
  }
  env_.launcher.openInDesktop(folder);
}

void MainCommands::openProgramFolder() { openFolder(env_.programFolder); }

void MainCommands::openImageFolder() { openFolder(env_.settings.imageFolder); }

}  // namespace service
