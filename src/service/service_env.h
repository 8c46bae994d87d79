#pragma once
#include <QString>

#include "platform/clock.h"
#include "platform/locale_formats.h"
#include "platform/messages.h"
#include "service/diagnostics.h"
#include "service/launcher.h"
#include "service/logbox.h"
#include "service/settings.h"

namespace service {

// The collaborators the main window's routines share, all owned by the window.
struct ServiceEnv {
  const Settings& settings;
  const DiagnosticOptions& options;
  LogBox& log;
  const platform::Clock& clock;
  const platform::LocaleFormats& formats;
  platform::Messages& messages;
  ProgramLauncher& launcher;
  QString programFolder;

  QString dateText() const { return formats.dateText(clock.now().date()); }
  QString timeText() const { return formats.timeText(clock.now().time()); }
  // date + "-" + time, the front of every log line.
  QString stamp() const { return dateText() + u'-' + timeText(); }
};

}  // namespace service
