/*
 * Opens folders and writes files, reporting failures through errno. openFolder walks a path from
 * "/" one level at a time. copyFile and replaceFileContents share writeReplacing, which fills a
 * temporary file and renames it over the target, and copies run through copyStream. Since callers
 * read errno after a failure, it is saved around the clean-up calls that could change it.
 */
#include "pdfprinter/files.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdfprinter {

int openFolder(const QString& path, bool create, mode_t mode) {
  if (!QDir::isAbsolutePath(path)) {
    errno = EINVAL;
    return -1;
  }
  // `fd` is the level reached so far: each step opens the next name relative to it, then closes
  // it. For "/" itself no step runs and this descriptor is returned.
  int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const QString& part : QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts)) {
    if (fd < 0) return -1;
    const QByteArray name = QFile::encodeName(part);
    int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST means that somebody else made the folder in between; it is then opened like one
      // found there.
      if (::mkdirat(fd, name.constData(), mode) == 0 || errno == EEXIST)
        next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // A link opened with O_NOFOLLOW and O_DIRECTORY fails with one of these, but a plain file
    // gives ENOTDIR too, hence the look at the type.
    if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
      struct stat st {};
      if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        if (st.st_uid == 0 || st.st_uid == ::geteuid()) {
          next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } else {
          errno = ELOOP;
        }
      }
    }
    const int saved = errno;
    ::close(fd);
    errno = saved;
    fd = next;
  }
  return fd;
}

bool copyStream(int in, int out) {
  char block[65536];
  for (;;) {
    // A file of 150000 bytes takes reads of 65536, 65536 and 18928 bytes, then one of 0 that ends
    // the copy.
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
  // Being in the target's folder keeps both names on one file system, which rename needs to swap
  // the file in one step.
  QByteArray tmpl = QFile::encodeName(target) + ".XXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return false;
  // mkstemp makes the file with mode 0600; fchmod sets the wanted mode without the umask cutting
  // it.
  bool ok = fill(fd) && ::fchmod(fd, mode) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  // Up to this rename the old target is untouched, so a failure before it costs only the temporary
  // file.
  if (ok && ::rename(tmpl.constData(), QFile::encodeName(target).constData()) == 0) return true;
  if (ok) err = errno;
  ::unlink(tmpl.constData());
  errno = err;
  return false;
}

}  // namespace

bool copyFile(const QString& source, const QString& target, bool replace, mode_t mode) {
  const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    errno = EINVAL;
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
      const int err = errno;
      // close stands first so that it also runs after a failed copy.
      ok = (::close(out) == 0) && ok;
      // O_EXCL succeeded, so this call made the file and an earlier one is not lost.
      if (!ok) ::unlink(QFile::encodeName(target).constData());
      errno = err;
    }
  }
  const int err = errno;
  ::close(in);
  errno = err;
  return ok;
}

bool replaceFileContents(const QString& path, const QByteArray& data, mode_t mode) {
  return writeReplacing(path, mode, [&data](int fd) {
    return writeAll(fd, data.constData(), static_cast<size_t>(data.size()));
  });
}

}  // namespace pdfprinter
