#include "service/restarter.h"

#include "common/launchword.h"
#include "service/log_snapshot.h"
#include "service/product.h"

namespace service {

namespace restart_reason {
QString memory(const QString& memoryText) {
  return QStringLiteral("- Reiniciando a aplicação automáticamente {Liberação de memória} \\ Chegou a : ") +
         memoryText;
}
QString scheduled(int n, const QString& timeText) {
  return QStringLiteral("- Reiniciando a aplicação programada para (%1) : ").arg(n) + timeText;
}
QString blockedNGet() {
  return QStringLiteral(
      "- Reiniciando a aplicação automáticamente {ERRO DE SERVIÇO DO EQUIPAMENTO MEDICO} : TOMOGRAFIA");
}
QString requestError(const QString& error) {
  return QStringLiteral("- Reiniciando a aplicação automáticamente {Normalise Received} : Erro = ") + error;
}
QString printError(const QString& error) {
  return QStringLiteral("- Reiniciando a aplicação automáticamente {Print Film Box} : Erro = ") + error;
}
}  // namespace restart_reason

bool saveLogBeforeRestart(const ServiceEnv& env) {
  return saveLogSnapshot(env, QStringLiteral("_Eventos_Reboot.log")).has_value();
}

bool Restarter::restart(const QString& reason) {
  if (ending_ || draining_) return true;
  // Modalities in the middle of a film session get the time to finish it.
  int waited = -1;
  if (hooks_.drainAssociations) {
    draining_ = true;
    waited = hooks_.drainAssociations(kDrainBeforeRestartMs);
    draining_ = false;
  }
  const QString line = env_.stamp() + reason;
  if (hooks_.writeRebootLog) {
    // The wait came first; the reason stays the restart's last line.
    if (waited >= 0)
      hooks_.writeRebootLog(env_.stamp() +
                            QStringLiteral("- Associações abertas aguardadas antes de reiniciar : %1").arg(waited));
    hooks_.writeRebootLog(line);
  }
  env_.log.append(line + QStringLiteral("\r\n"));

  const QString helper = env_.settings.supportProgramFile;
  // A snapshot that cannot be written stops the restart too: the log box then
  // still holds what it would have lost.
  const bool saved = !env_.options.saveLogBeforeRestart || saveLogBeforeRestart(env_);
  if (!saved || !env_.launcher.startNeighbour(helper, {common::launchWord()})) {
    env_.messages.show(
        platform::MessageIcon::Exclamation, programTitle(),
        QStringLiteral("O aplicativo auxiliar de segurança, esta ausente ou contem erro !\r\n"
                       "Verifique na pasta de origem se o aplicativo ") +
            helper +
            QStringLiteral("  esta correto...\r\nProcesso : Módulo principal..."));
    if (hooks_.resumeAccepting) hooks_.resumeAccepting();
    return false;
  }
  ending_ = true;
  if (hooks_.removeTrayIcon) hooks_.removeTrayIcon();
  if (hooks_.endProgram) hooks_.endProgram();
  return true;
}

void NGetWatchdog::onTick() {
  if (++count_ > 20) {
    count_ = 0;
    road_.restart(restart_reason::blockedNGet());
  }
}

}  // namespace service
