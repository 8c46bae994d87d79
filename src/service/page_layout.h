#pragma once
#include <QString>
#include <optional>

// Page arithmetic of a printed film box, in twips of the printer's scale.
namespace service::layout {

constexpr int kCellGap = 150;          // between cells, logged as the margin
constexpr int kLineHeight = 280;       // header, footer and one letterhead line
constexpr int kTextRise = 230;         // header above the images, footer above the bottom
constexpr int kBackgroundExtra = 300;  // black background beyond the printable width
constexpr int kLogoGap = 30;           // between the logo band and the images
constexpr int kBandWithoutLogo = 15;

// Heights computed once at start-up from the logo.
struct Bands {
  int headerBand = kBandWithoutLogo;
  int imageTop = kBandWithoutLogo;
};
// logoHeight: the logo's height in twips, or nullopt when no logo is printed.
Bands bands(std::optional<double> logoHeight, bool letterhead, int titleLines);

// Logo size compensation: "Dividir \N aumentando a DPI" divides by N (2 to 6);
// every other text keeps the picture's size (divisor 1).
int logoDivisor(const QString& sizeMode);

// Throws std::domain_error for zero columns or rows (a division by zero).
int columnWidth(int width, int columns);
int reservedHeight(int headerBand, bool footerOn, bool headerOn, bool letterhead, int footerLines);
int rowHeight(int height, int reserved, int rows);

struct Grid {
  int columns = 0;
  int rows = 0;
  int columnWidth = 0;
  int reservedHeight = 0;
  int rowHeight = 0;
};
struct GridInput {
  int width = 0;
  int height = 0;
  int columns = 0;
  int rows = 0;
  int headerBand = kBandWithoutLogo;
  bool footerOn = false;
  bool headerOn = false;
  bool letterhead = false;
  int footerLines = 0;
};
Grid grid(const GridInput& in);

// Top left corner of cell (row, column), both counted from 1; the picture is
// drawn `imageTop` lower than this.
struct Point {
  int x = 0;
  int y = 0;
};
Point cellOrigin(const Grid& g, int row, int column, int left, int top);

// A picture fitted into its cell, keeping its aspect ratio, centred across.
struct Placement {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool scaledToWidth = false;  // filled the cell's width, centred vertically
};
// pictureWidth, pictureHeight: the picture's own size (HIMETRIC).
Placement fitPicture(Point cell, int columnWidth, int rowHeight, double pictureWidth,
                     double pictureHeight);

// A picture's size in HIMETRIC for a size in screen pixels (96 per inch).
int himetricFromPixels(int pixels);
// Twips for screen pixels (15 per pixel at 96 per inch).
int twipsFromPixels(int pixels);

// Logo x by the first letter of its position: "E" 0, "M" centred, "D" right.
int logoX(const QString& position, int pageWidth, int logoWidth);
// Header and footer x: "Meio" centred, "Direito" right, anything else 0. Negative
// when the text is wider than the room for it, whatever its alignment.
int textX(const QString& position, int pageWidth, double textWidth);

// Top of the image grid: with the header on, one header line below `imageTop`,
// so the header stands between the top band and the images, on the page. The
// reserved height counts that line already.
inline int gridTop(int imageTop, bool headerOn) { return imageTop + (headerOn ? kLineHeight : 0); }
// Where the header and footer lines stand.
inline int headerY(int gridTop) { return gridTop - kTextRise; }
inline int footerY(int height) { return height - kTextRise; }

// A placement drawn `top` lower, shrunk about its centre across when it would
// end below `bottom`: the logo gap is not part of the reserved height, and
// rounded row heights add up, so the last row can pass the printable area.
Placement keepInside(Placement p, int top, int bottom);

}  // namespace service::layout
