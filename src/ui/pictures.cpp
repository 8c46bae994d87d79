/*
 * Draws the pictures at run time with QPainter, in whatever size is asked for.
 */
#include "ui/pictures.h"

#include <QPainter>

namespace ui {

QPixmap indicatorPixmap(const QColor& colour, int size) {
  QPixmap p(size, size);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setBrush(colour);
  g.setPen(colour.darker(160));
  // At size 16 this is a 13x13 ellipse from (1, 1), which leaves room for the smoothed outline.
  g.drawEllipse(1, 1, size - 3, size - 3);
  return p;
}

QPixmap programIconPixmap(int size) {
  QPixmap p(size, size);
  p.fill(QColor(20, 40, 80));
  QPainter g(&p);
  g.setPen(Qt::white);
  QFont f = g.font();
  f.setBold(true);
  f.setPixelSize(size * 2 / 3);
  g.setFont(f);
  g.drawText(p.rect(), Qt::AlignCenter, QStringLiteral("L"));
  return p;
}

// 0xFF8000 gives red 0, green 128, blue 255; higher bits are ignored.
QColor fromBgr(int value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

}  // namespace ui
