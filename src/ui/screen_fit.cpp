/*
 * Fits windows to the available area of their screen, and leaves size and place alone when there
 * is no screen.
 */
#include "ui/screen_fit.h"

#include <QFontMetrics>
#include <QScreen>
#include <QWidget>

namespace ui {

QSize fittedToScreen(const QWidget* window, QSize wanted) {
  const QScreen* s = window->screen();
  if (!s) return wanted;
  return wanted.boundedTo(s->availableGeometry().size() - QSize(16, 48));
}

void keepOnScreen(QWidget* window) {
  const QScreen* s = window->screen();
  if (!s) return;
  const QRect area = s->availableGeometry();
  const int frameExtra = window->frameGeometry().height() - window->height();
  // setFixedHeight() counts without the frame, so the frame's share comes off.
  if (window->frameGeometry().height() > area.height()) window->setFixedHeight(area.height() - frameExtra);
  const QRect frame = window->frameGeometry();
  int top = frame.top();
  // QRect::bottom() is top + height - 1, hence the + 1. The top is corrected last, so it wins when
  // both edges cannot fit.
  if (frame.bottom() > area.bottom()) top = area.bottom() - frame.height() + 1;
  top = qMax(top, area.top());
  if (top != frame.top()) window->move(frame.left(), top);
}

void keepTitleInSight(QWidget* window) {
  QFont bold = window->font();
  bold.setBold(true);
  const int title = QFontMetrics(bold).horizontalAdvance(window->windowTitle());
  window->setMinimumWidth(qMax(window->minimumSizeHint().width(), title + kTitleBarRoom));
}

}  // namespace ui
