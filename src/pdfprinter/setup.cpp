#include "pdfprinter/setup.h"

#include "common/linefile.h"
#include "pdfprinter/names.h"

namespace pdfprinter {

void runSetup(Spooler& spooler, const QString& programFolder, platform::Messages& messages) {
  const QString log = programFolder + u'/' + names::stepLog;
  // A log that cannot be written loses its lines; the installation goes on.
  auto step = [&log](const char* label, int result) {
    common::appendLine(log, QString::fromLatin1(label) + QString::number(result));
  };
  common::appendLine(log, QStringLiteral("CommandLine: ") + programFolder);

  step("DriverFile: ", spooler.copyToDriverDirectory(QStringLiteral("pscript5.dll"), true));
  step("ConfigFile: ", spooler.copyToDriverDirectory(QStringLiteral("ps5ui.dll"), true));
  step("HelpFile: ", spooler.copyToDriverDirectory(QStringLiteral("pscript5.hlp"), true));
  step("DataFile: ", spooler.copyToDriverDirectory(names::ppd, false));
  step("NTFFILE: ", spooler.copyToDriverDirectory(QStringLiteral("pscript.ntf"), true));
  step("CopyMonitor32Dir: ", spooler.copyMonitorToSystem(names::monitorFile));
  step("InstallMonitor: ", spooler.installMonitor(names::monitor, names::monitorFile));
  step("InstallDriver: ", spooler.installDriver(names::driver, QStringLiteral("pscript5.dll"), names::ppd,
                                                QStringLiteral("ps5ui.dll"), 2));
  step("InstallPort: ", spooler.installPort(names::monitor));

  const int printer = spooler.installPrinter(names::printer, names::port, names::driver);
  if (printer != 1) {
    messages.show(platform::MessageIcon::None, QStringLiteral("Print driver installer"),
                  QStringLiteral("Unable to install printer %1 - %2 - %3 : (%4),")
                      .arg(names::printer, names::port, names::driver)
                      .arg(printer));
  }
  step("InstallPrinter: ", printer);
}

void runRemove(Spooler& spooler) {
  if (spooler.openPrinter(names::printer)) spooler.deletePrinter(names::printer);
  spooler.deletePort(names::port);
  spooler.deleteDriver(names::driver, true);
  spooler.deleteMonitor(names::monitor);
}

}  // namespace pdfprinter
