#include "platform/locale_formats.h"

#include <QRegularExpression>

namespace platform {

bool LocaleFormats::monthFirst() const {
  const QString f = shortDateFormat();
  const qsizetype m = f.indexOf(u'M');
  const qsizetype d = f.indexOf(u'd');
  return m >= 0 && d >= 0 && m < d;
}

QChar LocaleFormats::dateSeparator() const {
  for (QChar c : shortDateFormat())
    if (!c.isLetter()) return c;
  return u'/';
}

QDate LocaleFormats::readDate(const QString& text) const {
  // The three numbers of the text in order, whatever separates them.
  static const QRegularExpression nums(QStringLiteral("(\\d+)\\D+(\\d+)\\D+(\\d+)"));
  const auto m = nums.match(text.trimmed());
  if (!m.hasMatch()) return {};
  const int a = m.captured(1).toInt();
  const int b = m.captured(2).toInt();
  const int c = m.captured(3).toInt();
  const QString f = shortDateFormat();
  const bool yearFirst = f.indexOf(u'y') >= 0 && f.indexOf(u'y') < f.indexOf(u'd');
  if (yearFirst) return QDate(a, b, c);
  if (monthFirst()) {
    QDate d(c, a, b);
    if (d.isValid()) return d;
  }
  return QDate(c, b, a);
}

SystemLocaleFormats::SystemLocaleFormats() {
  const QLocale loc = QLocale::system();
  date_ = loc.dateFormat(QLocale::ShortFormat);
  time_ = loc.timeFormat(QLocale::LongFormat);
  group_ = loc.groupSeparator().isEmpty() ? QChar(u'.') : loc.groupSeparator().at(0);
  // Qt's long time format carries the zone ("HH:mm:ss t"); log lines and file
  // names carry the time without it.
  static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
  time_.remove(zone);
  time_ = time_.trimmed();
}

}  // namespace platform
