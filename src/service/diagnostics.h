#pragma once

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
};

}  // namespace service
