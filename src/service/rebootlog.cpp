#include "service/rebootlog.h"

#include <QDir>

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

}  // namespace service
