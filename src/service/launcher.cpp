#include "service/launcher.h"

#include <QFileInfo>
#include <QUrl>

#include "platform/system.h"

namespace service {

namespace {

// The name comes from the settings file: only a plain file name of the program
// folder is started, never a path that leads elsewhere. Empty when there is none.
QString neighbourProgram(const QString& folder, const QString& name) {
  if (name.contains(u'/') || name.contains(u'\\')) return QString();
  return platform::resolveProgram(folder, name);
}

}  // namespace

bool SystemLauncher::startNeighbour(const QString& name, const QStringList& args) {
  const QString program = neighbourProgram(folder_, name);
  if (program.isEmpty()) return false;
  return platform::startDetached(program, args, folder_) >= 0;
}

bool SystemLauncher::hasNeighbour(const QString& name) const { return !neighbourProgram(folder_, name).isEmpty(); }

bool SystemLauncher::openInDesktop(const QString& path) {
  // Handed over as a file URL, so a path can never read as an option.
  const QString url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
  return platform::startDetached(QStringLiteral("xdg-open"), {url}) >= 0;
}

}  // namespace service
