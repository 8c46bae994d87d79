/*
 * Turns the current log box text into a file below the program folder, cutting the folder and file
 * names out of the environment's date and time texts.
 */
#include "service/log_snapshot.h"

#include <QDir>

#include "common/linefile.h"
#include "platform/system.h"

namespace service {

std::optional<QString> saveLogSnapshot(const ServiceEnv& env, const QString& suffix) {
  const QString text = env.log.text();
  if (text.isEmpty()) return QString();
  // Taken from the date and time texts, whose forms the start-up enforces.
  const QString d = env.dateText();
  const QString t = env.timeText();
  // The cuts go by position, so both texts need two-digit fields: a time of 14:07:09 gives
  // h-14_m-07.
  const QString day = d.left(2) + u'-' + d.mid(3, 2) + u'-' + d.right(4);
  const QString folder = platform::programPath(env.programFolder, QStringLiteral("logs/") + day);
  if (!QDir().mkpath(folder)) return std::nullopt;
  const QString file = QDir(folder).filePath(QStringLiteral("h-") + t.left(2) +
                                             QStringLiteral("_m-") + t.mid(3, 2) + suffix);
  if (!common::writeText(file, text + QStringLiteral("\r\n"))) return std::nullopt;
  return file;
}

}  // namespace service
