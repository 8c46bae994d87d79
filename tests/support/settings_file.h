#pragma once
// Settings files for tests, laid out by the service's table of lines.
#include <QStringList>
#include <initializer_list>
#include <utility>

#include "service/settings_lines.h"

namespace L = service::settings_line;
using service::setSettingsLine;
using service::settingsLineOf;

// The file of the settings form as designed, with the given lines (by number) changed.
inline QStringList settingsFile(std::initializer_list<std::pair<int, QString>> changes) {
  QStringList file = service::designedSettingsLines();
  for (const auto& [n, value] : changes) setSettingsLine(file, n, value);
  return file;
}
