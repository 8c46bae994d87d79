/*
 * Keeps the settings password as two small files under the program folder and checks typed text
 * against them. Setting a password first obtains the salt, then writes the salted digest. Matching
 * reads the files again each time, so a change on disk counts at once. Failures to write or remove
 * a file leave their text in error_.
 */
#include "service/settings_password.h"

#include "common/linefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace service {
namespace {

// A missing or unreadable file gives the same empty result as a blank one; trimming drops the
// newline the writers append.
QByteArray readTrimmed(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().trimmed();
}

bool writeWhole(const QString& path, const QByteArray& bytes, QString& error) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Only its owner reads it, whatever an older file allowed.
  if (!common::writeFileBytes(path, bytes, &error, 0600)) return false;
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return true;
}

QByteArray digest(const QString& salt, const QString& password) {
  // Upper-cased before hashing: the box compares without regard to case.
  return QCryptographicHash::hash((salt + QLatin1Char(':') + password.toUpper()).toUtf8(),
                                  QCryptographicHash::Sha256)
      .toHex();
}

}  // namespace

SettingsPassword::SettingsPassword(const QString& programDir) : programDir_(programDir) {}

QString SettingsPassword::hashFile() const { return programDir_ + QStringLiteral("/ctrl/senha.ini"); }
QString SettingsPassword::saltFile() const { return programDir_ + QStringLiteral("/ctrl/senha.salt"); }

bool SettingsPassword::isSet() const { return !readTrimmed(hashFile()).isEmpty(); }

bool SettingsPassword::matches(const QString& typed) const {
  const QByteArray stored = readTrimmed(hashFile());
  if (stored.isEmpty()) return typed.isEmpty();
  const QString salt = QString::fromLatin1(readTrimmed(saltFile()));
  // A hash without its salt cannot be checked, so every text is refused, the empty one included.
  if (salt.isEmpty()) return false;
  return digest(salt, typed) == stored;
}

QString SettingsPassword::salt(bool create) {
  QString s = QString::fromLatin1(readTrimmed(saltFile()));
  // An existing salt is reused, since replacing it alone would leave the stored hash impossible to
  // match.
  if (!s.isEmpty() || !create) return s;
  QByteArray random(16, '\0');
  for (char& c : random) c = static_cast<char>(QRandomGenerator::system()->bounded(256));
  s = QString::fromLatin1(random.toHex());
  if (!writeWhole(saltFile(), s.toLatin1() + '\n', error_)) return {};
  return s;
}

bool SettingsPassword::set(const QString& password) {
  if (password.isEmpty()) return clear();
  const QString s = salt(true);
  if (s.isEmpty()) return false;
  return writeWhole(hashFile(), digest(s, password) + '\n', error_);
}

bool SettingsPassword::clear() {
  QFile f(hashFile());
  // No hash file already means no password, which counts as success; the salt file stays for the
  // next set.
  if (f.exists() && !f.remove()) {
    error_ = f.errorString();
    return false;
  }
  return true;
}

}  // namespace service
