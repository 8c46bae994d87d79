// PDU framing as reads come: in pieces of any size, several PDUs in one read,
// an empty body; the start time is kept only while a PDU is under way.
#include "common/pdu_framing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A PDU of type 4 with a body of `length` bytes.
std::vector<unsigned char> pdu(unsigned length) {
  std::vector<unsigned char> bytes = {0x04, 0x00, static_cast<unsigned char>(length >> 24),
                                      static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 8),
                                      static_cast<unsigned char>(length)};
  bytes.resize(6 + length, 0xAB);
  return bytes;
}

struct Clock {
  std::int64_t now = 1000;
  std::int64_t operator()() const { return now; }
};

TEST(PduFraming, APduReadInPiecesKeepsTheTimeOfItsFirstByteUntilItsLast) {
  common::PduFraming framing;
  Clock clock;
  const auto bytes = pdu(70000);  // a length that needs more than two bytes
  EXPECT_FALSE(framing.follow(bytes.data(), 3, clock));
  EXPECT_EQ(framing.pduStart(), 1000);
  clock.now = 2000;
  EXPECT_FALSE(framing.follow(bytes.data() + 3, bytes.size() - 4, clock));
  EXPECT_EQ(framing.pduStart(), 1000);
  EXPECT_TRUE(framing.follow(bytes.data() + bytes.size() - 1, 1, clock));
  EXPECT_EQ(framing.pduStart(), 0);
}

TEST(PduFraming, PdusInOneReadAndAnEmptyBody) {
  common::PduFraming framing;
  Clock clock;
  std::vector<unsigned char> bytes = pdu(0);
  const auto second = pdu(5);
  bytes.insert(bytes.end(), second.begin(), second.end());
  bytes.push_back(0x07);  // the first byte of a third
  EXPECT_TRUE(framing.follow(bytes.data(), bytes.size(), clock));
  EXPECT_EQ(framing.pduStart(), 1000);  // the third is under way
  const auto empty = pdu(0);
  common::PduFraming other;
  EXPECT_TRUE(other.follow(empty.data(), empty.size(), clock));
  EXPECT_EQ(other.pduStart(), 0);
}

}  // namespace
