/*
 * Wraps the Linux facilities behind program paths, user names, the instance lock, process start
 * and listing, and heap settings. Process data is read from /proc, where a process can vanish at
 * any moment, so failed reads turn into empty texts or fixed values instead of errors.
 */
#include "platform/system.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace platform {

QString programFolder() {
  // An empty variable counts as unset.
  const QByteArray env = qgetenv("LUMIVAR_PROGRAM_DIR");
  if (!env.isEmpty()) return QDir(QString::fromLocal8Bit(env)).absolutePath();
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  // applicationDirPath() needs an application object; before there is one, the link to the running
  // executable gives the folder.
  const QFileInfo self(QStringLiteral("/proc/self/exe"));
  return QFileInfo(self.symLinkTarget()).absolutePath();
}

QString programPath(const QString& folder, const QString& relative) {
  QString rel = relative;
  rel.replace(u'\\', u'/');
  return QDir(folder).filePath(rel);
}

QString effectiveUserName() {
  const passwd* pw = getpwuid(geteuid());
  return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

QString currentUserName() { return effectiveUserName().left(24); }

QString executableName() {
  return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName();
}

InstanceLock::InstanceLock(const QString& folder, const QString& name) {
  const QByteArray path = QDir(folder).filePath(name).toLocal8Bit();
  // O_CLOEXEC keeps the descriptor out of started programs; a child that inherited it would hold
  // the lock after this process had ended.
  fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // errno is read before close() can change it. Other flock errors leave both acquired() and
    // heldElsewhere() false.
    heldElsewhere_ = errno == EWOULDBLOCK;
    ::close(fd_);
    fd_ = -1;
  }
}

InstanceLock::~InstanceLock() {
  // Closing the descriptor releases the lock; the file itself stays in the folder.
  if (fd_ >= 0) ::close(fd_);
}

QString resolveProgram(const QString& folder, const QString& name) {
  QString n = name.trimmed();
  if (n.isEmpty()) return {};
  const QDir dir(folder);
  // "Kelbrun.exe" gives the candidates "Kelbrun" and "Kelbrun.exe" in that order, so the name
  // without the ending wins when both exist.
  const QStringList candidates = n.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)
                                     ? QStringList{n.left(n.size() - 4), n}
                                     : QStringList{n};
  for (const QString& c : candidates) {
    const QFileInfo fi(QDir::isAbsolutePath(c) ? c : dir.filePath(c));
    if (fi.isFile() && fi.isExecutable()) return fi.absoluteFilePath();
  }
  return {};
}

std::int64_t startDetached(const QString& program, const QStringList& args,
                           const QString& workingDir) {
  qint64 pid = -1;
  QProcess p;
  p.setProgram(program);
  p.setArguments(args);
  if (!workingDir.isEmpty()) p.setWorkingDirectory(workingDir);
  p.setStandardInputFile(QProcess::nullDevice());
  if (!p.startDetached(&pid)) return -1;
  return pid;
}

namespace {
// The second number of statm counts resident pages: 2500 pages of 4096 bytes give 10240000.
std::uint64_t rssOf(const QString& pid) {
  std::ifstream in(("/proc/" + pid + "/statm").toStdString());
  std::uint64_t size = 0, resident = 0;
  if (!(in >> size >> resident)) return 0;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}
// The first number after "Uid:" is the real user id. Without such a line the result is the largest
// unsigned value, which keeps an unknown owner apart from root's 0.
unsigned uidOf(const QString& pid) {
  std::ifstream in(("/proc/" + pid + "/status").toStdString());
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Uid:", 0) == 0) return static_cast<unsigned>(std::stoul(line.substr(4)));
  }
  return static_cast<unsigned>(-1);
}
}  // namespace

std::vector<ProcessInfo> listProcesses() {
  std::vector<ProcessInfo> out;
  const QDir proc(QStringLiteral("/proc"));
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    // /proc also holds folders such as "sys"; only names that are numbers belong to processes.
    if (!ok) continue;
    ProcessInfo p;
    p.pid = pid;
    p.uid = uidOf(entry);
    p.exePath = QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget();
    // A replaced executable reads as "path (deleted)".
    if (p.exePath.endsWith(QStringLiteral(" (deleted)"))) p.exePath.chop(10);
    p.rssBytes = rssOf(entry);
    out.push_back(p);
  }
  return out;
}

std::uint64_t ownResidentBytes() { return rssOf(QStringLiteral("self")); }

std::uint64_t residentBytesOfProcess(std::int64_t pid) { return rssOf(QString::number(pid)); }

void keepPictureBuffersInHeap() {
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, 1);
  // The values glibc settles on by itself once a 16 MiB buffer has been freed;
  // fixed here so that they do not depend on what happened to be freed first.
  mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
#endif
}

void giveFreedMemoryBack() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace platform
