/*
 * Judges a key against the text as it stood before the key, using the caret to tell which side of
 * the comma the character would land on.
 */
#include "service/numeric_key.h"

namespace service {

int FilterNumericKey(const QString& text, int key, int caret, int maxIntegerDigits, int maxDecimals) {
  constexpr int kBackspace = 8, kComma = 44, kPoint = 46;
  const int length = static_cast<int>(text.size());
  const int comma = static_cast<int>(text.indexOf(u',')) + 1;  // 1-based, 0 when none
  const int integerPart = comma > 0 ? comma - 1 : length;
  const int decimalPart = comma > 0 ? length - comma : 0;

  if (key == kBackspace) {
    // Deleting the comma must not leave more integer digits than allowed.
    if (comma > 0 && caret == comma && integerPart + decimalPart > maxIntegerDigits) return 0;
    return key;
  }
  if (key == kComma || key == kPoint) {
    if (comma > 0) return 0;
    // Digits right of the caret would become the decimals: in "12345" with two allowed, caret 3
    // leaves two and passes, caret 2 leaves three and is dropped.
    return maxDecimals >= 1 && length - caret <= maxDecimals ? kComma : 0;
  }
  if (key >= '0' && key <= '9') {
    if (comma == 0) return integerPart == maxIntegerDigits ? 0 : key;
    if (caret < comma && integerPart == maxIntegerDigits) return 0;
    if (caret >= comma && decimalPart == maxDecimals) return 0;
    return key;
  }
  return 0;
}

}  // namespace service
