#include "ui/fade.h"

namespace ui {

void setFormOpacity(QWidget* w, int alpha) { w->setWindowOpacity(alpha / 255.0); }

void runFade(QWidget* w, const std::vector<int>& steps) {
  for (int a : steps) {
    setFormOpacity(w, a);
    w->repaint();
  }
}

}  // namespace ui
