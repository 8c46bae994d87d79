#pragma once
// A listen port for a program the test starts, which must be told its port
// before it binds. A port the kernel handed out with bind(0) and then released
// can be handed out again, or used as the source port of a connection, before
// the program binds it; tests running side by side then take each other's
// ports. So the port comes from below the kernel's range for such ports, and a
// lock file keeps every other test process off it for this process's lifetime.
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace testsupport {

// The ports bind(0) and outgoing connections take from: [first, last].
inline std::pair<int, int> kernelPortRange() {
  int first = 32768, last = 60999;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(f, "%d %d", &first, &last) != 2) first = 32768, last = 60999;
    std::fclose(f);
  }
  return {first, last};
}

// Nothing is bound to the port on any address, not even a closing connection.
inline bool unbound(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

// Holds the port's lock file until this process ends; false when another
// process (or an earlier call of this one) holds it.
inline bool claim(quint16 port) {
  const QString folder = QDir::temp().filePath(QStringLiteral("lumivar-test-ports"));
  QDir().mkpath(folder);
  QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
  const QByteArray path = QFile::encodeName(QDir(folder).filePath(QString::number(port)));
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // the descriptor stays open: the lock lasts as long as the process
}

// A port free now that no other test will choose; 0 when none is left.
inline quint16 freePort() {
  const auto [first, last] = kernelPortRange();
  int low = 1024, high = 0;
  if (first - 1 - 1024 >= 1000) {
    low = std::max(1024, first - 16384);
    high = first - 1;
  } else if (65535 - last >= 1000) {
    low = last + 1;
    high = 65535;
  }
  if (high >= low) {
    const int span = high - low + 1;
    const int start = static_cast<int>(QRandomGenerator::global()->bounded(span));
    for (int i = 0; i < span; ++i) {
      const auto port = static_cast<quint16>(low + (start + i) % span);
      if (claim(port) && unbound(port)) return port;
    }
  }
  // No room outside the kernel's range: the kernel's choice, racy as it is.
  QTcpServer s;
  return s.listen(QHostAddress::LocalHost, 0) ? s.serverPort() : 0;
}

}  // namespace testsupport
