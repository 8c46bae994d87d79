#pragma once
#include <QString>
#include <vector>

namespace platform {

enum class MessageIcon { None, Information, Exclamation, Critical, Question };

// Every message box of the programs goes through one seam: the widget build shows
// a real box, tests record what the box said.
class Messages {
 public:
  virtual ~Messages() = default;
  virtual void show(MessageIcon icon, const QString& title, const QString& text) = 0;
};

struct ShownMessage {
  MessageIcon icon;
  QString title;
  QString text;
};

class RecordingMessages final : public Messages {
 public:
  void show(MessageIcon icon, const QString& title, const QString& text) override {
    shown.push_back({icon, title, text});
  }
  std::vector<ShownMessage> shown;
};

}  // namespace platform
