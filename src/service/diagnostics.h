#pragma once
#include <QString>
#include <array>

namespace service {

// The ten check boxes of the main window kept in ctrl/templog.ini, in file order.
struct DiagnosticOptions {
  bool logProcedures = false;   // chk_logprocedures
  bool logServices = false;     // chk_logservicos
  bool detailDialogs = false;   // chk_det
  bool checkClassInst = false;  // chk_classinst
  bool timerGc = false;         // chk_timercg
  bool inhibitPrint = false;    // Chk_inbimp
  bool logPeriod = false;       // chk_logper
  bool printerLog = false;      // chk_impver
  bool printerLogDetail = false;  // chk_impverdet
  bool saveLogBeforeRestart = false;  // chk_prograv

  // The boxes in file order, for reading and writing the file.
  std::array<bool*, 10> boxes() {
    return {&logProcedures, &logServices, &detailDialogs, &checkClassInst, &timerGc,
            &inhibitPrint, &logPeriod, &printerLog, &printerLogDetail, &saveLogBeforeRestart};
  }
  std::array<bool, 10> values() const {
    return {logProcedures, logServices, detailDialogs, checkClassInst, timerGc,
            inhibitPrint, logPeriod, printerLog, printerLogDetail, saveLogBeforeRestart};
  }
  bool operator==(const DiagnosticOptions&) const = default;
};

// Object names of the ten check boxes, in file order.
std::array<QString, 10> diagnosticBoxNames();

// lertemp: applies ctrl/templog.ini to the boxes. Without the file the first seven
// boxes are cleared and the file is not created. Lines past the tenth are ignored;
// a shorter file leaves the remaining boxes as they are. Returns true when a box
// changed: setting a box is a click on it, so the caller then writes the file.
bool readDiagnostics(const QString& folder, DiagnosticOptions& options);

// gravartemp: writes the ten boxes as "1"/"0" lines. False when the file cannot
// be written (the old one is kept).
bool writeDiagnostics(const QString& folder, const DiagnosticOptions& options);

}  // namespace service
