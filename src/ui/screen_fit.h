#pragma once
#include <QSize>

class QWidget;

namespace ui {

// `wanted` cut down to the free area of the widget's screen, less room for the
// window frame the desktop adds; `wanted` itself when there is no screen.
QSize fittedToScreen(const QWidget* window, QSize wanted);

// Moves a window (frame included) up into the available area of its screen when
// it runs off the bottom, and cuts its height down to that area when it is taller.
void keepOnScreen(QWidget* window);

// Room a desktop's title bar takes beside the title: the window's icon and its
// buttons.
constexpr int kTitleBarRoom = 140;
// A small box no narrower than its title (as a title bar writes it, in bold)
// and the title bar's buttons, so the desktop does not cut the title short.
void keepTitleInSight(QWidget* window);

}  // namespace ui
