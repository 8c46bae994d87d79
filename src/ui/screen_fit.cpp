#include "ui/screen_fit.h"

#include <QScreen>
#include <QWidget>

namespace ui {

QSize fittedToScreen(const QWidget* window, QSize wanted) {
  const QScreen* s = window->screen();
  if (!s) return wanted;
  return wanted.boundedTo(s->availableGeometry().size() - QSize(16, 48));
}

}  // namespace ui
