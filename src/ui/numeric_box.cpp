#include "ui/numeric_box.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "service/numeric_key.h"

namespace ui {

bool filterNumericKeyPress(QLineEdit* box, QEvent* event, int maxIntegerDigits, int maxDecimals, bool minusPasses) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  // Qt spells these as characters, but they type nothing: Tab moves the focus and
  // Delete edits like the caret keys, so the filter never sees them.
  if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Delete) return false;
  int code = 0;
  if (key->key() == Qt::Key_Backspace)
    code = 8;
  else if (!key->text().isEmpty())
    code = key->text().at(0).unicode();
  else
    return false;
  if (minusPasses && code == '-') return false;
  const int result = service::FilterNumericKey(box->text(), code, box->cursorPosition(), maxIntegerDigits, maxDecimals);
  if (result == 0) return true;
  if (result != code) {
    box->insert(QString(QChar(result)));
    return true;
  }
  return false;
}

}  // namespace ui
