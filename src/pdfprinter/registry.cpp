/*
 * Keeps the configuration file in memory as an ordered list of key and value pairs. Callers load
 * it, query or change the list, and save the whole again; changes reach the disk only through
 * save. A key may occur several times, so lookups walk the list in file order.
 */
#include "pdfprinter/registry.h"

#include "pdfprinter/files.h"
#include "pdfprinter/names.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace pdfprinter {

bool Registry::load(const QString& path) {
  entries_.clear();
  QFile f(path);
  if (!f.exists()) return true;
  if (!f.open(QIODevice::ReadOnly)) return false;
  parse(f.readAll());
  return true;
}

// The descriptor stays the caller's to close. A read error is reported before parsing, which
// leaves the registry empty rather than half filled.
bool Registry::load(int fd) {
  entries_.clear();
  QFile f;
  if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return false;
  const QByteArray text = f.readAll();
  if (f.error() != QFileDevice::NoError) return false;
  parse(text);
  return true;
}

void Registry::parse(const QByteArray& text) {
  for (const QByteArray& raw : text.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    // Only the first space separates, so "Driver Lantova lantova.ppd" gives the key "Driver" and
    // the value "Lantova lantova.ppd".
    const qsizetype space = line.indexOf(u' ');
    if (space < 0) {
      entries_.append({line, QString()});
    } else {
      entries_.append({line.left(space), line.mid(space + 1).trimmed()});
    }
  }
}

bool Registry::save(const QString& path) const {
  // With nothing to store, a file that is already absent counts as success.
  if (entries_.isEmpty()) return !QFile::exists(path) || QFile::remove(path);
  QByteArray text = "# Lantova PDF printer: written by LantovaSetup, removed by LantovaRemove.\n";
  for (const auto& [key, value] : entries_) text += (key + u' ' + value).toUtf8() + '\n';
  return replaceFileContents(path, text, 0644);
}

QString Registry::value(const QString& key) const {
  const QStringList all = values(key);
  return all.isEmpty() ? QString() : all.first();
}

QStringList Registry::values(const QString& key) const {
  QStringList out;
  for (const auto& [k, v] : entries_)
    if (k == key) out << v;
  return out;
}

QStringList Registry::entry(const QString& key, const QString& name) const {
  for (const QString& v : values(key)) {
    const QStringList words = v.split(u' ', Qt::SkipEmptyParts);
    if (!words.isEmpty() && words.first() == name) return words;
  }
  return {};
}

void Registry::removeKey(const QString& key) {
  entries_.removeIf([&key](const auto& e) { return e.first == key; });
}

void Registry::removeEntry(const QString& key, const QString& name) {
  entries_.removeIf([&](const auto& e) {
    // value(0) yields an empty string for an entry without words, where first() would be invalid.
    return e.first == key && e.second.split(u' ', Qt::SkipEmptyParts).value(0) == name;
  });
}

QString registryPath() {
  QString root = qEnvironmentVariable("CUPS_SERVERROOT");
  if (root.isEmpty()) root = QStringLiteral(LANTOVA_CUPS_SERVERROOT);
  return QDir(root).filePath(names::registryFile);
}

}  // namespace pdfprinter
