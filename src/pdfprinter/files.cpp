#include "pdfprinter/files.h"

#include <QByteArray>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdfprinter {

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool copyStream(int in, int out) {
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(in, block, sizeof block);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!writeAll(out, block, static_cast<size_t>(n))) return false;
  }
}

namespace {

// Writes through "<target>.XXXXXX" in the target's folder, then renames it over.
template <typename Fill>
bool writeReplacing(const QString& target, mode_t mode, Fill fill) {
  QByteArray tmpl = QFile::encodeName(target) + ".XXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return false;
  bool ok = fill(fd) && ::fchmod(fd, mode) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(tmpl.constData(), QFile::encodeName(target).constData()) == 0) return true;
  ::unlink(tmpl.constData());
  return false;
}

}  // namespace

bool copyFile(const QString& source, const QString& target, bool replace, mode_t mode) {
  const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  bool ok = false;
  if (replace) {
    ok = writeReplacing(target, mode, [in](int fd) { return copyStream(in, fd); });
  } else {
    // O_EXCL keeps an existing file (or a symlink planted in its place) as it is.
    const int out = ::open(QFile::encodeName(target).constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (out >= 0) {
      ok = copyStream(in, out) && ::fchmod(out, mode) == 0;
      ok = (::close(out) == 0) && ok;
      if (!ok) ::unlink(QFile::encodeName(target).constData());
    }
  }
  ::close(in);
  return ok;
}

bool replaceFileContents(const QString& path, const QByteArray& data, mode_t mode) {
  return writeReplacing(path, mode, [&data](int fd) {
    return writeAll(fd, data.constData(), static_cast<size_t>(data.size()));
  });
}

}  // namespace pdfprinter
