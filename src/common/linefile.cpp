#include "common/linefile.h"

#include <QFile>
#include <QFileInfo>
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

namespace {
QString joinedLines(const QStringList& lines) {
  QString text;
  for (const QString& l : lines) text += l + QStringLiteral("\r\n");
  return text;
}
}  // namespace

bool writeLines(const QString& path, const QStringList& lines) { return writeText(path, joinedLines(lines)); }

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

namespace {
// A file beside `path` holding `bytes`; "" when it could not be written.
QString writePart(const QString& path, const QByteArray& bytes) {
  QTemporaryFile part(path + QStringLiteral(".XXXXXX.part"));
  part.setAutoRemove(false);
  if (!part.open()) return {};
  const bool ok = part.write(bytes) == bytes.size() && part.flush();
  part.close();
  if (ok) return part.fileName();
  QFile::remove(part.fileName());
  return {};
}

bool renameInto(const QString& part, const QString& path) {
  return std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) == 0;
}
}  // namespace

qsizetype writeLineFilesTogether(const QList<QPair<QString, QStringList>>& files) {
  struct Target {
    QString path, part;
    std::optional<QByteArray> old;  // nullopt: there was no file
  };
  QList<Target> targets;
  auto dropParts = [&] {
    for (const Target& t : targets)
      if (!t.part.isEmpty()) QFile::remove(t.part);
  };
  for (const auto& [path, lines] : files) {
    Target t{path, {}, std::nullopt};
    const QFileInfo info(path);
    if (info.exists()) {
      // As a plain write would: a file that may not be written is not replaced.
      QFile old(path);
      if (info.isFile() && (!info.isWritable() || !old.open(QIODevice::ReadOnly))) {
        dropParts();
        return targets.size();
      }
      if (old.isOpen()) t.old = old.readAll();
    }
    t.part = writePart(path, toCp1252(joinedLines(lines)));
    targets << t;
    if (t.part.isEmpty()) {
      dropParts();
      return targets.size() - 1;
    }
  }
  for (qsizetype i = 0; i < targets.size(); ++i) {
    if (renameInto(targets[i].part, targets[i].path)) {
      targets[i].part.clear();
      continue;
    }
    // Back to the old bytes for those already in place, the rest never replaced.
    for (qsizetype j = 0; j < i; ++j) {
      const Target& t = targets[j];
      if (!t.old) {
        QFile::remove(t.path);
        continue;
      }
      const QString back = writePart(t.path, *t.old);
      if (back.isEmpty() || !renameInto(back, t.path)) QFile::remove(back);
    }
    dropParts();
    return i;
  }
  return -1;
}

bool appendLine(const QString& path, const QString& line) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  const QByteArray bytes = toCp1252(line + QStringLiteral("\r\n"));
  return f.write(bytes) == bytes.size() && f.flush();
}

}  // namespace common
