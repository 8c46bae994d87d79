/*
 * Opens a file or folder by walking its path from "/" with a descriptor for each folder, refusing
 * any step that another account owns or could change. Symbolic links are expanded by hand into the
 * list of parts still to walk, so their targets pass the same checks. Failures come back as -1
 * with a message and errno, and the program lookup reads that errno to decide whether to try its
 * next folder. The descriptor obtained this way can then be executed directly, without resolving
 * the path a second time.
 */
#include "pdfprinter/trusted.h"

#include "pdfprinter/session.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace pdfprinter {

namespace {

// Closes the folders of a walk on every way out.
struct FolderStack {
  // Element 0 is "/" once the walk has begun; the last element is the folder in which the next
  // name is looked up.
  std::vector<int> fds;
  ~FolderStack() {
    for (int fd : fds) ::close(fd);
  }
  int top() const { return fds.back(); }
  void push(int fd) { fds.push_back(fd); }
  void pop() {
    // "/" is never popped, so ".." at the root stays at the root, as in the kernel's own lookup.
    if (fds.size() > 1) {
      ::close(fds.back());
      fds.pop_back();
    }
  }
  void toRoot() {
    while (fds.size() > 1) pop();
  }
};

QString ownerName(uid_t uid) {
  const std::optional<Account> a = accountOf(uid);
  return a && !a->name.isEmpty() ? a->name : QStringLiteral("uid %1").arg(uid);
}

// Why nobody but root (or this account) can be trusted to have made `st`; empty when safe.
QString unsafeReason(const QString& where, const struct stat& st) {
  if (st.st_uid != 0 && st.st_uid != ::geteuid())
    return QStringLiteral("%1 belongs to %2, not to root").arg(where, ownerName(st.st_uid));
  // Mode 0755 passes; 0775 has the group write bit and is refused. A sticky folder such as 1777 is
  // refused too.
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return QStringLiteral("%1 may be changed by another user (mode %2)")
        .arg(where)
        .arg(st.st_mode & 07777, 4, 8, QChar(u'0'));
  return {};
}

QString systemError(const QString& where, int err) {
  return QStringLiteral("%1: %2").arg(where, QString::fromLocal8Bit(std::strerror(err)));
}

QString joined(const QStringList& parts) { return u'/' + parts.join(u'/'); }

}  // namespace

int openTrusted(const QString& path, TrustedKind kind, QString* error) {
  if (!path.startsWith(u'/')) {
    *error = QStringLiteral("%1 is not a full path").arg(path);
    errno = EINVAL;
    return -1;
  }
  FolderStack dirs;
  QStringList where;  // the folders as reached, for messages
  const auto fail = [&](const QString& text, int err) {
    *error = text;
    errno = err;
    return -1;
  };
  // errno is taken before anything else can change it.
  const auto failed = [&](const QString& where) {
    const int err = errno;
    return fail(systemError(where, err), err);
  };
  const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return failed(QStringLiteral("/"));
  dirs.push(root);
  struct stat st {};
  if (::fstat(root, &st) != 0) return failed(QStringLiteral("/"));
  if (QString why = unsafeReason(QStringLiteral("/"), st); !why.isEmpty()) return fail(why, EPERM);

  QStringList todo = path.split(u'/', Qt::SkipEmptyParts);
  // "/" alone splits into no parts; the "." makes the loop run once and answer for the root
  // itself.
  if (todo.isEmpty()) todo << QStringLiteral(".");
  // Counted over the whole path, so links that point at each other end in ELOOP instead of looping
  // forever.
  int links = 0;
  while (!todo.isEmpty()) {
    const QString part = todo.takeFirst();
    const bool last = todo.isEmpty();
    if (part == u'.' || part == QStringLiteral("..")) {
      if (part.size() == 2) {
        // Going up returns to the descriptor already held and checked, and `where` drops its last
        // name to stay in step.
        dirs.pop();
        if (!where.isEmpty()) where.removeLast();
      }
      if (!last) continue;
      if (kind == TrustedKind::File) return fail(QStringLiteral("%1 is not a file").arg(path), EISDIR);
      // `dirs` closes its descriptors on return, so the caller gets a duplicate of its own.
      const int fd = ::fcntl(dirs.top(), F_DUPFD_CLOEXEC, 0);
      return fd < 0 ? failed(joined(where)) : fd;
    }
    const QByteArray name = QFile::encodeName(part);
    const QString here = joined(QStringList(where) << part);
    // This look only tells links apart; owner and mode are judged after the open, on the
    // descriptor.
    if (::fstatat(dirs.top(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return failed(here);
    if (S_ISLNK(st.st_mode)) {
      // The folder holding it is safe, so the link is root's choice.
      if (++links > 40) return fail(systemError(here, ELOOP), ELOOP);
      char target[4096];
      const ssize_t n = ::readlinkat(dirs.top(), name.constData(), target, sizeof target);
      if (n < 0) return failed(here);
      // readlinkat cuts a long target without an error, so a completely filled buffer is treated
      // as too long.
      if (n == static_cast<ssize_t>(sizeof target)) return fail(systemError(here, ENAMETOOLONG), ENAMETOOLONG);
      const QString to = QFile::decodeName(QByteArray(target, static_cast<int>(n)));
      if (to.startsWith(u'/')) {
        dirs.toRoot();
        where.clear();
      }
      // The target's parts go before what is left: in /a/l/c with l -> ../b, the list becomes
      // "..", "b", "c", read from /a because the link itself was never pushed.
      todo = to.split(u'/', Qt::SkipEmptyParts) + todo;
      if (todo.isEmpty()) todo << QStringLiteral(".");
      continue;
    }
    const bool wantFile = last && kind == TrustedKind::File;
    // O_NONBLOCK: a pipe in a safe place must not hang the open; it fails the check below.
    const int flags = (wantFile ? O_RDONLY | O_NONBLOCK : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC;
    // If the name has become a link since the look above, O_NOFOLLOW makes the open fail rather
    // than follow it.
    const int fd = ::openat(dirs.top(), name.constData(), flags);
    if (fd < 0) return failed(here);
    if (::fstat(fd, &st) != 0) {
      // Kept because close() may change errno.
      const int err = errno;
      ::close(fd);
      return fail(systemError(here, err), err);
    }
    QString why = unsafeReason(here, st);
    if (why.isEmpty() && wantFile && !S_ISREG(st.st_mode)) why = QStringLiteral("%1 is not a file").arg(here);
    if (!why.isEmpty()) {
      ::close(fd);
      return fail(why, EPERM);
    }
    // Not pushed on `dirs`, so it stays open and belongs to the caller.
    if (last) return fd;
    dirs.push(fd);
    where << part;
  }
  return fail(QStringLiteral("%1: nothing to open").arg(path), ENOENT);
}

void execTrusted(int fd, char* const argv[], char* const envp[]) {
  // A script's interpreter reads it through /dev/fd, so its descriptor must stay open.
  char head[2] = {};
  // pread leaves the file offset where it was.
  if (::pread(fd, head, sizeof head, 0) == 2 && head[0] == '#' && head[1] == '!') {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
  }
  ::fexecve(fd, argv, envp);
}

int openTrustedProgram(const QString& name, const QString& searchPath, QString* error) {
  if (name.isEmpty()) {
    *error = QStringLiteral("no program named");
    errno = ENOENT;
    return -1;
  }
  // A path that runs through a plain file gives ENOTDIR; callers see it as ENOENT, no such
  // program.
  const auto opened = [](int fd) {
    if (fd < 0 && errno == ENOTDIR) errno = ENOENT;
    return fd;
  };
  if (name.contains(u'/')) {
    if (!name.startsWith(u'/')) {
      *error = QStringLiteral("%1 is not a full path").arg(name);
      errno = EPERM;
      return -1;
    }
    return opened(openTrusted(name, TrustedKind::File, error));
  }
  for (const QString& dir : searchPath.split(u':', Qt::SkipEmptyParts)) {
    if (!dir.startsWith(u'/')) continue;  // a relative PATH entry names no fixed place
    const int fd = openTrusted(dir + u'/' + name, TrustedKind::File, error);
    // Only a missing entry moves the search on. A refusal such as EPERM ends it, so a program of
    // the same name in a later folder is not run in its place.
    if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return opened(fd);
  }
  *error = QStringLiteral("%1: no such program").arg(name);
  errno = ENOENT;
  return -1;
}

}  // namespace pdfprinter
