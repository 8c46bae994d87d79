#pragma once
#include <QString>

namespace pdfprinter {

// Results of the spooler operations besides 1 (success). The numbers are those
// the print spooler of the first version logged for the same condition, so the
// step logs read alike; a failure inside CUPS logs its IPP status instead.
namespace spooler_error {
constexpr int fileNotFound = 2;
// The step has nothing to do on this system: a Windows driver module, for
// which CUPS's own PostScript filters stand. Never success, never a failure.
constexpr int notOnThisSystem = 50;
constexpr int accessDenied = 5;
constexpr int invalidData = 13;
constexpr int alreadyExists = 183;  // the port
constexpr int driverAlreadyInstalled = 1795;
constexpr int unknownPort = 1796;
constexpr int unknownPrinterDriver = 1797;
constexpr int invalidPrinterName = 1801;
constexpr int printerAlreadyExists = 1802;
constexpr int unknownPrintMonitor = 3000;
constexpr int driverInUse = 3001;
constexpr int monitorAlreadyInstalled = 3006;
constexpr int monitorInUse = 3008;
}  // namespace spooler_error

// The print spooler as the installer and the remover use it. Every operation
// returns 1 on success, else an error code (see spooler_error).
class Spooler {
 public:
  virtual ~Spooler() = default;
  // Copies Drivers/<file> of the installation set into the driver folder;
  // -1 when there is no driver folder, 1 when the file is there as the keep
  // rule says, notOnThisSystem for a file the system has no use for, else why not.
  virtual int copyToDriverDirectory(const QString& file, bool keepExisting) = 0;
  // Copies LantovaMon/<file> of the installation set where the spooler loads
  // monitors from, with what the monitor runs, replacing them; 1 or why not.
  virtual int copyMonitorToSystem(const QString& file) = 0;
  virtual int installMonitor(const QString& name, const QString& file) = 0;
  virtual int installDriver(const QString& name, const QString& driverFile, const QString& dataFile,
                            const QString& configFile, int version) = 0;
  virtual int installPort(const QString& monitor) = 0;
  virtual int installPrinter(const QString& printer, const QString& port, const QString& driver) = 0;
  virtual bool openPrinter(const QString& printer) = 0;
  virtual int deletePrinter(const QString& printer) = 0;
  virtual int deletePort(const QString& port) = 0;
  // Also deletes the driver's files when `deleteUnusedFiles`.
  virtual int deleteDriver(const QString& name, bool deleteUnusedFiles) = 0;
  virtual int deleteMonitor(const QString& name) = 0;
};

// The queues of cupsd, behind a seam so the spooler's own rules are tested
// without a scheduler.
class QueueAdmin {
 public:
  virtual ~QueueAdmin() = default;
  virtual bool exists(const QString& printer) = 0;
  // Adds an enabled queue accepting jobs; 1 or an error code.
  virtual int add(const QString& printer, const QString& deviceUri, const QString& ppdPath) = 0;
  virtual int remove(const QString& printer) = 0;
};

// The machine's cupsd over IPP (the local socket or localhost).
class IppQueueAdmin final : public QueueAdmin {
 public:
  bool exists(const QString& printer) override;
  int add(const QString& printer, const QString& deviceUri, const QString& ppdPath) override;
  int remove(const QString& printer) override;
};

struct SpoolerPaths {
  QString backendDir;    // where CUPS runs backends from (the monitor's place)
  QString driverDir;     // where CUPS finds PPDs (the driver's place)
  QString registryFile;  // see Registry
  QString programDir;    // the launcher and converter the backend runs, a folder only root may change
};

// The folders of this machine's CUPS ($CUPS_SERVERBIN, $CUPS_DATADIR and
// $CUPS_SERVERROOT replace the ones it was built with), and names::installedPrograms.
SpoolerPaths cupsPaths();

// The spooler on CUPS: the monitor is our backend with the launcher and the
// converter it runs, the driver our PPD, the port the backend's device URI, the
// printer a CUPS queue. The backend runs as root, so it and what it runs are
// copies of root's, never the files of the program folder.
class CupsSpooler final : public Spooler {
 public:
  // `programFolder` holds the installation set (Drivers/, LantovaMon/, the
  // launcher and the converter).
  CupsSpooler(SpoolerPaths paths, QString programFolder, QueueAdmin& queues);

  int copyToDriverDirectory(const QString& file, bool keepExisting) override;
  int copyMonitorToSystem(const QString& file) override;
  int installMonitor(const QString& name, const QString& file) override;
  int installDriver(const QString& name, const QString& driverFile, const QString& dataFile,
                    const QString& configFile, int version) override;
  int installPort(const QString& monitor) override;
  int installPrinter(const QString& printer, const QString& port, const QString& driver) override;
  bool openPrinter(const QString& printer) override;
  int deletePrinter(const QString& printer) override;
  int deletePort(const QString& port) override;
  int deleteDriver(const QString& name, bool deleteUnusedFiles) override;
  int deleteMonitor(const QString& name) override;

 private:
  QString driverDirectory() const;
  SpoolerPaths paths_;
  QString programFolder_;
  QueueAdmin& queues_;
};

}  // namespace pdfprinter
