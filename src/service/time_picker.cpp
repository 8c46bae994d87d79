/*
 * Moves an hour or minute text one place along a fixed circular list, both through the same
 * helper, which finds the text by exact match.
 */
#include "service/time_picker.h"

#include <QStringList>

namespace service {
namespace {

QString step(const QStringList& list, const QString& text, int direction) {
  const int at = list.indexOf(text);
  if (at < 0) return text;
  const int n = list.size();
  // The second modulo keeps the index from going negative: from "00" with -1, (-1 % 24 + 24) % 24
  // = 23, so "23" follows.
  return list.at(((at + direction) % n + n) % n);
}

const QStringList& hours() {
  static const QStringList list = [] {
    QStringList l;
    for (int h = 0; h < 24; ++h) l << QString::number(h).rightJustified(2, '0');
    return l;
  }();
  return list;
}

}  // namespace

QString stepHour(const QString& hour, int direction) { return step(hours(), hour, direction); }

QString stepMinute(const QString& minute, int direction) {
  static const QStringList minutes{"00", "15", "30", "45"};
  return step(minutes, minute, direction);
}

}  // namespace service
