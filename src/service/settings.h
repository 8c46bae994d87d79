#pragma once
#include <QString>
#include <cstdint>

namespace service {

// The values of ctrl/dpconfig.ini (one value per line, meaning by position) and
// ctrl/dpconfigimp.ini as the service keeps them. Start values are those the
// service has before any file is read.
struct Settings {
  std::int32_t windowWidth = 0;        // line 1
  std::int32_t windowLevel = 0;        // line 2
  QString localAeTitle;                // line 3
  QString localIp;                     // line 4
  std::int32_t port = 0;               // line 5
  bool blackBackground = false;        // line 6
  bool windowAdjust = false;           // line 7
  bool memoryCleaner = false;          // line 8
  bool settingsPassword = false;       // line 9
  bool saveImages = false;             // line 10
  QString imageFolder;                 // line 11
  bool debugMode = false;              // line 12 (errors not trapped)
  bool closeOnErrors = false;          // line 13
  bool compensationControl = false;    // line 14
  bool printLut = false;               // line 15
  bool colorPrinting = false;          // line 16
  bool footerOn = false;               // line 17
  QString footerText;                  // line 18
  QString printerAeTitle;              // line 19, replaced by the printer file
  bool logoOn = false;                 // line 20
  QString logoFile;                    // line 21
  QChar logoPosition;                  // line 23, first letter: E, M or D
  QString logoPositionText;            // line 23 as it stands
  QString footerAlignment;             // line 24
  QString description;                 // line 25
  QString programFile;                 // line 26 ("Lumivar.exe")
  QString supportProgramFile;          // line 27 ("Kelbrun.exe")
  std::int32_t memoryLimit = 0;        // line 28, bytes, at least 20000000 after reading
  std::int16_t memoryLevel = 0;        // line 29
  std::int16_t restartDelaySeconds = 0;  // line 30
  bool memoryWatchdog = false;         // line 31
  bool noStatusToPeers = false;        // line 32
  bool convertToBmp = false;           // line 33
  bool headerOn = false;               // line 34
  QString headerText;                  // line 35
  QString headerAlignment;             // line 36
  bool fixedOrientation = false;       // line 37
  bool fixedCopies = false;            // line 38
  bool letterhead = false;             // line 39
  std::int16_t headerLines = 0;        // line 40
  std::int16_t footerLines = 0;        // line 41
  QString logoSizeMode;                // line 42
  bool logEvents = false;              // line 43
  bool checkPrinterEachJob = false;    // line 44
  bool restartTimeOn[4] = {false, false, false, false};  // lines 45, 47, 49, 51
  QString restartTime[4];              // lines 46, 48, 50, 52
  bool scheduleOn = false;             // line 53
  bool userCheck = false;              // line 54
  QString serviceUser;                 // line 55
  bool invertedWidth = false;          // line 56

  // Printer file, line 1; "Default" shown when the file is missing.
  QString printerName;
  bool printerFileFound = false;
};

}  // namespace service
