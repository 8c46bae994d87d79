#pragma once

namespace widgets {

// Before the application object: without a display to open (no DISPLAY, no
// WAYLAND_DISPLAY, no platform chosen) the programs run on the offscreen
// platform instead of failing to start.
void chooseOffscreenWithoutDisplay();

// Whether a user can see and close a window (false on the offscreen platform).
bool onScreen();

}  // namespace widgets
