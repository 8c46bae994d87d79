#pragma once
#include <QString>

#include "platform/clock.h"
#include "platform/locale_formats.h"
#include "platform/messages.h"

namespace ui {

// What the start routine hands to the splash and the main window: the program
// folder, the clock, the regional formats, the message boxes, the screen's
// twips per pixel and the command line.
struct StartEnv {
  QString folder;
  const platform::Clock& clock;
  const platform::LocaleFormats& formats;
  platform::Messages& messages;
  double twipsPerPixel = 15.0;
  QString commandLine;
};

}  // namespace ui
