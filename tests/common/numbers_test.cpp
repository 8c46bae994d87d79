#include <gtest/gtest.h>

#include "common/numbers.h"

namespace {

struct LeadingCase {
  const char* text;
  double value;
};

TEST(LeadingNumber, ReadsTheLongestLeadingNumber) {
  const LeadingCase cases[] = {
      {"1", 1},        {" 1", 1},      {"1.0", 1},     {"01", 1},      {"", 0},
      {"S", 0},        {"2", 2},       {"12abc", 12},  {"-3", -3},     {"+4", 4},
      {"1.5e2", 150},  {"1e", 1},      {".5", 0.5},    {"5.", 5},      {"abc12", 0},
      {"\t7", 7},      {"1,5", 1},     {"-", 0},       {"1 2", 1},     {"284000000", 284000000},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(common::leadingNumber(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(LeadingNumber, FlagIsOnOnlyForTheNumberOne) {
  for (const char* on : {"1", " 1", "1.0", "01", "1abc"}) EXPECT_TRUE(common::isFlagOn(QString::fromUtf8(on))) << on;
  for (const char* off : {"0", "", "S", "2", "1.1", "-1"}) EXPECT_FALSE(common::isFlagOn(QString::fromUtf8(off))) << off;
}

TEST(StrictInteger, AcceptsWholeNumberTextsAndRefusesTheRest) {
  EXPECT_EQ(common::strictInt16(QStringLiteral(" 12 ")), 12);
  EXPECT_EQ(common::strictInt16(QStringLiteral("2.5")), 2);  // half to even
  EXPECT_EQ(common::strictInt16(QStringLiteral("3.5")), 4);
  EXPECT_EQ(common::strictInt16(QStringLiteral("-32768")), -32768);
  EXPECT_FALSE(common::strictInt16(QStringLiteral("32768")));
  EXPECT_FALSE(common::strictInt16(QStringLiteral("")));
  EXPECT_FALSE(common::strictInt16(QStringLiteral("12abc")));
  EXPECT_FALSE(common::strictInt32(QStringLiteral("word")));
  EXPECT_EQ(common::strictInt32(QStringLiteral("104")), 104);
  EXPECT_FALSE(common::strictInt32(QStringLiteral("2147483648")));
}

}  // namespace
