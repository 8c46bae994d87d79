#pragma once
#include "platform/messages.h"

namespace ui {

// Message boxes of the programs. Without a screen to click on (offscreen
// platform) the text goes to the error stream instead of waiting for a click
// nobody can give.
class QtMessages final : public platform::Messages {
 public:
  void show(platform::MessageIcon icon, const QString& title, const QString& text) override;
};

}  // namespace ui
