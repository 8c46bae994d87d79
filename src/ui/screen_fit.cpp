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

void keepTitleInSight(QWidget* window) {
  QFont bold = window->font();
  bold.setBold(true);
  const int title = QFontMetrics(bold).horizontalAdvance(window->windowTitle());
  window->setMinimumWidth(qMax(window->minimumSizeHint().width(), title + kTitleBarRoom));
}

}  // namespace ui
