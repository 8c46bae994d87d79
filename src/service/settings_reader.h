#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "service/settings.h"

namespace service {

// What reading the settings file did besides filling Settings: the effects the
// main window applies while it reads (they depend on the order of the lines).
struct SettingsReadEffects {
  bool fileFound = false;
  int lineCount = 0;
  // Line 5 as it stands in the file, when the file has one.
  std::optional<QString> portLine;
  // Last argument of habilitar(): the W/L step buttons shown or hidden.
  std::optional<bool> stepButtonsVisible;
  // Line 7 read: LB_WID and LB_LEV in their active colour (on) or grey (off).
  std::optional<bool> widthLevelActive;
  // Line 8 read and off: chk_timercg is cleared and disabled.
  bool timerGcOff = false;
  // Line 31 read: the watchdog caption, built from the limit and level read before it.
  std::optional<QString> watchdogCaption;
  // Captions and indicators set by single lines; absent ones leave the widget as
  // the form built it.
  std::optional<QString> widthCaption, levelCaption, pathCaption, positionCaption,
      descriptionCaption, logoSizeCaption;
  std::optional<QString> timeCaption[4];
  std::optional<bool> blackIndicator, passwordIndicator, saveIndicator, debugIndicator,
      closeIndicator;
};

// The values the service takes when ctrl/dpconfig.ini is missing: window width
// and level 0 (captions "0"), "RIREVODORIVA", "127.0.0.1", port 104, the flags of
// lines 6 to 10, 12 and 13 off and the image folder "c:\". Nothing else is set.
void applyMissingSettings(Settings& s, SettingsReadEffects& fx);

// Applies lines (already trimmed) by position to s, as the service reads them:
// flags by the leading-number rule, numbers and integers that do not convert
// leave their value unchanged, lines after 56 are ignored.
void applySettingsLines(const QStringList& lines, Settings& s, SettingsReadEffects& fx,
                        QChar groupSeparator);

// Reads ctrl/dpconfig.ini of the folder into s. A missing, unreadable or empty
// file applies applyMissingSettings() and reports fileFound false.
SettingsReadEffects readSettingsFile(const QString& folder, Settings& s, QChar groupSeparator);

// Why the settings give no port to listen on, naming the file and its line 5;
// empty when the port is one (1 to 65535).
QString portSettingProblem(const QString& folder, const Settings& s, const SettingsReadEffects& fx);

// Reads ctrl/dpconfigimp.ini: line 1 replaces the printer AE title of line 19;
// printerName is the AE title in use either way. Returns the text for
// AETPTRINTER(0): the printer, or "Default" when the file is missing.
QString readPrinterFile(const QString& folder, Settings& s);

// Memory figures' "##,###,###,###" format: digits grouped by three, nothing for 0.
QString groupedNumber(std::int64_t value, QChar groupSeparator);

// Header space added by titulo() for page layout.
std::int16_t headerOffsetFor(const Settings& s);

inline constexpr std::int32_t kMinimumMemoryLimit = 20000000;

}  // namespace service
