#pragma once
#include <QString>
#include <memory>

#include "ui/frm_demo.h"

namespace ui {

// The splash's hand-over: the main window is made, loaded and shown. Nullptr,
// with `failure` set, when its load step fails.
std::unique_ptr<FrmDemo> openMainWindow(StartEnv& env, QString* failure, FrmDemoOptions options = {});

// The start routine of the print service: ends silently when another instance
// of the same program folder runs, else shows the splash, which hands over to
// the main window. Returns the process exit code.
int runLumivar(int argc, char** argv);

}  // namespace ui
