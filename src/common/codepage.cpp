/*
 * Converts between Windows-1252 bytes and QString, with one table for 0x80 to 0x9F; for other
 * bytes, byte and code point are equal. Bytes that go through fromCp1252 and then toCp1252 come
 * back unchanged. outsideCp1252 runs the pair the other way round to find what is lost.
 */
#include "common/codepage.h"

#include <QList>

namespace common {
namespace {
// 0x80..0x9F of Windows-1252; 0 marks the five unassigned bytes (kept as C1 controls).
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

QString fromCp1252(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 && b < 0xA0 && kHigh[b - 0x80] != 0)
      out.append(QChar(kHigh[b - 0x80]));
    else
      out.append(QChar(b));
  }
  return out;
}

QByteArray toCp1252(const QString& text) {
  QByteArray out;
  out.reserve(text.size());
  for (QChar ch : text) {
    const char16_t u = ch.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      out.append(static_cast<char>(u));
      continue;
    }
    char mapped = '?';
    for (int i = 0; i < 32; ++i) {
      if (kHigh[i] == u && u != 0) {
        mapped = static_cast<char>(0x80 + i);
        break;
      }
    }
    if (u >= 0x80 && u < 0xA0) mapped = static_cast<char>(u);  // round-trip C1 bytes
    out.append(mapped);
  }
  return out;
}

QString outsideCp1252(const QString& text) {
  QString out;
  // Goes by code point, which keeps a surrogate pair whole. U+0080 is reported too: it is written
  // as byte 0x80, which reads back as U+20AC.
  for (const char32_t cp : text.toUcs4()) {
    const QString one = QString::fromUcs4(&cp, 1);
    if (fromCp1252(toCp1252(one)) != one && !out.contains(one)) out += one;
  }
  return out;
}

}  // namespace common
