#pragma once
#include <QString>

#include "platform/clock.h"
#include "platform/locale_formats.h"
#include "platform/messages.h"
#include "service/logbox.h"

namespace service {

// The monthly restart log logs/reboot_YYYY-MM.log: one line per start, stop and
// restart of the service.
class RebootLog {
 public:
  RebootLog(QString folder, const platform::Clock& clock, const platform::LocaleFormats& formats)
      : folder_(std::move(folder)), clock_(clock), formats_(formats) {}

  // File of the month of dateText (dd/MM/yyyy): year from its last four
  // characters, month from the fourth and fifth.
  static QString fileNameFor(const QString& dateText);
  QString currentPath() const;

  // Appends text and CR LF. On failure the line is lost and the error is
  // reported in the log box (reportInBox) or in a message box; returns false.
  bool write(const QString& text, bool reportInBox, LogBox* log, platform::Messages* messages) const;

  // date + "-" + time + text, the form of every line its callers write.
  QString stamped(const QString& text) const;

 private:
  QString folder_;
  const platform::Clock& clock_;
  const platform::LocaleFormats& formats_;
};

// Why the logs folder of the program folder cannot take files (created when
// missing); empty when it can.
QString logsFolderProblem(const QString& programFolder);

}  // namespace service
