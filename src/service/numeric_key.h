#pragma once
#include <QString>

namespace service {

// Key filter of the numeric text boxes (settings form and new-instance form).
// text: the box's current text; key: the character code typed; caret: the caret
// position in characters from the start (0 = before the first). Returns the
// code to let through (a point becomes a comma) or 0 to drop the key. The
// decimal sign is always the comma. Only the caret counts, a selection is judged
// as if it stayed, and the limits compare for equality, so a text already longer
// than the maximum still takes digits.
int FilterNumericKey(const QString& text, int key, int caret, int maxIntegerDigits, int maxDecimals);

}  // namespace service
