#include "service/page_layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace service::layout;

namespace {

struct GridCase {
  const char* name;
  GridInput in;
  int columnWidth;
  int reserved;
  int rowHeight;
};

TEST(PageLayout, GridTable) {
  const GridCase cases[] = {
      // 1x1 on 11000 x 15000 with nothing around the images.
      {"single", {11000, 15000, 1, 1, 15, false, false, false, 0}, 11000, 15, 14985},
      // Three cells and two gaps fill the width: (11000 + 150) / 3 - 150 = 3566.67.
      {"three columns", {11000, 15000, 3, 1, 15, false, false, false, 0}, 3567, 15, 14985},
      // (10150 + 150) / 4 - 150 = 2425 exactly; 10152 gives 2425.5 and 10148 gives 2424.5, both to even.
      {"exact quarter", {10150, 15000, 4, 1, 15, false, false, false, 0}, 2425, 15, 14985},
      {"half to even up", {10152, 15000, 4, 1, 15, false, false, false, 0}, 2426, 15, 14985},
      {"half to even down", {10148, 15000, 4, 1, 15, false, false, false, 0}, 2424, 15, 14985},
      // Footer, header and two letterhead footer lines reserve 280 each.
      {"all bands", {11000, 15000, 4, 5, 1230, true, true, true, 2}, 2638, 1230 + 280 + 280 + 560, 2410},
      // Footer lines count only on letterhead paper.
      {"footer lines without letterhead", {11000, 15000, 1, 2, 15, true, false, false, 3}, 11000, 295, 7278},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Grid g = grid(c.in);
    EXPECT_EQ(g.columnWidth, c.columnWidth);
    EXPECT_EQ(g.reservedHeight, c.reserved);
    EXPECT_EQ(g.rowHeight, c.rowHeight);
  }
}

TEST(PageLayout, CellsAndGapsFillTheWidth) {
  const Grid g = grid({11100, 15000, 3, 2, 15, false, false, false, 0});
  EXPECT_EQ(g.columnWidth, 3600);
  EXPECT_EQ(cellOrigin(g, 1, 3, 0, 0).x + g.columnWidth, 11100);
  EXPECT_EQ(cellOrigin(g, 2, 2, 100, 50).x, 3750 + 100);
  EXPECT_EQ(cellOrigin(g, 2, 2, 100, 50).y, g.rowHeight + 150 + 50);
}

TEST(PageLayout, ZeroColumnsOrRowsIsAnError) {
  EXPECT_THROW(columnWidth(11000, 0), std::domain_error);
  EXPECT_THROW(rowHeight(15000, 15, 0), std::domain_error);
}

TEST(PageLayout, Bands) {
  EXPECT_EQ(bands(std::nullopt, false, 3).headerBand, 15);
  EXPECT_EQ(bands(std::nullopt, false, 3).imageTop, 15);
  EXPECT_EQ(bands(std::nullopt, true, 2).headerBand, 575);
  EXPECT_EQ(bands(std::nullopt, true, 2).imageTop, 575);
  EXPECT_EQ(bands(1200.0, false, 2).headerBand, 1200);
  EXPECT_EQ(bands(1200.0, false, 2).imageTop, 1230);
  EXPECT_EQ(bands(1200.5, true, 1).headerBand, 1480);  // 1480.5 to even
  EXPECT_EQ(bands(1200.5, true, 1).imageTop, 1510);
}

TEST(PageLayout, LogoDivisor) {
  EXPECT_EQ(logoDivisor("Normal"), 1);
  EXPECT_EQ(logoDivisor("Dividir \\2 aumentando a DPI"), 2);
  EXPECT_EQ(logoDivisor("Dividir \\6 aumentando a DPI"), 6);
  EXPECT_EQ(logoDivisor("Dividir \\7 aumentando a DPI"), 1);
  EXPECT_EQ(logoDivisor(""), 1);
}

struct FitCase {
  const char* name;
  int cw, rh;
  double pw, ph;
  bool toWidth;
  double x, y, w, h;
};

TEST(PageLayout, FitTable) {
  const FitCase cases[] = {
      // Wide picture in a tall cell: full width, centred vertically.
      {"wide in tall", 1000, 2000, 200, 100, true, 0, 750, 1000, 500},
      // Tall picture in a wide cell: full height, centred horizontally.
      {"tall in wide", 2000, 1000, 100, 200, false, 750, 0, 500, 1000},
      // Same proportions: the height branch, nothing to centre.
      {"same proportions", 3000, 1500, 200, 100, false, 0, 0, 3000, 1500},
      {"same proportions, thirds", 1000, 3000, 1, 3, false, 0, 0, 1000, 3000},
      // Offsets round half to even: (1001 - 1000) / 2 = 0.5 -> 0, (1003 - 1000) / 2 -> 2.
      {"half offset even", 1001, 1000, 100, 100, false, 0, 0, 1000, 1000},
      {"half offset up", 1003, 1000, 100, 100, false, 2, 0, 1000, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Placement p = fitPicture({0, 0}, c.cw, c.rh, c.pw, c.ph);
    EXPECT_EQ(p.scaledToWidth, c.toWidth);
    EXPECT_DOUBLE_EQ(p.x, c.x);
    EXPECT_DOUBLE_EQ(p.y, c.y);
    EXPECT_NEAR(p.width, c.w, 1e-3);
    EXPECT_NEAR(p.height, c.h, 1e-3);
  }
}

TEST(PageLayout, FitStartsAtTheCell) {
  const Placement p = fitPicture({3717, 150}, 3567, 14985, himetricFromPixels(512), himetricFromPixels(512));
  EXPECT_TRUE(p.scaledToWidth);
  EXPECT_EQ(p.x, 3717);
  EXPECT_EQ(p.y, 150 + (14985 - 3567) / 2);
  EXPECT_NEAR(p.width, 3567, 1e-2);
}

TEST(PageLayout, PixelUnits) {
  EXPECT_EQ(himetricFromPixels(96), 2540);
  EXPECT_EQ(himetricFromPixels(512), 13547);
  EXPECT_EQ(twipsFromPixels(100), 1500);
}

TEST(PageLayout, LogoAndTextPositions) {
  EXPECT_EQ(logoX("Esquerdo", 11000, 3001), 0);
  EXPECT_EQ(logoX("Meio", 11001, 3001), 5500 - 1500);
  EXPECT_EQ(logoX("Direito", 11000, 3001), 7999);
  EXPECT_EQ(logoX("x", 11000, 3001), 0);
  EXPECT_EQ(logoX("", 11000, 3001), 0);

  EXPECT_EQ(textX("Esquerdo", 11000, 11000), 0);
  EXPECT_LT(textX("Esquerdo", 11000, 11000.5), 0);  // wider than the page: refused too
  EXPECT_LT(textX("", 11000, 20000), 0);
  EXPECT_EQ(textX("Meio", 11000, 3001), 5500 - 1500);
  EXPECT_EQ(textX("Meio", 11000, 3000.5), 5500 - 1500);  // 3000.5 rounds to 3000 first
  EXPECT_EQ(textX("Meio", 11000, 3001.5), 5500 - 1501);
  EXPECT_EQ(textX("Direito", 11000, 2999.5), 8000);
  EXPECT_LT(textX("Meio", 11000, 11002), 0);
  EXPECT_LT(textX("Direito", 11000, 11000.5), 0);
  EXPECT_EQ(textX("meio", 11000, 3000), 0);  // the position text is matched exactly
  EXPECT_EQ(footerY(15000), 14770);
}

// With the header on, the header line stands below the top band and above the
// images, on the printable area, and no picture ends below it.
TEST(PageLayout, HeaderBetweenTheTopBandAndTheImages) {
  struct Case {
    const char* name;
    std::optional<double> logo;
    bool letterhead;
    int titleLines;
    bool headerOn;
    bool footerOn;
    int gridTop;
    int headerY;
  };
  const Case cases[] = {
      {"no logo", std::nullopt, false, 0, true, false, 15 + 280, 65},
      {"no logo, footer", std::nullopt, false, 0, true, true, 295, 65},
      {"logo", 1200.0, false, 0, true, false, 1230 + 280, 1280},
      {"logo, footer", 1200.0, false, 0, true, true, 1510, 1280},
      {"letterhead without logo", std::nullopt, true, 2, true, false, 575 + 280, 625},
      {"letterhead and logo", 1200.0, true, 2, true, true, 1760 + 30 + 280, 1840},
      {"header off", 1200.0, false, 0, false, false, 1230, 1000},
      {"header off, no logo", std::nullopt, false, 0, false, true, 15, -215},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bands b = bands(c.logo, c.letterhead, c.titleLines);
    const int top = gridTop(b.imageTop, c.headerOn);
    EXPECT_EQ(top, c.gridTop);
    EXPECT_EQ(headerY(top), c.headerY);
    if (c.headerOn) {
      EXPECT_GE(headerY(top), b.headerBand);   // below the logo band
      EXPECT_EQ(top - headerY(top), 230);        // one line above the images
    }
    // Pictures that fill their cell's height, in rows that round up: the last
    // one still ends on the printable area.
    for (int rows : {1, 3, 7}) {
      const Grid g = grid({11000, 15001, 1, rows, b.headerBand, c.footerOn, c.headerOn, c.letterhead, 0});
      const Placement p = keepInside(fitPicture(cellOrigin(g, rows, 1, 0, 0), g.columnWidth, g.rowHeight, 100, 1000),
                                     top, 15001);
      EXPECT_LE(top + p.y + p.height, 15001 + 1e-9) << rows << " rows";
      EXPECT_GT(p.height, g.rowHeight - 40) << rows << " rows";  // only what passed is taken off
    }
  }
}

TEST(PageLayout, KeepInsideShrinksOnlyWhatPassesTheBottom) {
  const Placement p{100, 9000, 500, 1000, false};
  const Placement same = keepInside(p, 15, 10015);
  EXPECT_EQ(same.height, 1000);
  EXPECT_EQ(same.x, 100);
  const Placement shrunk = keepInside(p, 15, 9915);  // 100 over
  EXPECT_DOUBLE_EQ(shrunk.height, 900);
  EXPECT_DOUBLE_EQ(shrunk.width, 450);
  EXPECT_DOUBLE_EQ(shrunk.x, 125);  // about the centre across
  EXPECT_DOUBLE_EQ(shrunk.y, 9000);
}

}  // namespace
