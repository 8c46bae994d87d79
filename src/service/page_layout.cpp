/*
 * Works out where things stand on a printed page: band heights, a grid of equal cells, a picture's
 * place in its cell, and the x of logo and text. The functions keep no state. The result of grid
 * is what cellOrigin needs, and a cell's corner is what fitPicture starts from.
 */
#include "service/page_layout.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/numbers.h"

namespace service::layout {

namespace {
int whole(double v) { return static_cast<int>(common::roundHalfEven(v)); }

// Integer division of two values each first rounded to a whole number (not the
// exact quotient rounded once, which can come out a pixel apart).
int intDiv(double a, int b) { return static_cast<int>(common::roundHalfEven(a) / b); }
}  // namespace

Bands bands(std::optional<double> logoHeight, bool letterhead, int titleLines) {
  const int title = letterhead ? titleLines * kLineHeight : 0;
  Bands b;
  if (logoHeight) {
    b.headerBand = whole(title + *logoHeight);
    b.imageTop = b.headerBand + kLogoGap;
  } else {
    b.headerBand = b.imageTop = title + kBandWithoutLogo;
  }
  return b;
}

int logoDivisor(const QString& sizeMode) {
  for (int n = 2; n <= 6; ++n)
    if (sizeMode == QStringLiteral("Dividir \\%1 aumentando a DPI").arg(n)) return n;
  return 1;
}

int columnWidth(int width, int columns) {
  // Tested by hand, since the floating-point division below would give infinity instead of an
  // error.
  if (columns == 0) throw std::domain_error("Division by zero");
  // Columns have one gap fewer than their number, so a gap is added before dividing and taken off
  // each share: width 3000 in 2 columns gives 3150 / 2 - 150 = 1425, and 1425 + 150 + 1425 is 3000
  // again.
  return whole(static_cast<double>(width + kCellGap) / columns - kCellGap);
}

int reservedHeight(int headerBand, bool footerOn, bool headerOn, bool letterhead, int footerLines) {
  return headerBand + (footerOn ? kLineHeight : 0) + (headerOn ? kLineHeight : 0) +
         (letterhead ? footerLines * kLineHeight : 0);
}

int rowHeight(int height, int reserved, int rows) {
  if (rows == 0) throw std::domain_error("Division by zero");
  return whole(static_cast<double>(height - reserved + kCellGap) / rows - kCellGap);
}

Grid grid(const GridInput& in) {
  Grid g;
  g.columns = in.columns;
  g.rows = in.rows;
  g.columnWidth = columnWidth(in.width, in.columns);
  g.reservedHeight = reservedHeight(in.headerBand, in.footerOn, in.headerOn, in.letterhead, in.footerLines);
  g.rowHeight = rowHeight(in.height, g.reservedHeight, in.rows);
  return g;
}

Point cellOrigin(const Grid& g, int row, int column, int left, int top) {
  return {(g.columnWidth + kCellGap) * (column - 1) + left, (g.rowHeight + kCellGap) * (row - 1) + top};
}

Placement fitPicture(Point cell, int columnWidth, int rowHeight, double pictureWidth,
                     double pictureHeight) {
  // Both ratios in single precision, so a picture of exactly the cell's
  // proportions compares equal and fills the height.
  const float sx = static_cast<float>(columnWidth / pictureWidth);
  const float sy = static_cast<float>(rowHeight / pictureHeight);
  Placement p;
  p.x = cell.x;
  p.y = cell.y;
  double scale;
  // The smaller ratio wins so the picture fits both ways: 500 by 200 in a cell of 1000 by 800 has
  // ratios 2 and 4, is drawn 1000 by 400 and moves down 200.
  if (sy > sx) {
    scale = sx;
    p.scaledToWidth = true;
    p.y += whole((rowHeight - scale * pictureHeight) / 2);
  } else {
    // Divided again in double precision, so the drawn height is not off by the rounding in sy.
    scale = static_cast<double>(rowHeight) / pictureHeight;
    p.x += whole((columnWidth - scale * pictureWidth) / 2);
  }
  p.width = scale * pictureWidth;
  p.height = scale * pictureHeight;
  return p;
}

int himetricFromPixels(int pixels) {
  // An inch is 2540 HIMETRIC units. Adding 48, half the divisor, rounds to nearest for counts from
  // zero up, and the 64-bit product keeps large counts from overflowing.
  return static_cast<int>((static_cast<long long>(pixels) * 2540 + 48) / 96);
}

int twipsFromPixels(int pixels) { return pixels * 15; }

int logoX(const QString& position, int pageWidth, int logoWidth) {
  const QChar first = position.isEmpty() ? QChar() : position.at(0);
  if (first == u'M') return pageWidth / 2 - logoWidth / 2;
  if (first == u'D') return static_cast<int>(std::floor(static_cast<double>(pageWidth) - logoWidth));
  return 0;
}

Placement keepInside(Placement p, int top, int bottom) {
  const double over = top + p.y + p.height - bottom;
  if (over <= 0 || p.height <= 0) return p;
  // A height of 1000 ending 100 too low gives f = 0.9: a width of 800 becomes 720 and x moves
  // right by 40, while y stays.
  const double f = std::max(0.0, (p.height - over) / p.height);
  p.x += p.width * (1 - f) / 2;
  p.width *= f;
  p.height *= f;
  return p;
}

int textX(const QString& position, int pageWidth, double textWidth) {
  if (textWidth > pageWidth) return -1;
  if (position == QStringLiteral("Meio")) return pageWidth / 2 - intDiv(textWidth, 2);
  if (position == QStringLiteral("Direito")) return static_cast<int>(std::floor(pageWidth - textWidth));
  return 0;
}

}  // namespace service::layout
