#include <gtest/gtest.h>

#include <QStringList>

#include "service/settings_opening.h"

namespace {

// The main window's side of opening the settings, recorded in order.
struct OpeningRig {
  service::FlagTimer check{true};
  service::FlagTimer memory{true};
  service::ServiceState state;
  bool passwordAccepts = true;
  QStringList calls;
  service::SettingsOpeningHooks hooks{check, memory, state, {}, {}, {}, {}};

  OpeningRig() {
    hooks.askPassword = [this] {
      calls << QStringLiteral("password");
      return passwordAccepts;
    };
    hooks.removeTray = [this] { calls << QStringLiteral("tray off"); };
    hooks.setupTray = [this] { calls << QStringLiteral("tray on"); };
    hooks.showSettingsForm = [this] {
      // While the form is open the service is paused and both timers are off.
      calls << QStringLiteral("form") + (state.servicePaused && !check.isActive() && !memory.isActive()
                                             ? QStringLiteral(" (paused)")
                                             : QString());
    };
  }
};

TEST(OpeningTheSettings, PausesTheServiceWhileTheFormIsOpen) {
  const struct {
    const char* name;
    bool withPassword;
    bool accepts;
    QStringList calls;
  } cases[] = {
      {"without the password box", false, false, {"tray off", "form (paused)", "tray on"}},
      {"password accepted", true, true, {"password", "tray off", "form (paused)", "tray on"}},
      {"password refused: no form", true, false, {"password", "tray on"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpeningRig rig;
    rig.passwordAccepts = c.accepts;
    service::openSettings(rig.hooks, c.withPassword, false);
    EXPECT_EQ(rig.calls, c.calls);
    EXPECT_FALSE(rig.state.servicePaused);
    EXPECT_TRUE(rig.check.isActive());
    EXPECT_TRUE(rig.memory.isActive());
  }
}

TEST(OpeningTheSettings, TimersComeBackAsTheyWereOrWithTheMemoryRestart) {
  const struct {
    bool checkOn, memoryOn, memoryRestart;
    bool checkAfter, memoryAfter;
  } cases[] = {
      {false, false, false, false, false},
      {true, false, false, true, false},
      {false, false, true, false, true},
  };
  for (const auto& c : cases) {
    OpeningRig rig;
    rig.check.setActive(c.checkOn);
    rig.memory.setActive(c.memoryOn);
    service::openSettings(rig.hooks, false, c.memoryRestart);
    EXPECT_EQ(rig.check.isActive(), c.checkAfter);
    EXPECT_EQ(rig.memory.isActive(), c.memoryAfter);
  }
  // A refused password brings back only what ran.
  OpeningRig rig;
  rig.memory.setActive(false);
  rig.passwordAccepts = false;
  service::openSettings(rig.hooks, true, true);
  EXPECT_FALSE(rig.memory.isActive());
}

}  // namespace
