#pragma once
#include <QPaintDevice>
#include <QRect>
#include <cmath>

namespace helpers::ui {

// The helpers' windows are laid out in twips (1440 to the inch).
inline int twipsX(const QPaintDevice& d, int twips) {
  return static_cast<int>(std::lround(twips * d.logicalDpiX() / 1440.0));
}
inline int twipsY(const QPaintDevice& d, int twips) {
  return static_cast<int>(std::lround(twips * d.logicalDpiY() / 1440.0));
}
inline QRect twipsRect(const QPaintDevice& d, int x, int y, int w, int h) {
  return {twipsX(d, x), twipsY(d, y), twipsX(d, w), twipsY(d, h)};
}

}  // namespace helpers::ui
