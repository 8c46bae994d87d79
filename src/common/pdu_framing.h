#pragma once
// Following the PDUs of a DICOM byte stream as it is read, to know whether one
// is under way and since when. Header-only and without Qt: the print server and
// the network tool, which links nothing of this room, cut slow PDUs with it.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace common {

// A PDU is a type byte, a reserved byte and the body's length in four, then the body.
class PduFraming {
 public:
  // Takes the bytes as they were read; `now` gives the clock reading kept when
  // a PDU's first byte arrives. True when a PDU ended among them.
  template <class Clock>
  bool follow(const unsigned char* p, std::size_t n, Clock now) {
    bool ended = false;
    while (n > 0) {
      if (headerGot_ < 6) {
        if (headerGot_ == 0) pduStart_ = now();
        header_[headerGot_++] = *p++;
        --n;
        if (headerGot_ == 6) {
          bodyLeft_ = (std::uint32_t(header_[2]) << 24) | (std::uint32_t(header_[3]) << 16) |
                      (std::uint32_t(header_[4]) << 8) | std::uint32_t(header_[5]);
          if (bodyLeft_ == 0) ended = endPdu();
        }
        continue;
      }
      const std::size_t take = std::size_t(std::min<std::uint64_t>(n, bodyLeft_));
      p += take;
      n -= take;
      bodyLeft_ -= take;
      if (bodyLeft_ == 0) ended = endPdu();
    }
    return ended;
  }

  // The clock reading at the first byte of the PDU under way; 0 between PDUs.
  std::int64_t pduStart() const { return pduStart_; }

 private:
  bool endPdu() {
    headerGot_ = 0;
    pduStart_ = 0;
    return true;
  }

  unsigned char header_[6] = {};
  int headerGot_ = 0;
  std::uint64_t bodyLeft_ = 0;
  std::int64_t pduStart_ = 0;
};

}  // namespace common
