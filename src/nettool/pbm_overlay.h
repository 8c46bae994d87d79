#pragma once
// Burning an ASCII PBM overlay (P1) into a 16-bit print bitmap.

#include <cstdint>

namespace nettool {

// Sets every marked pixel of the PBM file to `gray`, with the overlay's top left
// corner at column x, row y of the bitmap. Messages go to standard error.
// Returns 1 when the overlay was burnt in, 0 when nothing was changed.
int burnInOverlay(const char* pbmFile, long x, long y, std::uint16_t* bitmap, unsigned long width,
                  unsigned long height, std::uint16_t gray);

}  // namespace nettool
