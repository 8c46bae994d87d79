// Sends 500 CT images of 512x512 16-bit over 127.0.0.1 and prints the throughput
// of our store client into our storage server with the default PDU and with
// --max-pdu 131072, beside a plain loopback copy of the same bytes; then our
// client into the real peer and the real peer into our server.
#include "nettool/readback.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kImages = 500;
constexpr int kSide = 512;

quint16 freePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

bool waitListening(quint16 port, QProcess& p) {
  QDeadlineTimer deadline(20000);
  while (!deadline.hasExpired() && p.state() != QProcess::NotRunning) {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    if (probe.waitForConnected(200)) return true;
    QThread::msleep(20);
  }
  return false;
}

void startNode(QProcess& p, const QStringList& args) {
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("NODE_PATH", NETTOOL_NODE_MODULES);
  p.setProcessEnvironment(env);
  p.start("node", QStringList{NETTOOL_PEER_SCRIPT} + args);
}

quint16 waitReady(QProcess& p) {
  QDeadlineTimer deadline(30000);
  while (!deadline.hasExpired()) {
    while (p.canReadLine()) {
      const QByteArray line = p.readLine();
      if (line.startsWith("READY ")) return quint16(line.mid(6).trimmed().toUInt());
    }
    if (p.state() == QProcess::NotRunning) return 0;
    p.waitForReadyRead(200);
  }
  return 0;
}

void stop(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(5000)) {
    p.kill();
    p.waitForFinished();
  }
}

struct Result {
  double seconds = 0;
  int stored = 0;
  bool ok = false;
};

// Runs the sender to its end and times it; the receiver is already listening.
Result timeSender(QProcess& sender, const QString& program, const QStringList& args) {
  Result r;
  QElapsedTimer t;
  t.start();
  sender.start(program, args);
  r.ok = sender.waitForFinished(600000) && sender.exitStatus() == QProcess::NormalExit && sender.exitCode() == 0;
  r.seconds = double(t.nsecsElapsed()) / 1e9;
  return r;
}

int countFiles(const QString& dir, const QStringList& filter) {
  return int(QDir(dir).entryList(filter, QDir::Files).size());
}

QStringList serverArgs(quint16 port, const QString& out, const QStringList& extra) {
  return QStringList{"DSTORESCP", "127.0.0.1", QString::number(port), "-od", out} + extra;
}

// The same files' bytes through one loopback TCP connection: what the kernel
// alone moves, reading the files on one side and discarding on the other.
double loopbackCopySeconds(const QStringList& files) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listener, 1) != 0) return 0;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  QElapsedTimer t;
  t.start();
  std::thread sink([listener] {
    const int fd = accept(listener, nullptr, nullptr);
    std::vector<char> buf(1 << 20);
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
  });
  const int out = socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(out, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    std::vector<char> buf(1 << 20);
    for (const auto& name : files) {
      const int in = ::open(name.toLocal8Bit().constData(), O_RDONLY);
      ssize_t n;
      while ((n = ::read(in, buf.data(), buf.size())) > 0) {
        for (ssize_t at = 0; at < n;) {
          const ssize_t w = ::write(out, buf.data() + at, size_t(n - at));
          if (w <= 0) break;
          at += w;
        }
      }
      ::close(in);
    }
  }
  ::close(out);
  sink.join();
  ::close(listener);
  return double(t.nsecsElapsed()) / 1e9;
}

QStringList clientArgs(quint16 port, const QStringList& files) {
  return QStringList{"DSTORESCU", "127.0.0.1", QString::number(port), "--max-pdu", "131072"} + files;
}

void print(const char* name, const Result& r, double megabytes) {
  if (r.seconds <= 0) {
    std::printf("%-34s not measured: its receiver or sender did not start\n", name);
    return;
  }
  std::printf("%-34s %8.2f s %9.1f MB/s %8.1f images/s  (%d of %d stored%s)\n", name, r.seconds,
              megabytes / r.seconds, kImages / r.seconds, r.stored, kImages, r.ok ? "" : ", sender failed");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir in;
  if (!nettool::writeSyntheticImages(in.path().toStdString(), kImages, kSide, kSide)) {
    std::fprintf(stderr, "could not write the images\n");
    return 1;
  }
  QStringList files;
  qint64 bytes = 0;
  for (const auto& info : QDir(in.path()).entryInfoList({"*.dcm"}, QDir::Files, QDir::Name)) {
    files << info.filePath();
    bytes += info.size();
  }
  const double megabytes = double(bytes) / 1e6;
  std::printf("%d images of %dx%d 16-bit, %.1f MB, over 127.0.0.1\n", kImages, kSide, kSide, megabytes);

  // Our server receives from a sender program; the stored files are counted.
  const auto intoOurServer = [&](const QString& program, const QStringList& before, const QStringList& after,
                                 bool withNode, const QStringList& serverExtra) {
    QTemporaryDir out;
    QProcess server, sender;
    Result r;
    // The port was free when picked; another program may take it before the
    // server binds it, so a server that does not come up gets another one.
    quint16 port = 0;
    for (int attempt = 0; attempt < 3 && !port; ++attempt) {
      port = freePort();
      server.setStandardOutputFile(QProcess::nullDevice());
      server.start(NETTOOL_PROGRAM, serverArgs(port, out.path(), serverExtra));
      if (!waitListening(port, server)) {
        stop(server);
        port = 0;
      }
    }
    if (!port) return r;
    if (withNode) {
      auto env = QProcessEnvironment::systemEnvironment();
      env.insert("NODE_PATH", NETTOOL_NODE_MODULES);
      sender.setProcessEnvironment(env);
    }
    r = timeSender(sender, program, before + QStringList{QString::number(port)} + after);
    stop(server);
    r.stored = countFiles(out.path(), {"CT.*"});
    return r;
  };
  const QStringList bigPdu{"--max-pdu", "131072"};
  const double loopback = loopbackCopySeconds(files);
  const Result ours = intoOurServer(NETTOOL_PROGRAM, {"DSTORESCU", "127.0.0.1"}, files, false, {});
  const Result oursBig = intoOurServer(NETTOOL_PROGRAM, {"DSTORESCU", "127.0.0.1"}, bigPdu + files, false, bigPdu);
  // Without the node peers the pairs with dcmjs-dimse are not measured; ours still are.
  Result toPeer;
  Result fromPeer;
  {  // our client -> real peer
    QTemporaryDir out;
    QProcess peer, client;
    startNode(peer, {"scp", out.path()});
    if (const quint16 port = waitReady(peer)) {
      toPeer = timeSender(client, NETTOOL_PROGRAM, clientArgs(port, files));
      toPeer.stored = countFiles(out.path(), {"*.raw"});
    }
    stop(peer);
  }
  if (toPeer.ok) fromPeer = intoOurServer("node", {NETTOOL_PEER_SCRIPT, "store"}, files, true, bigPdu);

  std::printf("%-34s %8.2f s %9.1f MB/s\n", "loopback copy of the same bytes", loopback, megabytes / loopback);
  print("vellorandix -> vellorandix", ours, megabytes);
  print("  the same, --max-pdu 131072", oursBig, megabytes);
  print("vellorandix -> dcmjs-dimse (131072)", toPeer, megabytes);
  print("dcmjs-dimse -> vellorandix (131072)", fromPeer, megabytes);
  if (ours.seconds > 0 && oursBig.seconds > 0)
    std::printf("our pair against the loopback copy: %.0f %% (default PDU), %.0f %% (131072)\n",
                100 * loopback / ours.seconds, 100 * loopback / oursBig.seconds);
  const auto rate = [&](const Result& r) { return r.ok && r.seconds > 0 ? megabytes / r.seconds : 0.0; };
  std::printf("goal: 600 MB/s with the default PDU (whole processes, start-up included): %s\n",
              rate(ours) >= 600 ? "met" : "not met");
  std::printf("goal: 1000 MB/s with --max-pdu 131072: %s\n", rate(oursBig) >= 1000 ? "met" : "not met");
  return ours.ok && ours.stored == kImages && oursBig.ok && oursBig.stored == kImages ? 0 : 1;
}
