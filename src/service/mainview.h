#pragma once
#include <QString>
#include <optional>

#include "service/logbox.h"
#include "service/settings.h"
#include "service/settings_reader.h"

namespace service {

// Text colours of the main window, as 0xBBGGRR values (red in the low byte).
inline constexpr int kActiveWidthLevelColour = 12159059;
inline constexpr int kInactiveWidthLevelColour = 8421504;
inline constexpr int kRefusedStatusColour = 255;

// Everything the main window shows after reading the settings; the form binds it.
// An absent value leaves the widget as the form built it.
struct MainWindowView {
  SettingsReadEffects lines;                 // per-line captions and indicators
  std::optional<QString> balanceCaption;     // Label11
  std::optional<bool> scheduleShown[4];      // TEMPO1OK .. TEMPO4OK
  std::optional<QString> windowTitle;
  std::optional<bool> alertVisible;          // pic_alerta
  std::optional<QString> connectionCaption;  // Label10
  QString printerCaption;                    // AETPTRINTER(0)

  std::optional<int> widthLevelColour() const {
    if (!lines.widthLevelActive) return std::nullopt;
    return *lines.widthLevelActive ? kActiveWidthLevelColour : kInactiveWidthLevelColour;
  }
  // Label15 ("Recurso desabilitado...") stands exactly where the step buttons do not.
  std::optional<bool> disabledNoticeVisible() const {
    if (!lines.stepButtonsVisible) return std::nullopt;
    return !*lines.stepButtonsVisible;
  }
};

// The view after readSettingsFile and readPrinterFile.
MainWindowView buildMainWindowView(const Settings& s, const SettingsReadEffects& fx,
                                   const QString& printerCaption);

// AE title, address and port joined by " : " (Label10, the tray menu, the about box).
QString connectionCaption(const Settings& s);

// The settings summary at the head of the log box. Nothing is written when the
// settings file was missing.
void writeSettingsSummary(LogBox& log, const Settings& s, const SettingsReadEffects& fx,
                          const QString& date, const QString& time);

}  // namespace service
