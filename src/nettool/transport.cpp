#include "nettool/transport.h"

#include "common/pdu_framing.h"

#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/dcmtrans.h>

#include <arpa/inet.h>
#include <dcmtk/dcmnet/dul.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/uio.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace nettool {
namespace {

// Written PDUs are gathered up to this size and sent in one call, at the latest
// when the connection is read, polled or closed: the peer never waits for them.
constexpr size_t kSendBatch = 256 * 1024;
constexpr size_t kSendDirect = 64 * 1024;
// A read smaller than this takes whatever else has arrived in the same call.
constexpr size_t kReadAhead = 256 * 1024;

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class CoalescingConnection : public DcmTCPConnection {
 public:
  CoalescingConnection(DcmNativeSocketType s, ReadDeadlines deadlines)
      : DcmTCPConnection(s), fd_(int(s)), deadlines_(deadlines) {
    if (deadlines_.requestMs > 0) requestUntil_ = nowMs() + deadlines_.requestMs;
  }
  // The base destructor closes the socket; what is held goes out first.
  ~CoalescingConnection() override { flush(); }

  ssize_t write(void* buf, size_t n) override {
    // A large PDU goes out from where it is, with what is held in front of it.
    if (n < kSendDirect && held_ + n <= kSendBatch) {
      if (hold_.empty()) hold_.resize(kSendBatch);
      std::memcpy(hold_.data() + held_, buf, n);
      held_ += n;
      return ssize_t(n);
    }
    iovec parts[2] = {{hold_.data(), held_}, {buf, n}};
    if (!sendAll(held_ ? parts : parts + 1, held_ ? 2 : 1)) return -1;
    held_ = 0;
    return ssize_t(n);
  }

  ssize_t read(void* buf, size_t n) override {
    if (!flush()) return -1;
    if (ahead_ < aheadEnd_) {
      const size_t take = std::min(n, aheadEnd_ - ahead_);
      std::memcpy(buf, readAhead_.data() + ahead_, take);
      ahead_ += take;
      return ssize_t(take);
    }
    if (n >= kReadAhead) return receive(buf, n, nullptr, 0);
    if (readAhead_.empty()) readAhead_.resize(kReadAhead);
    const ssize_t got = receive(buf, n, readAhead_.data(), readAhead_.size());
    if (got <= ssize_t(n)) return got;
    ahead_ = 0;
    aheadEnd_ = size_t(got) - n;
    return ssize_t(n);
  }

  OFBool networkDataAvailable(int timeout) override {
    if (!flush()) return OFTrue;  // the failure shows at the next read
    if (ahead_ < aheadEnd_) return OFTrue;
    const std::int64_t until = deadline();
    if (until == 0) return DcmTCPConnection::networkDataAvailable(timeout);
    const std::int64_t left = std::max<std::int64_t>(until - nowMs(), 0);
    if (readable(int(std::min<std::int64_t>(left, std::int64_t(timeout) * 1000)))) return OFTrue;
    // Past the deadline the next read fails at once.
    return nowMs() >= until ? OFTrue : OFFalse;
  }

  // Asked before a select on the sockets themselves (the move client waits so):
  // what is held must be on its way, and data read ahead is not visible there.
  OFBool isTransparentConnection() override {
    flush();
    return ahead_ >= aheadEnd_;
  }

  void close() override {
    flush();
    DcmTCPConnection::close();
  }

  void closeTransportConnection() override {
    flush();
    DcmTCPConnection::closeTransportConnection();
  }

  int socket() const { return fd_; }

  bool flush() {
    if (!held_) return true;
    iovec part{hold_.data(), held_};
    held_ = 0;
    return sendAll(&part, 1);
  }

 private:
  bool sendAll(iovec* parts, int count) {
    msghdr msg{};
    while (count > 0) {
      msg.msg_iov = parts;
      msg.msg_iovlen = size_t(count);
      const ssize_t sent = sendmsg(fd_, &msg, MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      size_t left = size_t(sent);
      while (count > 0 && left >= parts->iov_len) {
        left -= parts->iov_len;
        ++parts;
        --count;
      }
      if (count > 0) {
        parts->iov_base = static_cast<char*>(parts->iov_base) + left;
        parts->iov_len -= left;
      }
    }
    return true;
  }

  // One receive into the buffer and, after it, the spare; a deadline in force
  // bounds the wait for the first byte.
  ssize_t receive(void* buf, size_t n, void* spare, size_t spareSize) {
    iovec parts[2] = {{buf, n}, {spare, spareSize}};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = spare ? 2 : 1;
    const std::int64_t until = deadline();
    ssize_t got;
    for (;;) {
      got = recvmsg(fd_, &msg, until ? MSG_DONTWAIT : 0);
      if (got >= 0) break;
      if (errno == EINTR) continue;
      if (!until || (errno != EAGAIN && errno != EWOULDBLOCK)) return got;
      if (!readable(int(std::max<std::int64_t>(until - nowMs(), 0)))) {
        errno = ETIMEDOUT;
        return -1;
      }
    }
    if (got > 0 && size_t(got) < n + (spare ? spareSize : 0)) ackNow();
    if (got > 0 && (deadlines_.requestMs > 0 || deadlines_.pduMs > 0)) {
      follow(static_cast<const unsigned char*>(buf), std::min(size_t(got), n));
      if (size_t(got) > n) follow(static_cast<const unsigned char*>(spare), size_t(got) - n);
    }
    return got;
  }

  // The earliest deadline in force, 0 for none.
  std::int64_t deadline() const {
    std::int64_t until = requestUntil_;
    if (framing_.pduStart() != 0 && deadlines_.pduMs > 0) {
      const std::int64_t pduUntil = framing_.pduStart() + deadlines_.pduMs;
      until = until == 0 ? pduUntil : std::min(until, pduUntil);
    }
    return until;
  }

  bool readable(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    int r;
    do r = poll(&p, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    return r != 0;  // an error shows at the read
  }

  // The request's deadline ends with its first PDU's last byte.
  void follow(const unsigned char* p, size_t n) {
    if (framing_.follow(p, n, nowMs)) requestUntil_ = 0;
  }

  // Everything that had arrived is read: acknowledge it now, not after the
  // delayed-acknowledgement timer. A peer that keeps Nagle's algorithm on holds
  // its last small segment until then, and waited some 40 ms per object.
  void ackNow() {
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof(on));
  }

  int fd_;
  ReadDeadlines deadlines_;
  std::int64_t requestUntil_ = 0;
  common::PduFraming framing_;
  std::vector<char> hold_;
  size_t held_ = 0;
  std::vector<char> readAhead_;
  size_t ahead_ = 0, aheadEnd_ = 0;
};

class CoalescingLayer : public DcmTransportLayer {
 public:
  explicit CoalescingLayer(ReadDeadlines deadlines) : deadlines_(deadlines) {}
  DcmTransportConnection* createConnection(DcmNativeSocketType s, OFBool secure) override {
    if (secure) return nullptr;
    return new CoalescingConnection(s, deadlines_);
  }

 private:
  ReadDeadlines deadlines_;
};

}  // namespace

void useCoalescingTransport(T_ASC_Network* net, ReadDeadlines deadlines) {
  ASC_setTransportLayer(net, new CoalescingLayer(deadlines), 1);
}

void sendHeld(T_ASC_Association* assoc) {
  if (!assoc) return;
  // A failure shows at the next read, as for any held write.
  if (auto* conn = dynamic_cast<CoalescingConnection*>(DUL_getTransportConnection(assoc->DULassociation)))
    conn->flush();
}

int socketOf(T_ASC_Association* assoc) {
  auto* conn = assoc ? dynamic_cast<CoalescingConnection*>(DUL_getTransportConnection(assoc->DULassociation)) : nullptr;
  return conn ? conn->socket() : -1;
}

std::string peerAddress(T_ASC_Association* assoc) {
  if (!assoc) return "";
  auto* conn = dynamic_cast<CoalescingConnection*>(DUL_getTransportConnection(assoc->DULassociation));
  if (!conn) return "";
  sockaddr_storage peer{};
  socklen_t len = sizeof(peer);
  if (getpeername(conn->socket(), reinterpret_cast<sockaddr*>(&peer), &len) != 0) return "";
  char host[INET6_ADDRSTRLEN] = {};
  const void* addr = peer.ss_family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr)
                                                : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&peer)->sin_addr);
  if (!inet_ntop(peer.ss_family, addr, host, sizeof(host))) return "";
  return host;
}

}  // namespace nettool
