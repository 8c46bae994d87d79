#pragma once
#include <QSize>

class QWidget;

namespace ui {

// `wanted` cut down to the free area of the widget's screen, less room for the
// window frame the desktop adds; `wanted` itself when there is no screen.
QSize fittedToScreen(const QWidget* window, QSize wanted);

}  // namespace ui
