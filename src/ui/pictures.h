#pragma once
#include <QColor>
#include <QPixmap>

namespace ui {

// The small indicator pictures and the program icon, drawn here (no artwork files).
QPixmap indicatorPixmap(const QColor& colour, int size = 16);
QPixmap programIconPixmap(int size = 32);

// The original's colour values are 0xBBGGRR.
QColor fromBgr(int value);

}  // namespace ui
