#include "common/linefile.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cstdio>

#include "common/codepage.h"

namespace common {
namespace {
std::optional<QStringList> read(const QString& path, bool trim) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QString text = fromCp1252(f.readAll());
  if (f.error() != QFileDevice::NoError) return std::nullopt;
  QStringList lines;
  QString cur;
  bool pending = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      lines.append(trim ? cur.trimmed() : cur);
      cur.clear();
      pending = false;
    } else {
      cur.append(c);
      pending = true;
    }
  }
  if (pending) lines.append(trim ? cur.trimmed() : cur);
  return lines;
}
}  // namespace

std::optional<QStringList> readTrimmedLines(const QString& path) { return read(path, true); }
std::optional<QStringList> readLines(const QString& path) { return read(path, false); }

bool writeText(const QString& path, const QString& text) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  if (f.write(toCp1252(text)) < 0) return false;
  return f.commit();
}

bool writeLines(const QString& path, const QStringList& lines) {
  QString text;
  for (const QString& l : lines) text += l + QStringLiteral("\r\n");
  return writeText(path, text);
}

bool writeBeside(const QString& path, const std::function<bool(const QString& partPath)>& write) {
  QString part;
  {
    // Reserves a name of its own beside the final one, on the same file system.
    QTemporaryFile reserve(path + QStringLiteral(".XXXXXX.part"));
    reserve.setAutoRemove(false);
    if (!reserve.open()) return false;
    part = reserve.fileName();
  }
  const bool ok = write(part) && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) == 0;
  if (!ok) QFile::remove(part);
  return ok;
}

bool appendLine(const QString& path, const QString& line) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  const QByteArray bytes = toCp1252(line + QStringLiteral("\r\n"));
  return f.write(bytes) == bytes.size() && f.flush();
}

}  // namespace common
