#pragma once
// The settings password. Only a salted SHA-256 of the upper-cased password is kept
// (ctrl/senha.ini), with a salt made once per installation (ctrl/senha.salt), so
// the password itself is never on disk; the comparison ignores letter case.
#include <QString>

namespace service {

class SettingsPassword {
 public:
  explicit SettingsPassword(const QString& programDir);

  // True when a password is set.
  bool isSet() const;
  // True when `typed` is the password, letter case ignored. With no password set
  // only the empty text matches, as an empty expected password would.
  bool matches(const QString& typed) const;
  // Stores the password (an empty one clears it); false with error() set when the
  // files cannot be written.
  bool set(const QString& password);
  bool clear();
  QString error() const { return error_; }

  QString hashFile() const;
  QString saltFile() const;

 private:
  QString salt(bool create);
  QString programDir_;
  QString error_;
};

}  // namespace service
