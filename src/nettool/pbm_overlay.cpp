#include "nettool/pbm_overlay.h"

#include <cctype>
#include <cstdio>

namespace nettool {
namespace {

int nextNonBlank(std::FILE* f) {
  int c = std::fgetc(f);
  while (c != EOF && std::isspace(static_cast<unsigned char>(c))) c = std::fgetc(f);
  return c;
}

// The next decimal number, skipping whatever is not a digit; false at the end.
bool nextNumber(std::FILE* f, unsigned long& value) {
  int c = std::fgetc(f);
  while (c != EOF && !std::isdigit(static_cast<unsigned char>(c))) c = std::fgetc(f);
  if (c == EOF) return false;
  value = 0;
  while (c != EOF && std::isdigit(static_cast<unsigned char>(c))) {
    // Saturate: any non-zero value marks a pixel, its size does not matter.
    if (value < 100000000UL) value = value * 10 + unsigned(c - '0');
    c = std::fgetc(f);
  }
  if (c != EOF) std::ungetc(c, f);
  return true;
}

struct File {
  std::FILE* f;
  ~File() {
    if (f) std::fclose(f);
  }
};

}  // namespace

int burnInOverlay(const char* pbmFile, long x, long y, std::uint16_t* bitmap, unsigned long width,
                  unsigned long height, std::uint16_t gray) {
  if (!pbmFile || !*pbmFile || !bitmap) return 0;
  File file{std::fopen(pbmFile, "rb")};
  if (!file.f) {
    std::fprintf(stderr, "error: can't open overlay PBM file '%s'\n", pbmFile);
    return 0;
  }
  const int p = nextNonBlank(file.f);
  const int one = nextNonBlank(file.f);
  if (p != 'P' || one != '1') {
    std::fprintf(stderr, "error: overlay PBM file '%s' has no magic number P1\n", pbmFile);
    return 0;
  }
  unsigned long w = 0, h = 0;
  const bool sized = nextNumber(file.f, w) && nextNumber(file.f, h);
  // A negative offset or a size past the bitmap would write outside it.
  if (!sized || x < 0 || y < 0 || (unsigned long)x + w > width || (unsigned long)y + h > height) {
    std::fprintf(stderr, "error: invalid position for overlay PBM file '%s'\n", pbmFile);
    return 0;
  }
  for (unsigned long row = 0; row < h; ++row) {
    for (unsigned long col = 0; col < w; ++col) {
      unsigned long v = 0;
      if (!nextNumber(file.f, v)) return 1;  // a short file marks nothing more
      if (v != 0) bitmap[(y + row) * width + x + col] = gray;
    }
  }
  return 1;
}

}  // namespace nettool
