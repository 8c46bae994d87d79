#pragma once
#include "widgets/box_messages.h"

namespace ui {

// Message boxes of the print service's forms (the error stream without a screen).
using QtMessages = widgets::ScreenMessages;

}  // namespace ui
