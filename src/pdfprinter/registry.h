#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace pdfprinter {

// What CUPS has no place for: which Lantova monitor, driver, port and printer
// are installed, and what the backend runs for a job. One "Key value" line each,
// in the CUPS configuration folder, written only by the installer and remover.
class Registry {
 public:
  // Reads the file; a missing file is an empty registry. False when it exists
  // but cannot be read.
  bool load(const QString& path);
  // Reads the lines of the file open on `fd` to its end.
  bool load(int fd);
  // Writes it whole (0644); an empty registry deletes the file.
  bool save(const QString& path) const;

  bool has(const QString& key) const { return !values(key).isEmpty(); }
  QString value(const QString& key) const;
  QStringList values(const QString& key) const;
  // The entry of `key` whose first word is `name` ("Driver Lantova lantova.ppd").
  QStringList entry(const QString& key, const QString& name) const;
  void add(const QString& key, const QString& value) { entries_.append({key, value}); }
  void removeKey(const QString& key);
  void removeEntry(const QString& key, const QString& name);
  bool empty() const { return entries_.isEmpty(); }

 private:
  QList<QPair<QString, QString>> entries_;
  void parse(const QByteArray& text);
};

// The file's own path: $CUPS_SERVERROOT (as cupsd sets it for its backends) or
// the configuration folder CUPS was built with.
QString registryPath();

}  // namespace pdfprinter
