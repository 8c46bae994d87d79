/*
 * Turns what uname reports into the texts of the about box. The overloads without arguments ask
 * uname and pass its fields to the ones with arguments, which depend on nothing but their input.
 * The version key is built in one step and looked up in another, by exact match.
 */
#include "service/about.h"

#include <QStringList>

#include <sys/utsname.h>

#include <utility>

namespace service {

QString windowsVersionName(const QString& key) {
  static const std::pair<const char*, const char*> table[] = {
      {"2.3.51", "Windows NT 3.51"},
      {"2.4.0", "Windows NT 4.0"},
      {"2.5.0", "Windows 2000"},
      {"2.5.1", "Windows XP"},
      {"2.5.2", "Windows 2003 (SERVER)"},
      {"2.6.0", "Windows Vista"},
      {"2.6.1", "Windows 7"},
      {"2.6.2", "Windows 8/Server 2012"},
      {"2.6.3", "Windows 8.1/Server 2012-R2"},
      {"2.10.0", "Windows 10/Server 2016"},
  };
  for (const auto& [k, name] : table)
    if (key == QLatin1String(k)) return QString::fromUtf8(name);
  return QStringLiteral("Não identificado");
}

QString platformVersionKey(const QString& sysname, const QString& release) {
  const QStringList parts = release.split(u'.');
  // value() gives an empty text for a missing part, so the release "6" yields "Linux.6." instead
  // of an out-of-range access.
  const QString major = parts.value(0);
  QString minor = parts.value(1);
  // "6.1.0-18-amd64": only the digits of each part count.
  qsizetype end = 0;
  while (end < minor.size() && minor.at(end).isDigit()) ++end;
  minor.truncate(end);
  return sysname + u'.' + major + u'.' + minor;
}

QString platformVersionKey() {
  utsname u{};
  if (uname(&u) != 0) return {};
  return platformVersionKey(QString::fromLocal8Bit(u.sysname), QString::fromLocal8Bit(u.release));
}

QString wordSizeText(const QString& machine) {
  static const char* const wide[] = {"x86_64", "aarch64", "ppc64", "ppc64le", "s390x", "riscv64", "mips64", "loongarch64", "sparc64"};
  for (const char* m : wide)
    if (machine == QLatin1String(m)) return QStringLiteral("64 Bits");
  // Any name not listed ends here, "i686" as well as an empty one; a failed uname gives the same
  // text.
  return QStringLiteral("32 Bits");
}

QString wordSizeText() {
  utsname u{};
  if (uname(&u) != 0) return QStringLiteral("32 Bits");
  return wordSizeText(QString::fromLocal8Bit(u.machine));
}

}  // namespace service
