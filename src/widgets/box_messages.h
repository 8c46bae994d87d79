#pragma once
#include "platform/messages.h"

namespace widgets {

// The real message box behind the Messages seam; it returns once the user has
// closed it.
class BoxMessages final : public platform::Messages {
 public:
  void show(platform::MessageIcon icon, const QString& title, const QString& text) override;
};

// The messages of the programs: a box on a screen; without one (offscreen
// platform) the text goes to the error stream instead of waiting for a click
// nobody can give.
class ScreenMessages final : public platform::Messages {
 public:
  void show(platform::MessageIcon icon, const QString& title, const QString& text) override;
};

}  // namespace widgets
