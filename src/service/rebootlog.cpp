#include "service/rebootlog.h"

#include <QDir>
#include <QTemporaryFile>

#include "common/linefile.h"
#include "service/product.h"

namespace service {

QString RebootLog::fileNameFor(const QString& dateText) {
  return QStringLiteral("reboot_") + dateText.right(4) + QStringLiteral("-") + dateText.mid(3, 2) +
         QStringLiteral(".log");
}

QString RebootLog::currentPath() const {
  return QDir(folder_).filePath(QStringLiteral("logs/") + fileNameFor(formats_.dateText(clock_.today())));
}

QString RebootLog::stamped(const QString& text) const {
  const QDateTime now = clock_.now();
  return formats_.dateText(now.date()) + QStringLiteral("-") + formats_.timeText(now.time()) + text;
}

bool RebootLog::write(const QString& text, bool reportInBox, LogBox* log,
                      platform::Messages* messages) const {
  const bool ok = QDir(folder_).mkpath(QStringLiteral("logs")) && common::appendLine(currentPath(), text);
  if (ok) return true;
  if (reportInBox) {
    if (log) log->prepend(QStringLiteral("Erro na realização do registro de log (Reboot)"));
  } else if (messages) {
    messages->show(platform::MessageIcon::Exclamation, programTitle(),
                   QStringLiteral("Erro na realização do registro de log (Reboot) "));
  }
  return false;
}

QString logsFolderProblem(const QString& programFolder) {
  const QString logs = QDir(programFolder).filePath(QStringLiteral("logs"));
  if (!QDir().mkpath(logs)) return QStringLiteral("the logs folder %1 cannot be created").arg(logs);
  QTemporaryFile probe(QDir(logs).filePath(QStringLiteral("probe-XXXXXX")));
  if (!probe.open()) return QStringLiteral("the logs folder %1 cannot be written: %2").arg(logs, probe.errorString());
  return {};
}

}  // namespace service
