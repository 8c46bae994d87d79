#include "service/settings_lines.h"

namespace service {

QStringList designedSettingsLines() {
  QStringList lines;
  for (const SettingsLine& l : settingsLineTable()) lines << QString::fromUtf8(l.designed);
  return lines;
}

void setSettingsLine(QStringList& lines, int n, const QString& value) {
  while (lines.size() < n) lines << QString();
  lines[n - 1] = value;
}

QString settingsLineOf(const QStringList& lines, int n) { return lines.value(n - 1); }

}  // namespace service
