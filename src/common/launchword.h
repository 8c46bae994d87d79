#pragma once
#include <QString>

namespace common {

// The command-line word with which the print service and the reboot helper start
// each other (automatic start). Defined once, here, for both programs.
inline QString launchWord() { return QStringLiteral("LMV7A2K"); }

}  // namespace common
