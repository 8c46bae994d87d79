#pragma once
#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

namespace platform {

// The user's regional date and time formats, read from the system's locale. The
// short date and long time texts of log lines and file names come from here; the
// start-up checks refuse formats the service cannot work with.
class LocaleFormats {
 public:
  virtual ~LocaleFormats() = default;
  virtual QString shortDateFormat() const = 0;  // e.g. "dd/MM/yyyy"
  virtual QString longTimeFormat() const = 0;   // e.g. "HH:mm:ss"
  // Whether the system reads a date with the month first (M before d).
  bool monthFirst() const;
  QChar dateSeparator() const;
  // Thousands separator of formatted numbers ("284.000.000" in Portuguese).
  virtual QChar groupSeparator() const { return u'.'; }
  QString dateText(const QDate& d) const { return d.toString(shortDateFormat()); }
  QString timeText(const QTime& t) const { return t.toString(longTimeFormat()); }
  // Reads a text back as a date by the system's order of day and month; where that
  // order gives no valid date, day first. Invalid QDate when neither reads.
  QDate readDate(const QString& text) const;
};

// Formats of QLocale::system() (LANG / LC_TIME).
class SystemLocaleFormats final : public LocaleFormats {
 public:
  SystemLocaleFormats();
  QString shortDateFormat() const override { return date_; }
  QString longTimeFormat() const override { return time_; }
  QChar groupSeparator() const override { return group_; }

 private:
  QString date_;
  QString time_;
  QChar group_;
};

class FixedLocaleFormats final : public LocaleFormats {
 public:
  FixedLocaleFormats(QString date = QStringLiteral("dd/MM/yyyy"),
                     QString time = QStringLiteral("HH:mm:ss"))
      : date_(std::move(date)), time_(std::move(time)) {}
  QString shortDateFormat() const override { return date_; }
  QString longTimeFormat() const override { return time_; }

 private:
  QString date_;
  QString time_;
};

}  // namespace platform
