#pragma once
#include <QString>

namespace service {

// The about box's version name: the key platform.major.minor, looked up in the
// table of Windows versions; any other key is "Não identificado".
QString windowsVersionName(const QString& key);

// This machine's key, from uname: the system name (not a Windows platform id)
// and the kernel's major and minor numbers, e.g. "Linux.6.1".
QString platformVersionKey();
QString platformVersionKey(const QString& sysname, const QString& release);

// "64 Bits" or "32 Bits" for a machine name as uname gives it.
QString wordSizeText(const QString& machine);
QString wordSizeText();

}  // namespace service
