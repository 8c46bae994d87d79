#pragma once
// What the printing routine needs around it in a test: settings, check boxes,
// log box, a standing clock at 17/07/2019 14:02:31, formats, counters and the
// print table, all owned here.
#include <QDateTime>
#include <QString>

#include "platform/clock.h"
#include "platform/locale_formats.h"
#include "platform/messages.h"
#include "service/film_printer.h"
#include "service/launcher.h"
#include "service/logbox.h"
#include "service/service_env.h"

namespace testprint {

struct ServiceRig {
  explicit ServiceRig(QString programFolder) : env{settings, options, logBox, clock, formats, messages, launcher,
                                                    std::move(programFolder)} {}
  service::Settings settings;
  service::DiagnosticOptions options;
  service::TextLogBox logBox;
  platform::ManualClock clock{QDateTime(QDate(2019, 7, 17), QTime(14, 2, 31))};
  platform::FixedLocaleFormats formats;
  platform::RecordingMessages messages;
  service::RecordingLauncher launcher;
  service::ServiceEnv env;
  service::PrintCounters counters;
  service::PrintLookupTable lut = service::standardPrintLookupTable();
};

}  // namespace testprint
