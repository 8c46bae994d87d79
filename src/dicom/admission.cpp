#include "dicom/admission.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace dicom {

namespace {

// Threads that read a request only to refuse it, beyond the slots.
constexpr int kRefusers = 8;

// The numeric address of a connected peer.
QString peerAddressOf(const sockaddr_storage& peer) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, buf, sizeof buf);
  else if (peer.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, buf, sizeof buf);
  return QString::fromLatin1(buf);
}

}  // namespace

void Admission::start() {
  // A few threads more than slots: a worker that has given its slot back may not
  // be free for the next task yet.
  workers_ = std::make_unique<WorkerPool>(ctx_.limits.maxAssociations + 4);
  refusers_ = std::make_unique<WorkerPool>(kRefusers);
}

void Admission::joinAll() {
  if (workers_) workers_->joinAll();
  if (refusers_) refusers_->joinAll();
}

void Admission::acceptLoop(int listenFd) {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {ctx_.wakeFd, POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents || ctx_.stopping) return;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) continue;
    admit(fd, peerAddressOf(peer));
  }
}

// A connection gets a worker while there is a slot for it and its address holds
// less than its share; otherwise it is read only to be refused, and when even
// the refusers are busy it is closed unread.
void Admission::admit(int fd, const QString& address) {
  const int share = std::max(1, ctx_.limits.maxAssociations / 4);
  bool refuse = ctx_.refusing;
  {
    std::lock_guard lock(mutex_);
    if (admitted_ >= ctx_.limits.maxAssociations || byAddress_[address] >= share) refuse = true;
    if (!refuse) {
      ++admitted_;
      ++byAddress_[address];
    }
  }
  QString why;
  if (!refuse) {
    if (workers_->tryRun([this, fd, address] { serve_(fd, address, false); }, &why)) return;
    release(address);
    if (!why.isEmpty())
      qCWarning(lcServer).noquote() << QStringLiteral("connection from %1 refused: no thread to serve it (%2)")
                                           .arg(address, why);
  }
  why.clear();
  if (!refusers_->tryRun([this, fd, address] { serve_(fd, address, true); }, &why)) {
    if (!why.isEmpty())
      qCWarning(lcServer).noquote() << QStringLiteral("connection from %1 closed: no thread to refuse it (%2)")
                                           .arg(address, why);
    else
      ctx_.trace(QStringLiteral("connection from %1 closed: too many at once").arg(address));
    ::close(fd);
  }
}

void Admission::release(const QString& address) {
  std::lock_guard lock(mutex_);
  --admitted_;
  if (--byAddress_[address] <= 0) byAddress_.erase(address);
}

}  // namespace dicom
