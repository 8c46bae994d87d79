#pragma once
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <vector>

#include "platform/clock.h"
#include "platform/locale_formats.h"
#include "platform/messages.h"
#include "service/launcher.h"
#include "service/logbox.h"
#include "service/restarter.h"
#include "service/service_env.h"
#include "support/tempdir.h"

// A program folder, a clock standing at 31/12/2026 10:00:00 and recording
// seams, wired into one ServiceEnv.
struct ServiceFixture {
  TempProgramFolder folder;
  platform::ManualClock clock{QDateTime(QDate(2026, 12, 31), QTime(10, 0, 0))};
  platform::FixedLocaleFormats formats;
  platform::RecordingMessages messages;
  service::RecordingLauncher launcher;
  service::TextLogBox log;
  service::Settings settings;
  service::DiagnosticOptions options;
  service::ServiceEnv env{settings, options, log, clock, formats, messages, launcher, folder.path()};

  void setTime(int h, int m, int s) { clock.set(QDateTime(clock.now().date(), QTime(h, m, s))); }
  void setDay(QDate d, QTime t) { clock.set(QDateTime(d, t)); }

  QByteArray readFile(const QString& rel) const {
    QFile f(folder.file(rel));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  bool exists(const QString& rel) const { return QFile::exists(folder.file(rel)); }
  // A folder where a file is expected makes every write of that file fail.
  void blockFile(const QString& rel) const { QDir(folder.path()).mkpath(rel); }
};

// Records the reasons it is asked to restart with.
class RecordingRoad final : public service::RestartRoad {
 public:
  bool restart(const QString& reason) override {
    reasons.push_back(reason);
    return succeeds;
  }
  bool succeeds = true;
  QStringList reasons;
};
