/*
 * Installs a process-wide write fault handler for the lifetime of the object and puts the handler
 * it replaced back at the end.
 */
#include "service/write_faults.h"

#include <QDir>
#include <QObject>
#include <QThread>

namespace service {

WriteFaultReport::WriteFaultReport(QString programFolder, LogBox& log)
    : folder_(QDir::cleanPath(std::move(programFolder))), log_(log), home_(std::make_unique<QObject>()) {
  previous_ = common::setWriteFaultHandler([this](const QString& path, const QString& error) {
    QString file = QDir::cleanPath(path);
    // The slash in the prefix keeps a sibling such as /app2/x whole when the folder is /app;
    // /app/ctrl/x becomes ctrl/x.
    if (file.startsWith(folder_ + u'/')) file = file.mid(folder_.size() + 1);
    const QString line = lineFor(file, error);
    // home_ belongs to the constructing thread. Other threads queue the line to it, and Qt drops
    // calls still queued when home_ is destroyed.
    if (QThread::currentThread() == home_->thread())
      log_.prepend(line);
    else
      QMetaObject::invokeMethod(home_.get(), [this, line] { log_.prepend(line); }, Qt::QueuedConnection);
  });
}

WriteFaultReport::~WriteFaultReport() { common::setWriteFaultHandler(std::move(previous_)); }

QString WriteFaultReport::lineFor(const QString& file, const QString& error) {
  return QStringLiteral("Erro ao gravar o arquivo ") + file + QStringLiteral(" : ") + error;
}

}  // namespace service
