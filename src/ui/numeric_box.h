#pragma once
class QEvent;
class QLineEdit;

namespace ui {

// A key press on a numeric text box, through the shared key filter: true when
// the event is taken (the key dropped, or replaced by the filter's result),
// false when the box is to handle it. Keys that type nothing (caret movement)
// and the editing shortcuts always reach the box, a paste going in through the
// filter as if typed; minusPasses lets "-" through without the filter.
bool filterNumericKeyPress(QLineEdit* box, QEvent* event, int maxIntegerDigits, int maxDecimals,
                           bool minusPasses = false);

}  // namespace ui
