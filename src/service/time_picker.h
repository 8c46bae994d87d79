#pragma once
#include <QString>

namespace service {

// One step along the circular hour list "00".."23" (direction +1 or -1). A text
// that is not exactly one of the list's texts comes back unchanged.
QString stepHour(const QString& hour, int direction);
// The same on the minute list "00", "15", "30", "45".
QString stepMinute(const QString& minute, int direction);

}  // namespace service
