/*
 * Turns text into numbers in two steps: numberSpan finds how much of the text is a number, and
 * parseSpan converts just that part. The leading functions accept any rest after the number, the
 * strict ones demand that the span covers the whole trimmed text. Both integer families end in
 * fitInteger, which rounds first and then checks the range.
 */
#include "common/numbers.h"

#include <cmath>
#include <limits>

namespace common {
namespace {
// Length of the longest prefix of s (from pos) that is a decimal number text.
qsizetype numberSpan(const QString& s, qsizetype pos) {
  qsizetype i = pos;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
  qsizetype digits = 0;
  while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) { ++i; ++digits; }
  // A point counts only with a digit on at least one side of it: ".5" is a span of 2, a lone "."
  // is none.
  if (i < s.size() && s[i] == u'.') {
    qsizetype j = i + 1;
    qsizetype frac = 0;
    while (j < s.size() && s[j].unicode() < 128 && s[j].isDigit()) { ++j; ++frac; }
    if (digits + frac > 0) { i = j; digits += frac; }
  }
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E' || s[i] == u'd' || s[i] == u'D')) {
    qsizetype j = i + 1;
    if (j < s.size() && (s[j] == u'+' || s[j] == u'-')) ++j;
    qsizetype exp = 0;
    while (j < s.size() && s[j].unicode() < 128 && s[j].isDigit()) { ++j; ++exp; }
    // An exponent without digits is left out of the span, so "12e" is read as 12.
    if (exp > 0) i = j;
  }
  return i - pos;
}

double parseSpan(const QString& s, qsizetype pos, qsizetype len) {
  QString t = s.mid(pos, len);
  t.replace(u'd', u'e');
  t.replace(u'D', u'e');
  bool ok = false;
  const double v = t.toDouble(&ok);
  return ok ? v : 0.0;
}

template <typename T>
std::optional<T> fitInteger(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  const double r = static_cast<double>(roundHalfEven(v));
  // Compared after rounding: for int16, 32767.5 becomes 32768 and gives nullopt, while -32768.5
  // becomes -32768 and fits.
  if (r < std::numeric_limits<T>::min() || r > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(r);
}

template <typename T>
std::optional<T> strictInt(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  const qsizetype len = numberSpan(t, 0);
  if (len != t.size()) return std::nullopt;
  return fitInteger<T>(parseSpan(t, 0, len));
}
}  // namespace

double leadingNumber(const QString& text) {
  qsizetype pos = 0;
  while (pos < text.size() && (text[pos] == u' ' || text[pos] == u'\t')) ++pos;
  const qsizetype len = numberSpan(text, pos);
  if (len == 0) return 0.0;
  return parseSpan(text, pos, len);
}

bool isFlagOn(const QString& text) { return leadingNumber(text) == 1.0; }

std::int64_t roundHalfEven(double v) {
  if (!std::isfinite(v)) return 0;
  // Casting a double outside the int64 range is undefined, so values beyond 9.2e18, just under
  // 2^63, are clamped before the cast.
  if (v > 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (v < -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::nearbyint(v));  // default rounding mode: to even
}

std::optional<std::int16_t> strictInt16(const QString& text) { return strictInt<std::int16_t>(text); }
std::optional<std::int32_t> strictInt32(const QString& text) { return strictInt<std::int32_t>(text); }

std::optional<std::int16_t> leadingInt16(const QString& text) { return fitInteger<std::int16_t>(leadingNumber(text)); }
std::optional<std::int32_t> leadingInt32(const QString& text) { return fitInteger<std::int32_t>(leadingNumber(text)); }

}  // namespace common
