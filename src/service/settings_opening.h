#pragma once
#include <functional>

#include "service/service_state.h"
#include "service/timer_switch.h"

namespace service {

// What opening the settings reaches in the main window.
struct SettingsOpeningHooks {
  TimerSwitch& checkTimer;   // `Timer1`
  TimerSwitch& memoryTimer;  // `timermem`
  ServiceState& state;
  std::function<bool()> askPassword;  // the password box; true when it accepted
  std::function<void()> removeTray;   // unloads the notification-area form
  std::function<void()> setupTray;
  std::function<void()> showSettingsForm;  // modal; a save ends the program from inside
};

// `Cmd_configuração` and the double-click on `Label6` (withPassword: settings
// line 9, for both): the service pauses, its check and memory timers stop
// while the settings form is open, and all comes back when it closes.
// memoryRestartOn: settings line 31, which keeps `timermem` running afterwards.
void openSettings(SettingsOpeningHooks& hooks, bool withPassword, bool memoryRestartOn);

}  // namespace service
