#pragma once
#include "platform/messages.h"

namespace widgets {

// The real message box behind the Messages seam; it returns once the user has
// closed it.
class BoxMessages final : public platform::Messages {
 public:
  void show(platform::MessageIcon icon, const QString& title, const QString& text) override;
};

}  // namespace widgets
