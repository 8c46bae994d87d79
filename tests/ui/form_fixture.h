#pragma once
#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include "common/linefile.h"
#include "platform/clock.h"
#include "platform/locale_formats.h"
#include "platform/messages.h"
#include "support/tempdir.h"
#include "ui/start_env.h"

// A program folder, a clock standing at 07/03/2025 14:05:09, Portuguese formats,
// recorded message boxes and 96 dpi: what a form needs to start in a test.
struct FormFixture {
  TempProgramFolder dir;
  platform::ManualClock clock{QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9))};
  platform::FixedLocaleFormats formats;
  platform::RecordingMessages messages;
  ui::StartEnv env{dir.path(), clock, formats, messages, 15.0, QString()};

  void writeSettings(const QStringList& lines) const {
    common::writeLines(dir.file(QStringLiteral("ctrl/dpconfig.ini")), lines);
  }
};

template <class W = QWidget>
W* child(const QWidget& form, const char* name) {
  return form.findChild<W*>(QString::fromUtf8(name));
}

inline QString caption(const QWidget& form, const char* name) { return child<QLabel>(form, name)->text(); }
// Shown by the form's own choice (the form itself stays hidden in the tray).
inline bool shown(const QWidget& form, const char* name) { return !child(form, name)->isHidden(); }
