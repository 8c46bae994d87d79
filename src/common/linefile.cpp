/*
 * Reads files of lines, and replaces files by writing a part file beside the target and renaming
 * it over, so a reader finds the old content or the new. writeLines passes through writeText to
 * writeFileBytes; writeLineFilesTogether makes all its parts before the first rename; appendLine
 * alone writes in place. writeFileBytes and appendLine report failures through a shared set of
 * failing paths under faultMutex, while writeBeside and writeLineFilesTogether only return their
 * result.
 */
#include "common/linefile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "common/codepage.h"

namespace common {
namespace {
// An empty file gives an empty list, not nullopt. An end closes a line even when nothing stands
// before it, so two CR LF in a row give an empty line.
std::optional<QStringList> read(const QString& path, bool trim) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QString text = fromCp1252(f.readAll());
  // readAll returns what it got and reports no failure itself, so the error state is asked here;
  // otherwise a partly read file would pass as a short one.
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

namespace {

std::mutex faultMutex;
std::set<QString> failing;  // files whose last write failed and was told
WriteFaultHandler faultHandler;

// Tells a failed write once, until the file is written again.
void writeFailed(const QString& path, const QString& error) {
  WriteFaultHandler handler;
  {
    std::lock_guard lock(faultMutex);
    // insert tells whether the path was new: a path already marked as failing is not told again
    // until written() removes it.
    if (!failing.insert(path).second) return;
    // Copied under the lock and called after it is released, so a handler may write files or set
    // another handler without blocking on faultMutex.
    handler = faultHandler;
  }
  std::fprintf(stderr, "%s: cannot write %s: %s\n", program_invocation_short_name, qPrintable(path),
               qPrintable(error));
  std::fflush(stderr);
  if (handler) handler(path, error);
}

void written(const QString& path) {
  std::lock_guard lock(faultMutex);
  failing.erase(path);
}

QString errnoText(const char* step, int err) {
  return QString::fromLatin1(step) + QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(err)) + u')';
}

// The whole buffer, or the errno of what stopped it (ENOSPC for a write that
// the disk cut short).
int writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

WriteFaultHandler setWriteFaultHandler(WriteFaultHandler handler) {
  std::lock_guard lock(faultMutex);
  std::swap(handler, faultHandler);
  return handler;
}

bool writeFileBytes(const QString& path, const QByteArray& bytes, QString* error, unsigned mode) {
  static std::atomic<unsigned> sequence{0};
  const QByteArray target = QFile::encodeName(path);
  QString why;
  auto fail = [&](const QString& text) {
    why = text;
    return false;
  };
  QByteArray part;
  int fd = -1;
  struct stat old {};
  const bool hadOld = ::stat(target.constData(), &old) == 0;
  bool ok = [&] {
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
      // Process id and counter keep the parts of other processes and threads apart; O_EXCL refuses
      // a name that already exists, and the next number is tried.
      part = target + ".part-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(++sequence);
      fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
      if (fd < 0 && errno != EEXIST) return fail(errnoText("the file cannot be created beside it", errno));
    }
    if (fd < 0) return fail(QStringLiteral("no free name beside it"));
    // open gave the part its mode less the umask; an old file of 0640 stays 0640 because its bits
    // are set on the part before the rename.
    if (hadOld) ::fchmod(fd, old.st_mode & 07777);
    if (const int err = writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size())))
      return fail(errnoText("the text does not fit", err));
    // Without the flush before the rename, a crash could leave the final name on a file whose text
    // never reached the disk.
    if (::fsync(fd) != 0) return fail(errnoText("the text cannot be flushed to the disk", errno));
    const int closed = ::close(fd);
    // Cleared even when close failed: on Linux the descriptor is gone by then, and the cleanup
    // below must not close it again.
    fd = -1;
    if (closed != 0) return fail(errnoText("the file cannot be closed", errno));
    struct stat st {};
    if (::stat(part.constData(), &st) != 0 || st.st_size != bytes.size())
      return fail(QStringLiteral("the file on the disk is shorter than its text"));
    if (::rename(part.constData(), target.constData()) != 0)
      return fail(errnoText("the file cannot take its name", errno));
    return true;
  }();
  if (fd >= 0) ::close(fd);
  if (!ok && !part.isEmpty()) ::unlink(part.constData());
  if (ok) {
    written(path);
  } else {
    writeFailed(path, why + QStringLiteral("; the file keeps what it had"));
    if (error) *error = why;
  }
  return ok;
}

bool writeText(const QString& path, const QString& text) { return writeFileBytes(path, toCp1252(text)); }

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
    // The reserved file outlives this object, whose end closes it; write then gets it by name.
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
  // A full disk may only show at the flush to it.
  const bool ok = part.write(bytes) == bytes.size() && part.flush() && ::fsync(part.handle()) == 0;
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
        // The failing file is not in targets yet, so the size is its index; further down it has
        // been added, hence size - 1.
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
  // Until here no target has changed. From here on, clearing the part name marks a target as
  // replaced, so dropParts passes over it.
  for (qsizetype i = 0; i < targets.size(); ++i) {
    if (renameInto(targets[i].part, targets[i].path)) {
      targets[i].part.clear();
      continue;
    }
    // Back to the old bytes for those already in place, the rest never replaced.
    for (qsizetype j = 0; j < i; ++j) {
      // With three files and the second rename failing, i is 1: the first is given its old bytes
      // again, or removed if it did not exist before, and the parts of the second and third are
      // dropped.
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
  const QByteArray bytes = toCp1252(line + QStringLiteral("\r\n"));
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    writeFailed(path, errnoText("the file cannot be opened", errno) + QStringLiteral("; the line is lost"));
    return false;
  }
  // The length to cut back to: with 100 bytes before and 5 of 12 written, the file returns from
  // 105 to 100.
  struct stat before {};
  const bool sized = ::fstat(fd, &before) == 0;
  ssize_t n;
  // Only an interrupted write is repeated. A short one is not continued, since with O_APPEND the
  // rest could land behind another writer's line.
  do {
    n = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
  } while (n < 0 && errno == EINTR);
  // Kept before ftruncate and close can change errno; a short write sets none and counts as a full
  // disk.
  const int err = n < 0 ? errno : ENOSPC;
  bool ok = n == bytes.size();
  // Part of a line is worse than none: the next line would carry on from it.
  if (!ok && n > 0 && sized) (void)::ftruncate(fd, before.st_size);
  if (::close(fd) != 0 && ok) {
    ok = false;
    writeFailed(path, errnoText("the file cannot be closed", errno));
    return false;
  }
  if (!ok) {
    writeFailed(path, errnoText("the line does not fit", err) + QStringLiteral("; the line is lost"));
    return false;
  }
  written(path);
  return true;
}

}  // namespace common
