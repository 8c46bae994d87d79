/*
 * Checks the filter behind number boxes through a table: each row gives the text, the key, the
 * caret and the two digit limits, and names the key code that must come back. The result is the
 * same key, a changed one (a point turns into a comma) or 0 for a dropped key.
 */
#include <gtest/gtest.h>

#include "service/numeric_key.h"

using service::FilterNumericKey;

namespace {

constexpr int kBackspace = 8;

// The text and caret are those before the key takes effect, the caret counting the characters to
// its left. In "12345,6" caret 6 is just behind the comma: backspace would join 5 + 1 digits, more
// than the 5 allowed, and is dropped. With "1234", a comma at caret 2 leaves two decimals and
// passes, at caret 1 it would leave three.
struct KeyCase {
  const char* name;
  const char* text;
  int key;
  int caret;
  int maxInteger;
  int maxDecimals;
  int expected;  // 0: dropped
};

TEST(FilterNumericKey, LetsThroughOnlyKeysThatKeepAValidNumber) {
  const KeyCase cases[] = {
      // Port box: five digits, no decimals.
      {"a sixth digit is dropped", "12345", '6', 5, 5, 0, 0},
      {"a fifth digit passes", "1234", '5', 4, 5, 0, '5'},
      {"backspace works on a full box", "12345", kBackspace, 5, 5, 0, kBackspace},
      {"no decimals: the comma is dropped", "12", ',', 2, 5, 0, 0},
      {"no decimals: the point is dropped", "12", '.', 2, 5, 0, 0},
      {"letters are dropped", "12", 'a', 2, 5, 0, 0},
      {"the minus sign is dropped", "12", '-', 0, 5, 0, 0},
      {"Enter is dropped", "12", 13, 2, 5, 0, 0},
      {"Tab is dropped", "12", 9, 2, 5, 0, 0},
      {"a longer text than the maximum still takes digits", "1234567", '8', 7, 5, 0, '8'},
      {"an empty box takes a digit", "", '0', 0, 5, 0, '0'},
      // Five integer digits and two decimals.
      {"decimal part full, caret at the end", "123,45", '6', 6, 5, 2, 0},
      {"integer part not full, caret before the comma", "123,45", '6', 1, 5, 2, '6'},
      {"integer part full, caret before the comma", "12345,6", '7', 2, 5, 2, 0},
      {"decimal part not full, caret after the comma", "12345,6", '7', 7, 5, 2, '7'},
      {"backspace after the comma: 3 + 2 digits fit", "123,45", kBackspace, 4, 5, 2, kBackspace},
      {"backspace after the comma: 5 + 1 digits do not fit", "12345,6", kBackspace, 6, 5, 2, 0},
      {"backspace elsewhere always passes", "12345,6", kBackspace, 3, 5, 2, kBackspace},
      {"a point becomes a comma", "123", '.', 3, 5, 2, ','},
      {"a comma passes where at most two digits follow", "1234", ',', 2, 5, 2, ','},
      {"a comma is dropped where three digits would follow", "1234", ',', 1, 5, 2, 0},
      {"a second comma is dropped", "1,2", ',', 3, 5, 2, 0},
      {"a point after a comma is dropped", "1,2", '.', 3, 5, 2, 0},
  };
  for (const KeyCase& c : cases) {
    // Names the failing row, as all rows share one check.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FilterNumericKey(QString::fromLatin1(c.text), c.key, c.caret, c.maxInteger, c.maxDecimals),
              c.expected);
  }
}

}  // namespace
