/*
 * Ends the listed processes through pidfds in two rounds, SIGTERM with a shared grace time and
 * then SIGKILL with one second more. endProcesses() opens and checks a descriptor for each
 * process, and waitForEnd() marks the targets that have exited. Those marks decide who gets the
 * second signal and which pids are returned.
 */
#include "platform/process_end.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <cerrno>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

int pidfdOpen(std::int64_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

bool pidfdSignal(int fd, int sig) {
  return ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
}

// Cuts the 10 characters of " (deleted)" so that the path compares equal to the one
// listProcesses() stored, which is cut the same way.
QString exeOf(std::int64_t pid) {
  QString path = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
  if (path.endsWith(QStringLiteral(" (deleted)"))) path.chop(10);
  return path;
}

struct Target {
  std::int64_t pid;
  int fd;
  bool ended = false;
};

// A pidfd polls readable once its process has exited (reaped or not).
void waitForEnd(std::vector<Target>& targets, int ms) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Target*> open;
    for (Target& t : targets) {
      if (t.ended) continue;
      fds.push_back({t.fd, POLLIN, 0});
      open.push_back(&t);
    }
    if (fds.empty()) return;
    const qint64 left = ms - timer.elapsed();
    if (left <= 0) return;
    // The time left is worked out afresh on each pass, so an EINTR retry does not lengthen the
    // whole wait.
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(left));
    if (n < 0 && errno != EINTR) return;
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents != 0) open[i]->ended = true;
  }
}

}  // namespace

std::vector<std::int64_t> endProcesses(const std::vector<ProcessInfo>& processes, int graceMs) {
  std::vector<Target> targets;
  for (const ProcessInfo& p : processes) {
    // An unreadable link also reads as empty, so an empty listed path would match it.
    if (p.pid <= 0 || p.exePath.isEmpty()) continue;
    const int fd = pidfdOpen(p.pid);
    if (fd < 0) continue;
    // The pidfd now pins whatever holds the pid; make sure it is still the one listed.
    if (exeOf(p.pid) != p.exePath || !pidfdSignal(fd, SIGTERM)) {
      ::close(fd);
      continue;
    }
    targets.push_back({p.pid, fd});
  }
  waitForEnd(targets, graceMs);
  bool killed = false;
  // pidfdSignal() stands before the ||, otherwise the first success would keep the remaining
  // targets from being signalled.
  for (Target& t : targets)
    if (!t.ended) killed = pidfdSignal(t.fd, SIGKILL) || killed;
  if (killed) waitForEnd(targets, 1000);

  std::vector<std::int64_t> ended;
  for (Target& t : targets) {
    if (t.ended) ended.push_back(t.pid);
    ::close(t.fd);
  }
  return ended;
}

}  // namespace platform
