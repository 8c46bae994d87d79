#pragma once
#include <QColor>
#include <QPixmap>

namespace ui {

// The small indicator pictures and the program icon, drawn here (no artwork files).
QPixmap indicatorPixmap(const QColor& colour, int size = 16);
QPixmap programIconPixmap(int size = 32);

// Colours are kept as 0xBBGGRR (red in the low byte), the order the service's values use.
QColor fromBgr(int value);

}  // namespace ui
