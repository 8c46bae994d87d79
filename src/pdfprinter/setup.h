#pragma once
#include "platform/messages.h"
#include "pdfprinter/spooler.h"

#include <QString>

namespace pdfprinter {

// Installs the printer "Lantova" from the installation set of `programFolder`,
// appending each step's result to LantovaSetupInfo.txt there. Every step runs
// whatever the ones before gave; only a failed printer step is shown.
void runSetup(Spooler& spooler, const QString& programFolder, platform::Messages& messages);

// Removes the printer, its port, the driver with its files and the monitor,
// ignoring every failure.
void runRemove(Spooler& spooler);

}  // namespace pdfprinter
