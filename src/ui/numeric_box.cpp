#include "ui/numeric_box.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "service/numeric_key.h"

namespace ui {

namespace {

// A paste goes in as if typed: each character through the filter, at the caret.
void pasteFiltered(QLineEdit* box, int maxIntegerDigits, int maxDecimals, bool minusPasses) {
  QString text = box->text();
  int caret = box->cursorPosition();
  if (box->hasSelectedText()) {
    caret = box->selectionStart();
    text.remove(caret, box->selectedText().size());
  }
  QString typed;
  for (const QChar c : QGuiApplication::clipboard()->text()) {
    const int code = c.unicode();
    const int result = minusPasses && code == '-'
                           ? code
                           : service::FilterNumericKey(text, code, caret, maxIntegerDigits, maxDecimals);
    if (result == 0 || result == 8) continue;
    text.insert(caret++, QChar(result));
    typed += QChar(result);
  }
  box->insert(typed);  // replaces the selection; undone as one step
}

}  // namespace

bool filterNumericKeyPress(QLineEdit* box, QEvent* event, int maxIntegerDigits, int maxDecimals, bool minusPasses) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  // The editing shortcuts are no keys typed: the box runs them; only what a
  // paste would bring in goes through the filter.
  if (key->matches(QKeySequence::Paste)) {
    if (!box->isReadOnly()) pasteFiltered(box, maxIntegerDigits, maxDecimals, minusPasses);
    return true;
  }
  for (const auto shortcut : {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Undo,
                              QKeySequence::Redo})
    if (key->matches(shortcut)) return false;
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
