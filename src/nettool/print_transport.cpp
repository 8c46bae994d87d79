#include "nettool/print_transport.h"

#include <dcmtk/dcmnet/dcmtrans.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace nettool {
namespace {

class DeadlineConnection : public DcmTCPConnection {
 public:
  DeadlineConnection(DcmNativeSocketType s, int seconds) : DcmTCPConnection(s), ms_(seconds * 1000) {}

  ssize_t read(void* buf, size_t n) override {
    if (!ready(POLLIN)) return -1;
    return DcmTCPConnection::read(buf, n);
  }

  ssize_t write(void* buf, size_t n) override {
    const char* at = static_cast<const char*>(buf);
    size_t left = n;
    while (left > 0) {
      if (!ready(POLLOUT)) return -1;
      const ssize_t sent = send(getSocket(), at, left, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return -1;
      }
      at += sent;
      left -= size_t(sent);
    }
    return ssize_t(n);
  }

  // The association layer asks with its own timeout (30 s for the handshake).
  OFBool networkDataAvailable(int timeout) override {
    const int seconds = ms_ / 1000;
    return DcmTCPConnection::networkDataAvailable(timeout < 0 || timeout > seconds ? seconds : timeout);
  }

 private:
  bool ready(short what) {
    pollfd p{getSocket(), what, 0};
    for (;;) {
      const int n = poll(&p, 1, ms_);
      if (n > 0) return true;
      if (n == 0) {
        errno = ETIMEDOUT;
        return false;
      }
      if (errno != EINTR) return false;
    }
  }

  int ms_;
};

}  // namespace

// The printer gets a plain TCP connection whatever the association asks for:
// TLS is refused before any connection is made.
DcmTransportConnection* PrinterTransport::createConnection(DcmNativeSocketType s, OFBool) {
  return new DeadlineConnection(s, seconds_);
}

}  // namespace nettool
