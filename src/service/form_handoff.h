#pragma once
#include <QString>

namespace service {

// The texts the settings form and its small pickers hand to each other. One per
// program, owned by the application and passed by reference.
struct FormHandoff {
  QString SelectedFolder;  // folder chooser: in = current folder, out = chosen one
  QString PickedHour;      // time picker: in = hour shown, out = hour picked ("" on cancel)
  QString PickedMinute;    // time picker: in = minute shown, out = minute picked
};

}  // namespace service
