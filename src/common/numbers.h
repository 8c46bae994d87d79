#pragma once
#include <QString>
#include <cstdint>
#include <optional>

namespace common {

// The leading-number rule of the positional files: blanks before the number are
// skipped, then the longest leading part that reads as a decimal number (sign,
// digits, one point, exponent) is its value; an empty text or a word is 0.
// " 1" -> 1, "1.0" -> 1, "01" -> 1, "12abc" -> 12, "S" -> 0.
double leadingNumber(const QString& text);

// A flag line is on when its leading number equals 1.
bool isFlagOn(const QString& text);

// Strict conversion to an integer: the trimmed text must be a whole number text
// (a decimal part is rounded half to even); nullopt for an empty text, a word or
// a value out of range, so the caller keeps its previous value.
std::optional<std::int16_t> strictInt16(const QString& text);
std::optional<std::int32_t> strictInt32(const QString& text);

// A "number" line kept as an integer: the leading number, rounded half to even;
// nullopt when it does not fit, so the caller keeps its previous value.
std::optional<std::int16_t> leadingInt16(const QString& text);
std::optional<std::int32_t> leadingInt32(const QString& text);

// Rounds half to even (2.5 gives 2, 3.5 gives 4), not half away from zero.
std::int64_t roundHalfEven(double v);

}  // namespace common
