#pragma once
#include <QWidget>
#include <vector>

namespace ui {

// `SetFormOpacity`: the window's alpha 0..255 as its opacity; the last alpha is
// kept in the property "formAlpha".
void setFormOpacity(QWidget* w, int alpha);

// Runs a fade to its end without handling events in between, repainting at every step.
void runFade(QWidget* w, const std::vector<int>& steps);

}  // namespace ui
