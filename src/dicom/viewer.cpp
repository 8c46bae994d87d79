// The Viewer: a façade over the server's parts. The accept thread and the
// admission of connections (admission.cpp), one thread per served connection
// (association_server.cpp) on connections with deadlines (server_connection.cpp),
// events marshalled to this object's thread (main_thread_calls.cpp), answers
// (dimse_answers.cpp) and what the toolkit does not document (dcmtk_internals.cpp).
#include "dicom/viewer.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/dul.h>
#include <dcmtk/oflog/oflog.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/threads.h"
#include "dicom/admission.h"
#include "dicom/association_server.h"
#include "dicom/dcmtk_access.h"
#include "dicom/server_context.h"

Q_LOGGING_CATEGORY(lcServer, "lumivar.dicom.server")

namespace dicom {

namespace {

// The toolkit's hand-over, checked once a process, before the first listen.
QString toolkitProblem() {
  static std::once_flag once;
  static QString problem;
  std::call_once(once, [] {
    dcmtk_internals::receiveHandedOverConnections();
    const std::string p = dcmtk_internals::selfTest();
    if (!p.empty())
      problem = QStringLiteral("the DICOM toolkit does not behave as this server was written for (DCMTK %1): %2")
                    .arg(QString::fromLatin1(PACKAGE_VERSION), QString::fromStdString(p));
  });
  return problem;
}

}  // namespace

struct Viewer::Private {
  explicit Private(Viewer* q)
      : ctx(q), admission(ctx, [this](int fd, const QString& address, bool refuse) {
          server.serveConnection(fd, address, refuse);
        }),
        server(ctx, admission) {}

  ServerContext ctx;
  Admission admission;
  AssociationServer server;
  ServerLimits limits;  // for the next listen()
  int listenFd = -1;
  quint16 port = 0;
  QString error;
  std::thread listener;

  bool fail(const QString& why) {
    error = why;
    return false;
  }
  // Finished only once its closed event has run too.
  int waitingFor() {
    return std::max(0, ctx.open.load() - ctx.calls.inHandler()) + ctx.calls.closesPending();
  }
};

Viewer::Viewer(QObject* parent) : QObject(parent), d_(std::make_unique<Private>(this)) {
  // No name lookups: the peer's address is logged as a number, and a resolver
  // that cannot answer would stall every association.
  dcmDisableGethostbyaddr.set(OFTrue);
}

Viewer::~Viewer() { stop(); }

void Viewer::setLimits(const ServerLimits& limits) { d_->limits = limits; }
ServerLimits Viewer::limits() const { return d_->limits; }

bool Viewer::listen(std::int32_t port, const QString& bindAddress) {
  if (d_->listenFd >= 0) return d_->fail(QStringLiteral("already listening on port %1").arg(d_->port));
  try {
    ensureDictionary();
  } catch (const Error& e) {
    return d_->fail(QString::fromLocal8Bit(e.what()));
  }
  if (const QString problem = toolkitProblem(); !problem.isEmpty()) return d_->fail(problem);
  if (port < 0 || port > 65535) return d_->fail(QStringLiteral("port %1 is outside 0..65535").arg(port));
  in_addr address{};
  address.s_addr = htonl(INADDR_ANY);
  if (!bindAddress.isEmpty() && ::inet_pton(AF_INET, bindAddress.toLatin1().constData(), &address) != 1)
    return d_->fail(QStringLiteral("not an IPv4 address: %1").arg(bindAddress));
  const QString where = bindAddress.isEmpty() ? QString::number(port) : bindAddress + ':' + QString::number(port);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr = address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 128) != 0) {
    const QString why = QString::fromLocal8Bit(strerror(errno));
    if (fd >= 0) ::close(fd);
    return d_->fail(QStringLiteral("cannot listen on port %1: %2").arg(where, why));
  }
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0) d_->port = ntohs(bound.sin_port);
  ServerContext& ctx = d_->ctx;
  ctx.limits = d_->limits;
  ctx.limits.maxAssociations = std::max(1, ctx.limits.maxAssociations);
  d_->admission.start();
  ctx.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ctx.stopping = false;
  ctx.refusing = false;
  ctx.connections.reopen();
  QString why;
  if (!common::startThread(d_->listener, [this, fd] { d_->admission.acceptLoop(fd); }, &why)) {
    ::close(ctx.wakeFd);
    ctx.wakeFd = -1;
    ::close(fd);
    return d_->fail(QStringLiteral("cannot listen on port %1: no thread to accept on (%2)").arg(where, why));
  }
  d_->listenFd = fd;
  d_->error.clear();
  ctx.trace(QStringLiteral("listening on port %1").arg(d_->port));
  return true;
}

bool Viewer::isListening() const { return d_->listenFd >= 0; }
quint16 Viewer::listeningPort() const { return d_->listenFd >= 0 ? d_->port : 0; }
QString Viewer::errorString() const { return d_->error; }
int Viewer::associationCount() const { return d_->ctx.open.load(); }

void Viewer::setNetworkLogging(bool on) {
  d_->ctx.logging = on;
  // The toolkit's own warnings about peers follow the same switch.
  OFLog::getLogger("dcmtk.dcmnet").setLogLevel(on ? OFLogger::WARN_LOG_LEVEL : OFLogger::FATAL_LOG_LEVEL);
}

bool Viewer::networkLogging() const { return d_->ctx.logging; }

void Viewer::stop() {
  if (d_->listenFd < 0) return;
  ServerContext& ctx = d_->ctx;
  ctx.stopping = true;
  ctx.calls.wakeAll();
  const uint64_t one = 1;
  if (::write(ctx.wakeFd, &one, sizeof one) < 0) { /* the flag alone ends the waits */ }
  ctx.connections.shutdownAll(true);
  if (d_->listener.joinable()) d_->listener.join();
  d_->admission.joinAll();
  ::close(d_->listenFd);
  d_->listenFd = -1;
  ::close(ctx.wakeFd);
  ctx.wakeFd = -1;
  ctx.trace(QStringLiteral("stopped listening on port %1").arg(d_->port));
}

int Viewer::drain(int timeoutMs) {
  if (d_->listenFd < 0) return 0;
  ServerContext& ctx = d_->ctx;
  ctx.refusing = true;
  const int count = d_->waitingFor();
  ctx.trace(QStringLiteral("draining: %1 associations open").arg(count));
  QElapsedTimer clock;
  clock.start();
  // Called from inside a handler too: the other associations' events must still
  // run, or none of them could end.
  // The tick bounds each wait for events, so the deadline is seen without spinning.
  QTimer tick;
  tick.start(20);
  while (d_->waitingFor() > 0 && clock.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ctx.calls.runNested();
  }
  if (d_->waitingFor() > 0) {
    ctx.trace(QStringLiteral("draining: %1 associations aborted").arg(d_->waitingFor()));
    ctx.connections.shutdownAll();
  }
  return count;
}

void Viewer::resumeAccepting() { d_->ctx.refusing = false; }

}  // namespace dicom
