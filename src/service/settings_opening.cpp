/*
 * Pauses the service around the modal settings form, recording both timers' states first so that
 * resume restarts only what was running, or the memory timer when memoryRestartOn asks.
 */
#include "service/settings_opening.h"

namespace service {

void openSettings(SettingsOpeningHooks& hooks, bool withPassword, bool memoryRestartOn) {
  const bool checkWasOn = hooks.checkTimer.isActive();
  const bool memoryWasOn = hooks.memoryTimer.isActive();
  hooks.state.servicePaused = true;
  hooks.checkTimer.setActive(false);
  hooks.memoryTimer.setActive(false);

  auto resume = [&](bool memoryOn) {
    hooks.state.servicePaused = false;
    if (hooks.setupTray) hooks.setupTray();
    if (checkWasOn) hooks.checkTimer.setActive(true);
    if (memoryOn) hooks.memoryTimer.setActive(true);
  };

  // An unset askPassword counts as a refusal, and memoryRestartOn is then ignored.
  if (withPassword && !(hooks.askPassword && hooks.askPassword())) {
    resume(memoryWasOn);
    return;
  }
  if (hooks.removeTray) hooks.removeTray();
  if (hooks.showSettingsForm) hooks.showSettingsForm();
  resume(memoryWasOn || memoryRestartOn);
}

}  // namespace service
