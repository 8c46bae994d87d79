#pragma once
#include <QPlainTextEdit>

#include "service/logbox.h"

namespace ui {

// The log box `Logger`: the text is kept exactly (CR LF included) and shown in
// the text box.
class LoggerBox final : public service::LogBox {
 public:
  explicit LoggerBox(QPlainTextEdit* view) : view_(view) {}
  QString text() const override { return text_; }
  void setText(const QString& t) override {
    text_ = t;
    QString shown = t;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    view_->setPlainText(shown);
  }

 private:
  QPlainTextEdit* view_;
  QString text_;
};

}  // namespace ui
