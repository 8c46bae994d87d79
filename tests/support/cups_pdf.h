#pragma once
// Where the machine's cups-pdf queue puts its files, and waiting for them.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QThread>

namespace testprint {

// The folders cups-pdf writes to: its "Out" folder for this user (its
// configuration, ${HOME} replaced) and its folder for jobs of unknown users.
inline QList<QDir> cupsPdfFolders() {
  QString out = QStringLiteral("${HOME}/PDF");
  QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
  if (conf.open(QIODevice::ReadOnly)) {
    for (const QByteArray& raw : conf.readAll().split('\n')) {
      const QString line = QString::fromLatin1(raw).trimmed();
      if (line.startsWith(QStringLiteral("Out "))) out = line.mid(4).trimmed();
    }
  }
  out.replace(QStringLiteral("${HOME}"), QDir::homePath());
  return {QDir(out), QDir(QStringLiteral("/var/spool/cups-pdf/ANONYMOUS"))};
}

// The complete files cups-pdf wrote for jobs titled `title` (its file names
// begin with the title), once there are `count` of them or the deadline passed.
inline QStringList waitForCupsPdf(const QString& title, int count, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  QStringList found;
  for (;;) {
    found.clear();
    for (const QDir& out : cupsPdfFolders()) {
      for (const QString& name : out.entryList({title + QStringLiteral("*.pdf")}, QDir::Files)) {
        // cups-pdf writes the file in place; a complete one ends with the trailer.
        QFile f(out.filePath(name));
        if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed().endsWith("%%EOF")) found << f.fileName();
      }
    }
    if (found.size() >= count || deadline.hasExpired()) return found;
    QThread::msleep(100);
  }
}

}  // namespace testprint
