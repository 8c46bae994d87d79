#pragma once

namespace ui {

// The start routine of the print service: ends silently when another instance
// of the same program folder runs, else shows the splash, which hands over to
// the main window. Returns the process exit code.
int runLumivar(int argc, char** argv);

}  // namespace ui
