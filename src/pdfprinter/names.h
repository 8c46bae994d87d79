#pragma once
#include <QString>

// The fixed names of the PDF printer, shared by the installer, the remover, the
// backend and the launcher.
namespace pdfprinter::names {

inline const QString printer = QStringLiteral("Lantova");
inline const QString driver = QStringLiteral("Lantova");
inline const QString monitor = QStringLiteral("LantovaMon");
// CUPS wants backend names in lower case; the port is a device URI of it.
inline const QString monitorFile = QStringLiteral("lantovamon");
inline const QString port = QStringLiteral("lantovamon:/");
inline const QString ppd = QStringLiteral("lantova.ppd");
inline const QString stepLog = QStringLiteral("LantovaSetupInfo.txt");
inline const QString registryFile = QStringLiteral("lantovamon.conf");
inline const QString launcher = QStringLiteral("LantovaRun");
inline const QString converter = QStringLiteral("LantovaPdf");
// Where the installer puts the programs that run as root: a folder only root may change.
inline const QString installedPrograms = QStringLiteral("/usr/lib/lantova");
// Where jobs printed with nobody at the screen are kept, a folder per user.
inline const QString noSessionFolder = QStringLiteral("/var/spool/lantova");

}  // namespace pdfprinter::names
