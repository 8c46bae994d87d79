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
  // Stamped when decided: the wait below may take its 30 s.
  const QString line = env_.stamp() + reason;
  const QString helper = env_.settings.supportProgramFile;
  // Without its helper no restart can happen: nobody is turned away for it.
  const bool helperThere = env_.launcher.hasNeighbour(helper);
  // Modalities in the middle of a film session get the time to finish it.
  int waited = 0;
  const bool drained = helperThere && hooks_.drainAssociations;
  if (drained) {
    draining_ = true;
    waited = hooks_.drainAssociations(kDrainBeforeRestartMs);
    draining_ = false;
  }
  if (hooks_.writeRebootLog) {
    if (waited > 0)
      hooks_.writeRebootLog(env_.stamp() +
                            QStringLiteral("- Associações abertas aguardadas antes de reiniciar : %1").arg(waited));
    hooks_.writeRebootLog(line);
  }
  env_.log.append(line + QStringLiteral("\r\n"));

  // A snapshot that cannot be written stops the restart too: the log box then
  // still holds what it would have lost.
  const bool saved = !env_.options.saveLogBeforeRestart || saveLogBeforeRestart(env_);
  if (!saved || !helperThere || !env_.launcher.startNeighbour(helper, {common::launchWord()})) {
    // Accepting again before the message, which may wait long for its reader.
    if (drained && hooks_.resumeAccepting) hooks_.resumeAccepting();
    // Events run while a box is open: one box at a time.
    if (!messageOpen_) {
      messageOpen_ = true;
      env_.messages.show(
          platform::MessageIcon::Exclamation, programTitle(),
          QStringLiteral("O aplicativo auxiliar de segurança, esta ausente ou contem erro !\r\n"
                         "Verifique na pasta de origem se o aplicativo ") +
              helper +
              QStringLiteral("  esta correto...\r\nProcesso : Módulo principal..."));
      messageOpen_ = false;
    }
    return false;
  }
  ending_ = true;
  if (hooks_.removeTrayIcon) hooks_.removeTrayIcon();
  if (hooks_.endProgram) hooks_.endProgram();
  return true;
}

void NGetWatchdog::onTick() {
  // A restart that did not happen is not asked for again while the same N-GET
  // stays blocked.
  if (held_) return;
  if (++count_ > 20) {
    count_ = 0;
    held_ = true;  // ticks run under the message of a failed restart
    held_ = !road_.restart(restart_reason::blockedNGet());
  }
}

}  // namespace service
