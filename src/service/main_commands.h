#pragma once
#include <QString>
#include <cstdint>
#include <functional>

#include "service/restarter.h"
#include "service/service_env.h"
#include "service/warnings.h"

namespace service {

// The commands of the main window that do more than move a widget: closing,
// the log box buttons, help texts, the window level and width steps, fixing
// the position and opening the folders.
class MainCommands {
 public:
  // settings: the same object as env.settings; the level and width steps change
  // its window width and level, which the page printing reads.
  // saveFormPosition: writes the window's current position; false on failure.
  MainCommands(const ServiceEnv& env, Settings& settings, WarningCounter& warnings,
               RestartHooks hooks, std::function<bool()> saveFormPosition)
      : env_(env),
        settings_(settings),
        warnings_(warnings),
        hooks_(std::move(hooks)),
        saveFormPosition_(std::move(saveFormPosition)) {}

  // `btn_fechar`: logs the close, writes ctrl/Termino.log, starts the process
  // closer on the program's own executable and ends the program.
  void close();
  // `Button1`: saves the log box as logs/<day>/h-HH_m-MM_Eventos.log and opens it.
  void saveLogBox();
  // `Button2`: empties the log box and resets the warning counter.
  void clearLogBox();

  // `Button3` / `Button4`: next / previous help text, 1 to 5 round.
  void helpNext();
  void helpPrevious();
  std::int16_t helpPosition() const { return helpPosition_; }
  // Caption of `lb_obs`; empty while it has its design text.
  QString helpText() const { return helpText_; }
  static QString helpTextOf(int position);  // empty for 5: the caption stays

  // `Button7` / `Button8`, `wmais1`.. / `lmais1`..: captions of `LB_WID` / `LB_LEV`.
  void resetWidth() { settings_.windowWidth = 0; }
  void resetLevel() { settings_.windowLevel = 0; }
  void stepWidth(int delta);
  void stepLevel(int delta);
  QString widthCaption() const { return QString::number(settings_.windowWidth); }
  QString levelCaption() const { return QString::number(settings_.windowLevel); }

  // `Button6` and `cmd_gravar`.
  void fixPosition();
  // `Button10`: the program folder; `Button11`: the image folder (settings line 11).
  void openProgramFolder();
  void openImageFolder();

  // `cmd_expandir`: the window height (twips) after the click.
  static int expandedHeightTwips(int currentTwips) { return currentTwips != 1395 ? 1395 : 9390; }

 private:
  void openFolder(const QString& folder);

  const ServiceEnv& env_;
  Settings& settings_;
  WarningCounter& warnings_;
  RestartHooks hooks_;
  std::function<bool()> saveFormPosition_;
  std::int16_t helpPosition_ = 0;
  QString helpText_;
};

}  // namespace service
