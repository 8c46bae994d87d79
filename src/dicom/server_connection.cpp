/*
 * Reads from peers under fixed points in time and lets other threads cut a connection short by its
 * descriptor. A connection enters the shared registry when built and leaves it before its socket
 * is closed, so a shutdown through the registry cannot hit a reused number. Reads and availability
 * checks work out the current deadline afresh, and one that has passed ends the reading side.
 */
#include "dicom/server_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace dicom {

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

// Waits up to `ms` (negative: for ever) for `fd` to become readable.
bool readableWithin(int fd, std::int64_t ms) {
  pollfd p{fd, POLLIN, 0};
  const std::int64_t until = ms < 0 ? 0 : nowMs() + ms;
  for (;;) {
    // Worked out again after a signal: a 500 ms wait interrupted at 200 ms goes on for 300, not
    // another 500.
    const int wait = ms < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, until - nowMs()));
    const int n = ::poll(&p, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    // A hang-up or socket error counts as readable too, so the read that follows reports it.
    return n > 0;
  }
}

}  // namespace

// ------------------------------------------------------------- the registry

void ConnectionRegistry::add(DcmNativeSocketType fd) {
  std::lock_guard lock(mutex_);
  fds_.insert(fd);
  // A connection the toolkit made after stop() began ends at once too.
  if (closing_) ::shutdown(fd, SHUT_RDWR);
}

void ConnectionRegistry::remove(DcmNativeSocketType fd) {
  std::lock_guard lock(mutex_);
  fds_.erase(fd);
}

void ConnectionRegistry::shutdownAll(bool forGood) {
  std::lock_guard lock(mutex_);
  // Once set, this stays until reopen(); a later call without `forGood` does not clear it.
  closing_ = closing_ || forGood;
  for (DcmNativeSocketType fd : fds_) ::shutdown(fd, SHUT_RDWR);
}

void ConnectionRegistry::reopen() {
  std::lock_guard lock(mutex_);
  closing_ = false;
}

void ConnectionRegistry::shutdownReading(DcmNativeSocketType fd) {
  std::lock_guard lock(mutex_);
  if (fds_.count(fd)) ::shutdown(fd, SHUT_RD);
}

// --------------------------------------------------------- the connection

ServerConnection::ServerConnection(DcmNativeSocketType fd, ConnectionRegistry& registry,
                                   std::shared_ptr<ReadDeadlines> deadlines)
    : SocketConnection(fd), registry_(registry), fd_(fd), deadlines_(std::move(deadlines)) {
  registry_.add(fd_);
}

ServerConnection::~ServerConnection() { forget(); }

void ServerConnection::close() {
  forget();
  SocketConnection::close();
}

void ServerConnection::closeTransportConnection() {
  forget();
  SocketConnection::closeTransportConnection();
}

OFBool ServerConnection::networkDataAvailable(int timeout) {
  const std::int64_t until = deadline();
  if (until == 0) return SocketConnection::networkDataAvailable(timeout);
  const std::int64_t left = until - nowMs();
  // The shorter wait wins: with 3000 ms left and a timeout of 1 s, it returns after 1000 ms
  // without expiring anything.
  if (readableWithin(socket(), std::min<std::int64_t>(std::max<std::int64_t>(left, 0), timeout * 1000LL)))
    return OFTrue;
  if (nowMs() >= until) expire();
  return OFFalse;
}

ssize_t ServerConnection::read(void* buf, size_t nbyte) {
  const std::int64_t until = deadline();
  // Even past the deadline a zero wait still polls once, so bytes already received are read.
  if (until != 0 && !readableWithin(socket(), std::max<std::int64_t>(until - nowMs(), 0))) {
    expire();
    // Set after expire(), whose shutdown call may change errno.
    errno = ETIMEDOUT;
    return -1;
  }
  const ssize_t n = SocketConnection::read(buf, nbyte);
  if (n > 0) framing_.follow(static_cast<const unsigned char*>(buf), static_cast<size_t>(n), nowMs);
  return n;
}

// Zero means no deadline, otherwise the earlier one holds. A PDU begun at 5000 with 60000 ms
// allowed gives 65000, but a handshake limit of 12000 would win.
std::int64_t ServerConnection::deadline() const {
  std::int64_t until = deadlines_->handshakeUntil;
  if (framing_.pduStart() != 0) {
    const std::int64_t pduUntil = framing_.pduStart() + deadlines_->pduMs;
    until = until == 0 ? pduUntil : std::min(until, pduUntil);
  }
  return until;
}

void ServerConnection::expire() {
  deadlines_->expired = true;
  registry_.shutdownReading(fd_);
}

// The -1 makes repeats harmless, as when the destructor follows close().
void ServerConnection::forget() {
  if (fd_ < 0) return;
  registry_.remove(fd_);
  fd_ = -1;
}

}  // namespace dicom
