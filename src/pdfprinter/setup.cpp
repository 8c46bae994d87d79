/*
 * Runs the installation and removal of the printer as fixed sequences of Spooler calls. Installing
 * writes the result of each step to a log in the program folder, and a failed step does not stop
 * the next. The order matters because later steps look for what earlier ones copied or registered.
 */
#include "pdfprinter/setup.h"

#include "common/codepage.h"
#include "pdfprinter/files.h"
#include "pdfprinter/names.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdfprinter {

namespace {

// The step log lies in the program folder, which may be a user's while root
// runs the installer: a link, a second name of another file or a pipe planted
// there is not written through. A log that cannot be opened loses its lines.
class StepLog {
 public:
  explicit StepLog(const QString& path) {
    // O_NOFOLLOW makes the open fail on a link, O_NONBLOCK keeps it from waiting for a pipe's
    // reader, and O_APPEND keeps the lines of earlier runs.
    fd_ = ::open(QFile::encodeName(path).constData(),
                 O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat st {};
    // The checks use the open descriptor, not the path, so the file examined is the one written
    // to. A link count other than 1 means the file has a second name.
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)) {
      ::close(fd_);
      // From here on line() and the destructor do nothing.
      fd_ = -1;
    }
  }
  ~StepLog() {
    if (fd_ >= 0) ::close(fd_);
  }
  StepLog(const StepLog&) = delete;
  StepLog& operator=(const StepLog&) = delete;
  // Written at once, CR LF ended.
  void line(const QString& text) {
    if (fd_ < 0) return;
    const QByteArray bytes = common::toCp1252(text + QStringLiteral("\r\n"));
    writeAll(fd_, bytes.constData(), static_cast<size_t>(bytes.size()));
  }

 private:
  int fd_ = -1;
};

}  // namespace

void runSetup(Spooler& spooler, const QString& programFolder, platform::Messages& messages) {
  StepLog log(programFolder + u'/' + names::stepLog);
  auto step = [&log](const char* label, int result) { log.line(QString::fromLatin1(label) + QString::number(result)); };
  log.line(QStringLiteral("CommandLine: ") + programFolder);

  step("DriverFile: ", spooler.copyToDriverDirectory(QStringLiteral("pscript5.dll"), true));
  step("ConfigFile: ", spooler.copyToDriverDirectory(QStringLiteral("ps5ui.dll"), true));
  step("HelpFile: ", spooler.copyToDriverDirectory(QStringLiteral("pscript5.hlp"), true));
  // The PPD replaces an existing copy, while the modules around it are requested with
  // keepExisting.
  step("DataFile: ", spooler.copyToDriverDirectory(names::ppd, false));
  step("NTFFILE: ", spooler.copyToDriverDirectory(QStringLiteral("pscript.ntf"), true));
  // The monitor's files must be in place before installMonitor, which checks for them. installPort
  // then needs the monitor's entry, and installPrinter needs those of the port and the driver.
  step("CopyMonitor32Dir: ", spooler.copyMonitorToSystem(names::monitorFile));
  step("InstallMonitor: ", spooler.installMonitor(names::monitor, names::monitorFile));
  step("InstallDriver: ", spooler.installDriver(names::driver, QStringLiteral("pscript5.dll"), names::ppd,
                                                QStringLiteral("ps5ui.dll"), 2));
  step("InstallPort: ", spooler.installPort(names::monitor));

  const int printer = spooler.installPrinter(names::printer, names::port, names::driver);
  // A printer that already exists also lands here, with code 1802, so installing twice shows the
  // message.
  if (printer != 1) {
    messages.show(platform::MessageIcon::None, QStringLiteral("Print driver installer"),
                  QStringLiteral("Unable to install printer %1 - %2 - %3 : (%4),")
                      .arg(names::printer, names::port, names::driver)
                      .arg(printer));
  }
  step("InstallPrinter: ", printer);
}

// Goes from the dependent parts to what they rest on: the driver is refused while a recorded queue
// still uses it, and the monitor while a port is registered.
void runRemove(Spooler& spooler) {
  if (spooler.openPrinter(names::printer)) spooler.deletePrinter(names::printer);
  spooler.deletePort(names::port);
  spooler.deleteDriver(names::driver, true);
  spooler.deleteMonitor(names::monitor);
}

}  // namespace pdfprinter
