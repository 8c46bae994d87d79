#pragma once
#include <QString>

namespace service {

// The main window's log box `Logger`: most writers put their line in front
// (newest first), a few append at the end. The widget build binds it to the text
// box; tests use TextLogBox.
class LogBox {
 public:
  virtual ~LogBox() = default;
  virtual QString text() const = 0;
  virtual void setText(const QString& text) = 0;

  // line + CR LF + previous text.
  void prepend(const QString& line) { setText(line + QStringLiteral("\r\n") + text()); }
  // previous text + line (callers add their own CR LF where the line needs one).
  void append(const QString& line) { setText(text() + line); }
};

class TextLogBox final : public LogBox {
 public:
  QString text() const override { return text_; }
  void setText(const QString& t) override { text_ = t; }

 private:
  QString text_;
};

}  // namespace service
