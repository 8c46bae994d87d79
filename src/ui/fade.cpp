#include "ui/fade.h"

#include "widgets/display.h"

namespace ui {

void setFormOpacity(QWidget* w, int alpha) {
  w->setProperty("formAlpha", alpha);
  // Without a screen there is nothing to fade (and the platform says so at every step).
  if (widgets::onScreen()) w->setWindowOpacity(alpha / 255.0);
}

void runFade(QWidget* w, const std::vector<int>& steps) {
  for (int a : steps) {
    setFormOpacity(w, a);
    w->repaint();
  }
}

}  // namespace ui
