#pragma once
// A CUPS queue of the test's own on the machine's cupsd, under a name no other
// test uses, removed when the test ends. It holds the queue lock alone for its
// whole life, so the queue list stands still while the test prints by place.
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "support/cups_queue_lock.h"

namespace testsupport {

class OwnCupsQueue {
 public:
  OwnCupsQueue() : lock_(CupsQueueLock::Changing) {
    name_ = QStringLiteral("lumivar-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QStringList ppds = QDir(QStringLiteral("/usr/share/ppd/cups-pdf")).entryList({QStringLiteral("*.ppd")});
    QStringList args{QStringLiteral("-p"), name_, QStringLiteral("-E"), QStringLiteral("-v"), QStringLiteral("cups-pdf:/")};
    if (!ppds.isEmpty()) args << QStringLiteral("-P") << QStringLiteral("/usr/share/ppd/cups-pdf/") + ppds.first();
    made_ = run(QStringLiteral("lpadmin"), args);
  }
  ~OwnCupsQueue() {
    if (made_) run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name_});
  }
  OwnCupsQueue(const OwnCupsQueue&) = delete;
  OwnCupsQueue& operator=(const OwnCupsQueue&) = delete;

  bool made() const { return made_; }
  QString name() const { return name_; }
  QString error() const { return error_; }
  // `cupsreject`: the queue takes no more jobs.
  bool reject() { return run(QStringLiteral("cupsreject"), {QStringLiteral("-r"), QStringLiteral("test"), name_}); }

 private:
  bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) {
      error_ = program + QStringLiteral(" did not run");
      return false;
    }
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return true;
    error_ = program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError());
    return false;
  }

  CupsQueueLock lock_;
  QString name_;
  QString error_;
  bool made_ = false;
};

}  // namespace testsupport
