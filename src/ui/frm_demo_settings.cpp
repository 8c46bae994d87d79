// The main window's two commands that open the settings form.
#include <QLabel>
#include <cstdio>
#include <cstdlib>

#include "platform/printing/qt_print_target.h"
#include "platform/system.h"
#include "service/settings_opening.h"
#include "ui/frm_config.h"
#include "ui/frm_demo.h"
#include "ui/frm_senha1.h"

namespace ui {

void FrmDemo::openSettings() {
  service::QtTimerSwitch memoryTimer(*timermem_);
  service::SettingsOpeningHooks hooks{*timer1Switch_, memoryTimer, core_->state, {}, {}, {}, {}};
  hooks.askPassword = [this] { return opts_.askPassword ? opts_.askPassword() : FrmSenha1::askPassword(this, env_.folder); };
  hooks.removeTray = [this] { tray_.reset(); };
  hooks.setupTray = [this] { setupTray(); };
  hooks.showSettingsForm = [this] {
    if (opts_.showSettingsForm)
      opts_.showSettingsForm();
    else
      showSettingsForm();
  };
  // Every road into the form asks for the password when line 9 says so.
  service::openSettings(hooks, core_->settings.settingsPassword, core_->settings.memoryWatchdog);
}

void FrmDemo::showSettingsForm() {
  service::SystemLauncher ownLauncher(env_.folder);
  service::ProgramLauncher& launcher = opts_.launcher ? *opts_.launcher : ownLauncher;
  const service::PrintTarget* printer = opts_.printer ? opts_.printer : ownPrinter_.get();
  service::ConfigFormEnv env{env_.folder, platform::executableName(),
                             env_.clock, env_.formats, env_.messages, launcher};
  // The same list the service chooses its printer from.
  if (printer) env.printers = printer->printerNames();
  env.loginName = [] { return platform::effectiveUserName(); };
  env.endProgram = opts_.endProgram ? opts_.endProgram : [] {
    // At once, without the closing steps of the windows: Mirrowen starts the program again.
    std::fflush(nullptr);
    std::_Exit(0);
  };
  FrmConfigHooks formHooks;
  formHooks.mainWidthLevel = [this] {
    return std::pair<QString, QString>{findChild<QLabel*>(QStringLiteral("LB_WID"))->text(),
                                       findChild<QLabel*>(QStringLiteral("LB_LEV"))->text()};
  };
  FrmConfig form(std::move(env), handoff_, std::move(formHooks), this);
  form.exec();
}

}  // namespace ui
