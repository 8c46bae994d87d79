/*
 * Settles Qt's platform through the environment, and later reads the running platform's name to
 * tell whether windows can be seen.
 */
#include "widgets/display.h"

#include <QGuiApplication>
#include <QtGlobal>

namespace widgets {

void chooseOffscreenWithoutDisplay() {
  // A variable that is set but empty counts as missing.
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
      !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
}

bool onScreen() { return QGuiApplication::platformName() != QLatin1String("offscreen"); }

}  // namespace widgets
