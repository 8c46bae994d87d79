#pragma once
#include <QString>

namespace service {

// The program name: title of every message box of the print service.
inline QString programTitle() { return QStringLiteral("Lumivar"); }

// File version 4.00.0010; the splash shows it with its design date.
struct ProductVersion {
  int major = 4;
  int minor = 0;
  int revision = 10;
};
inline QString versionDesignText() { return QStringLiteral("17/07/2019"); }

// Shown under the installation error of the splash and after the minimise notice.
inline QString supportContactLine() {
  return QStringLiteral("Entre em contato com o suporte técnico do Lumivar.");
}
inline QString productWebAddress() { return QStringLiteral("https://lumivar.example"); }

}  // namespace service
