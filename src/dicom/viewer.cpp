#include "dicom/viewer.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/dul.h>
#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/oflog/oflog.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <set>
#include <mutex>
#include <thread>

#include "common/threads.h"
#include "dicom/dcmtk_access.h"
#include "dicom/dcmtk_internals.h"

Q_LOGGING_CATEGORY(lcServer, "lumivar.dicom.server")

namespace dicom {

namespace {

// Print Management meta SOP classes and their members, and Verification.
const char* kAbstractSyntaxes[] = {
    UID_VerificationSOPClass,
    UID_BasicGrayscalePrintManagementMetaSOPClass,
    UID_BasicColorPrintManagementMetaSOPClass,
    UID_BasicFilmSessionSOPClass,
    UID_BasicFilmBoxSOPClass,
    UID_BasicGrayscaleImageBoxSOPClass,
    UID_BasicColorImageBoxSOPClass,
    UID_PrinterSOPClass,
    UID_PresentationLUTSOPClass,
};
const char* kTransferSyntaxes[] = {
    UID_LittleEndianExplicitTransferSyntax,
    UID_LittleEndianImplicitTransferSyntax,
};

std::atomic<int> nextAssociationId{1};
// Threads that read a request only to refuse it, beyond the slots.
constexpr int kRefusers = 8;
// The largest PDU the server receives: the toolkit's most. A 512 KiB image
// comes in four pieces instead of thirty-two.
constexpr int kMaxReceivePdu = ASC_MAXIMUMPDUSIZE;

QString text(const char* s) { return QString::fromLatin1(s ? s : "").trimmed(); }

QString commandText(const DataSet& cmd, quint16 element) {
  return cmd.attributes().item(0x0000, element).text().trimmed();
}

quint16 commandNumber(const DataSet& cmd, quint16 element) {
  return static_cast<quint16>(cmd.attributes().item(0x0000, element).number());
}

void copyUid(DIC_UI& to, const QString& from) {
  const QByteArray b = from.toLatin1();
  OFStandard::strlcpy(to, b.constData(), sizeof(DIC_UI));
}

using Clock = std::chrono::steady_clock;

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Waits up to `ms` (negative: for ever) for `fd` to become readable.
bool readableWithin(int fd, std::int64_t ms) {
  pollfd p{fd, POLLIN, 0};
  const std::int64_t until = ms < 0 ? 0 : nowMs() + ms;
  for (;;) {
    const int wait = ms < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, until - nowMs()));
    const int n = ::poll(&p, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

// Every connection the server has open, so that stop() and a drain can cut
// short those the toolkit is reading from, which no wait of ours covers.
class ConnectionRegistry {
 public:
  void add(DcmNativeSocketType fd) {
    std::lock_guard lock(mutex_);
    fds_.insert(fd);
    // A connection the toolkit made after stop() began ends at once too.
    if (closing_) ::shutdown(fd, SHUT_RDWR);
  }
  void remove(DcmNativeSocketType fd) {
    std::lock_guard lock(mutex_);
    fds_.erase(fd);
  }
  // Under the lock, so no socket is closed (and its number reused) meanwhile.
  // With `forGood`, connections added later are shut down as they come.
  void shutdownAll(bool forGood = false) {
    std::lock_guard lock(mutex_);
    closing_ = closing_ || forGood;
    for (DcmNativeSocketType fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  void reopen() {
    std::lock_guard lock(mutex_);
    closing_ = false;
  }
  // Ends the reading only, so that an A-ABORT can still go out.
  void shutdownReading(DcmNativeSocketType fd) {
    std::lock_guard lock(mutex_);
    if (fds_.count(fd)) ::shutdown(fd, SHUT_RD);
  }

 private:
  std::mutex mutex_;
  std::set<DcmNativeSocketType> fds_;
  bool closing_ = false;
};

// The toolkit's read timeouts start again with every byte, so a peer that
// trickles its request or a PDU is never cut. These deadlines hold for the
// whole of it: the handshake from the connection, a PDU from its first byte.
struct ReadDeadlines {
  std::atomic<std::int64_t> handshakeUntil{0};  // 0 once the association is accepted; 1: reads end now
  std::int64_t pduMs = 60000;
  std::atomic<bool> expired{false};
};

class ServerConnection final : public DcmTCPConnection {
 public:
  ServerConnection(DcmNativeSocketType fd, ConnectionRegistry& registry, std::shared_ptr<ReadDeadlines> deadlines)
      : DcmTCPConnection(fd), registry_(registry), fd_(fd), deadlines_(std::move(deadlines)) {
    registry_.add(fd_);
  }
  ~ServerConnection() override { forget(); }
  void close() override {
    forget();
    DcmTCPConnection::close();
  }
  void closeTransportConnection() override {
    forget();
    DcmTCPConnection::closeTransportConnection();
  }

  OFBool networkDataAvailable(int timeout) override {
    const std::int64_t until = deadline();
    if (until == 0) return DcmTCPConnection::networkDataAvailable(timeout);
    const std::int64_t left = until - nowMs();
    if (readableWithin(getSocket(), std::min<std::int64_t>(std::max<std::int64_t>(left, 0), timeout * 1000LL)))
      return OFTrue;
    if (nowMs() >= until) expire();
    return OFFalse;
  }

  ssize_t read(void* buf, size_t nbyte) override {
    const std::int64_t until = deadline();
    if (until != 0 && !readableWithin(getSocket(), std::max<std::int64_t>(until - nowMs(), 0))) {
      expire();
      errno = ETIMEDOUT;
      return -1;
    }
    const ssize_t n = DcmTCPConnection::read(buf, nbyte);
    if (n > 0) follow(static_cast<const unsigned char*>(buf), static_cast<size_t>(n));
    return n;
  }

 private:
  std::int64_t deadline() const {
    std::int64_t until = deadlines_->handshakeUntil;
    if (pduStart_ != 0) {
      const std::int64_t pduUntil = pduStart_ + deadlines_->pduMs;
      until = until == 0 ? pduUntil : std::min(until, pduUntil);
    }
    return until;
  }
  void expire() {
    deadlines_->expired = true;
    registry_.shutdownReading(fd_);
  }
  // PDU framing: a type byte, a reserved byte and the body's length in four.
  void follow(const unsigned char* p, size_t n) {
    while (n > 0) {
      if (headerGot_ < 6) {
        if (headerGot_ == 0) pduStart_ = nowMs();
        header_[headerGot_++] = *p++;
        --n;
        if (headerGot_ == 6) {
          bodyLeft_ = (std::uint32_t(header_[2]) << 24) | (std::uint32_t(header_[3]) << 16) |
                      (std::uint32_t(header_[4]) << 8) | std::uint32_t(header_[5]);
          if (bodyLeft_ == 0) headerGot_ = 0, pduStart_ = 0;
        }
        continue;
      }
      const size_t take = std::min<size_t>(n, bodyLeft_);
      p += take;
      n -= take;
      bodyLeft_ -= take;
      if (bodyLeft_ == 0) headerGot_ = 0, pduStart_ = 0;
    }
  }
  void forget() {
    if (fd_ < 0) return;
    registry_.remove(fd_);
    fd_ = -1;
  }

  ConnectionRegistry& registry_;
  DcmNativeSocketType fd_;
  std::shared_ptr<ReadDeadlines> deadlines_;
  unsigned char header_[6] = {};
  int headerGot_ = 0;
  std::uint64_t bodyLeft_ = 0;
  std::int64_t pduStart_ = 0;
};

// Hands an accepted socket to the toolkit (see dcmtk_internals.h): the
// process-wide handle is set under this lock and reset by the layer below as
// soon as the toolkit has taken it.
std::mutex handOverMutex;
thread_local bool handingOver = false;

void endHandOver() {
  if (!handingOver) return;
  dcmExternalSocketHandle.set(DCMNET_INVALID_SOCKET);
  handingOver = false;
  handOverMutex.unlock();
}

class ServerLayer final : public DcmTransportLayer {
 public:
  ServerLayer(ConnectionRegistry& registry, std::shared_ptr<ReadDeadlines> deadlines)
      : registry_(registry), deadlines_(std::move(deadlines)) {}
  DcmTransportConnection* createConnection(DcmNativeSocketType openSocket, OFBool useSecureLayer) override {
    endHandOver();
    if (useSecureLayer) return nullptr;  // built without TLS
    return new ServerConnection(openSocket, registry_, deadlines_);
  }

 private:
  ConnectionRegistry& registry_;
  std::shared_ptr<ReadDeadlines> deadlines_;
};

// A fixed number of threads at most; a task is refused when all are busy.
class WorkerPool {
 public:
  explicit WorkerPool(int max) : max_(max) {}
  ~WorkerPool() { joinAll(); }
  // False when every thread is busy, or when a thread was needed and the
  // system would not make one (`why` says so then).
  bool tryRun(std::function<void()> task, QString* why = nullptr) {
    std::lock_guard lock(mutex_);
    if (stopping_ || busy_ >= max_) return false;
    if (static_cast<int>(threads_.size()) <= busy_) {
      std::thread t;
      if (!common::startThread(t, [this] { work(); }, why)) return false;
      threads_.push_back(std::move(t));
    }
    ++busy_;
    tasks_.push_back(std::move(task));
    wake_.notify_one();
    return true;
  }
  void joinAll() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
    std::lock_guard lock(mutex_);
    stopping_ = false;
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
      --busy_;
    }
  }
  const int max_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  int busy_ = 0;
  bool stopping_ = false;
};

// The numeric address of a connected peer.
QString peerAddressOf(const sockaddr_storage& peer) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, buf, sizeof buf);
  else if (peer.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, buf, sizeof buf);
  return QString::fromLatin1(buf);
}

// Sends an A-ABORT without waiting for the peer to hang up, which the toolkit
// otherwise does for as long as its timeout: a peer that never does would keep
// the slot.
void abortNow(T_ASC_Association* assoc, ReadDeadlines& deadlines) {
  deadlines.handshakeUntil = 1;
  ASC_abortAssociation(assoc);
}

// The same for a rejection: the peer is not waited for to hang up.
void reject(T_ASC_Association*& assoc, ReadDeadlines& deadlines, T_ASC_RejectParameters why) {
  deadlines.handshakeUntil = 1;
  ASC_rejectAssociation(assoc, &why);
  ASC_dropAssociation(assoc);
  ASC_destroyAssociation(&assoc);
}

}  // namespace

// ---------------------------------------------------------------- Association

struct Association::Impl {
  QString address;
  QString calling;
  QString called;
  int id = 0;
  std::shared_ptr<void> object;
};

Association::Association(std::unique_ptr<Impl> d) : d_(std::move(d)) {}
Association::~Association() = default;
QString Association::firstPeerText() const { return d_->address; }
QString Association::secondPeerText() const { return d_->calling; }
QString Association::calledAeTitle() const { return d_->called; }
int Association::id() const { return d_->id; }
std::shared_ptr<void> Association::object() const { return d_->object; }
void Association::setObject(std::shared_ptr<void> object) { d_->object = std::move(object); }

struct Request::Impl {
  DataSet command;
  DataSet data;
  bool hasData = false;
  Association* association = nullptr;
  std::optional<quint16> status;
  std::optional<DataSet> response;
  // Set by the network side for requests whose answer may wait.
  std::function<std::function<void(quint16)>()> deferral;
  bool deferred = false;
};

struct ViewerAccess {
  static Request::Impl& impl(Request& r) { return *r.d_; }
  // A request that owns `dataSet` as it is (the network's, read for it alone).
  static std::unique_ptr<Request> request(const DataSet& commandSet, const DataSet& dataSet, Association* association) {
    auto impl = std::make_unique<Request::Impl>();
    impl->command = commandSet;
    impl->data = dataSet;
    impl->hasData = !dataSet.isEmpty();
    impl->association = association;
    return std::unique_ptr<Request>(new Request(std::move(impl)));
  }
  static std::shared_ptr<Association> make(QString address, QString calling, QString called) {
    auto impl = std::make_unique<Association::Impl>();
    impl->address = std::move(address);
    impl->calling = std::move(calling);
    impl->called = std::move(called);
    impl->id = nextAssociationId++;
    return std::shared_ptr<Association>(new Association(std::move(impl)));
  }
};

std::shared_ptr<Association> Viewer::makeAssociation(const QString& firstPeerText, const QString& secondPeerText) {
  return ViewerAccess::make(firstPeerText, secondPeerText, QString());
}

// -------------------------------------------------------------------- Request


Request::Request(std::unique_ptr<Impl> d) : d_(std::move(d)) {}
Request::~Request() = default;

std::unique_ptr<Request> Request::make(const DataSet& commandSet, const DataSet& dataSet, Association* association) {
  return ViewerAccess::request(commandSet, dataSet.isEmpty() ? dataSet : dataSet.clone(), association);
}

DataSet Request::commandSet() const { return d_->command; }
DataSet Request::dataSet() const { return d_->data; }
bool Request::hasDataSet() const { return d_->hasData; }
quint16 Request::commandField() const { return commandNumber(d_->command, 0x0100); }
quint16 Request::messageId() const { return commandNumber(d_->command, 0x0110); }
QString Request::affectedSopClassUid() const { return commandText(d_->command, 0x0002); }
QString Request::affectedSopInstanceUid() const { return commandText(d_->command, 0x1000); }
QString Request::requestedSopClassUid() const { return commandText(d_->command, 0x0003); }
QString Request::requestedSopInstanceUid() const { return commandText(d_->command, 0x1001); }
quint16 Request::actionTypeId() const { return commandNumber(d_->command, 0x1008); }
Association* Request::association() const { return d_->association; }
void Request::setResponseDataSet(const DataSet& dataSet) { d_->response = dataSet; }
void Request::setStatus(quint16 status) { d_->status = status; }
std::optional<quint16> Request::status() const { return d_->status; }
std::optional<DataSet> Request::responseDataSet() const { return d_->response; }
std::function<void(quint16)> Request::deferAnswer() {
  if (!d_->deferral || d_->deferred) return {};
  d_->deferred = true;
  return d_->deferral();
}

// --------------------------------------------------------------------- Viewer

// One call of the Viewer's thread made by a network thread, which waits for it.
struct MainCall {
  std::function<void()> run;
  std::condition_variable wake;  // its own: only its waiter wakes when it is done
  int associationId = 0;   // whose event it is
  bool started = false;    // the Viewer's thread has begun it
  bool done = false;
  bool cancelled = false;  // given up before it began: it never runs
  bool threw = false;
  bool isClose = false;    // an association's closed event
};

struct Viewer::Private {
  Viewer* q = nullptr;
  ServerLimits limits;
  ServerLimits active;  // the limits of the running listener
  int listenFd = -1;
  quint16 port = 0;
  QString error;
  std::atomic<bool> logging{true};
  std::atomic<bool> stopping{false};
  std::atomic<bool> refusing{false};  // draining before a restart
  int wakeFd = -1;  // eventfd; readable once stop() begins

  std::mutex mutex;  // guards the calls' state, the slot counts
  // The wake-ups of the network threads waiting now, so stop() reaches them all.
  std::set<std::condition_variable*> sleepers;
  std::thread listener;
  std::unique_ptr<WorkerPool> workers;   // one per admitted connection
  std::unique_ptr<WorkerPool> refusers;  // read a request only to refuse it
  std::map<QString, int> admittedByAddress;
  int admitted = 0;  // admitted connections, from accept to their end
  std::atomic<int> open{0};  // accepted associations
  std::atomic<int> closesPending{0};  // closed events not yet run
  std::set<int> inHandler;   // associations whose event runs on the Viewer's thread

  // Events waiting for the Viewer's thread; a handler that spins the event loop
  // does not let the next event in before it returns.
  std::deque<std::shared_ptr<MainCall>> pending;
  bool dispatching = false;

  ConnectionRegistry connections;

  void trace(const QString& line) const {
    if (logging) qCInfo(lcServer).noquote() << line;
  }

  // Network side: hands `call` to the Viewer's thread behind every earlier event.
  void post(const std::shared_ptr<MainCall>& call) {
    QMetaObject::invokeMethod(
        q, [this, call] { deliver(call); }, Qt::QueuedConnection);
  }

  // Network side: runs `call` on the Viewer's thread and waits for it; false when
  // the server stops first (a handler may itself stop the server, so a call
  // already begun is not waited for either).
  bool callAndWait(const std::shared_ptr<MainCall>& call) {
    post(call);
    std::unique_lock lock(mutex);
    if (!sleepUntil(lock, call->wake, [&] { return call->done; })) call->cancelled = true;
    return call->done;
  }

  // Network side, `mutex` held: waits on `wake` until `ready` or the server
  // stops; returns `ready()`. Whoever makes it ready notifies `wake` under
  // the mutex, so no other waiter wakes for it.
  template <class Ready>
  bool sleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, Ready ready) {
    sleepers.insert(&wake);
    wake.wait(lock, [&] { return ready() || stopping.load(); });
    sleepers.erase(&wake);
    return ready();
  }

  // Viewer's thread.
  void deliver(const std::shared_ptr<MainCall>& call) {
    pending.push_back(call);
    if (dispatching) return;
    dispatching = true;
    runPending();
    dispatching = false;
  }

  void runPending() {
    while (!pending.empty()) {
      std::shared_ptr<MainCall> next = pending.front();
      pending.pop_front();
      {
        std::lock_guard lock(mutex);
        if (next->cancelled) continue;
        next->started = true;
        inHandler.insert(next->associationId);
      }
      bool threw = false;
      try {
        next->run();
      } catch (const std::exception& e) {
        threw = true;
        trace(QStringLiteral("event handler failed: %1").arg(QString::fromLocal8Bit(e.what())));
      } catch (...) {
        threw = true;
        trace(QStringLiteral("event handler failed"));
      }
      {
        std::lock_guard lock(mutex);
        next->threw = threw;
        next->done = true;
        inHandler.erase(next->associationId);
        next->wake.notify_one();
      }
      if (next->isClose) --closesPending;
    }
  }

  // Waits until the socket has data, the time is up (false, timedOut set) or
  // the server stops (false).
  bool waitReadable(int fd, int timeoutMs, bool* timedOut) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const std::int64_t until = nowMs() + timeoutMs;
    for (;;) {
      const int n = ::poll(fds, 2, static_cast<int>(std::max<std::int64_t>(0, until - nowMs())));
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) *timedOut = true;
      if (n <= 0 || fds[1].revents) return false;
      return true;
    }
  }

  int pduSeconds() const { return std::max(1, (active.pduMs + 999) / 1000); }
  void acceptLoop();
  void admit(int fd, const QString& address);
  void release(const QString& address);
  // Serves one handed-over connection to its end; `refuse` reads its request only
  // to refuse it.
  void serveConnection(int fd, const QString& address, bool refuse);
  // Serves one association to its end; returns its closed event (null when it
  // was refused before its request event).
  std::shared_ptr<MainCall> serve(T_ASC_Association* assoc, const std::shared_ptr<ReadDeadlines>& deadlines);
  // Answers one command; true for a print request (not a C-ECHO or a command
  // this server does not serve).
  bool handleCommand(T_ASC_Association* assoc, const std::shared_ptr<Association>& association,
                     T_ASC_PresentationContextID presId, T_DIMSE_Message& msg, DcmDataset* commandSet);
  bool answerUnparsed(T_ASC_Association* assoc, T_ASC_PresentationContextID presId, DcmDataset* commandSet);
};

Viewer::Viewer(QObject* parent) : QObject(parent), d_(std::make_unique<Private>()) {
  d_->q = this;
  // No name lookups: the peer's address is logged as a number, and a resolver
  // that cannot answer would stall every association.
  dcmDisableGethostbyaddr.set(OFTrue);
}

Viewer::~Viewer() { stop(); }

void Viewer::setLimits(const ServerLimits& limits) { d_->limits = limits; }
ServerLimits Viewer::limits() const { return d_->limits; }

bool Viewer::listen(std::int32_t port, const QString& bindAddress) {
  if (d_->listenFd >= 0) {
    d_->error = QStringLiteral("already listening on port %1").arg(d_->port);
    return false;
  }
  try {
    ensureDictionary();
  } catch (const Error& e) {
    d_->error = QString::fromLocal8Bit(e.what());
    return false;
  }
  if (port < 0 || port > 65535) {
    d_->error = QStringLiteral("port %1 is outside 0..65535").arg(port);
    return false;
  }
  in_addr address{};
  address.s_addr = htonl(INADDR_ANY);
  if (!bindAddress.isEmpty() && ::inet_pton(AF_INET, bindAddress.toLatin1().constData(), &address) != 1) {
    d_->error = QStringLiteral("not an IPv4 address: %1").arg(bindAddress);
    return false;
  }
  const QString where = bindAddress.isEmpty() ? QString::number(port) : bindAddress + ':' + QString::number(port);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr = address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 128) != 0) {
    d_->error = QStringLiteral("cannot listen on port %1: %2").arg(where, QString::fromLocal8Bit(strerror(errno)));
    if (fd >= 0) ::close(fd);
    return false;
  }
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0) d_->port = ntohs(bound.sin_port);
  dcmtk_internals::receiveHandedOverConnections();
  d_->active = d_->limits;
  d_->active.maxAssociations = std::max(1, d_->active.maxAssociations);
  // A few threads more than slots: a worker that has given its slot back may not
  // be free for the next task yet.
  d_->workers = std::make_unique<WorkerPool>(d_->active.maxAssociations + 4);
  d_->refusers = std::make_unique<WorkerPool>(kRefusers);
  d_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  d_->stopping = false;
  d_->refusing = false;
  d_->listenFd = fd;
  d_->connections.reopen();
  d_->error.clear();
  QString why;
  if (!common::startThread(d_->listener, [this] { d_->acceptLoop(); }, &why)) {
    d_->error = QStringLiteral("cannot listen on port %1: no thread to accept on (%2)").arg(where, why);
    d_->workers.reset();
    d_->refusers.reset();
    ::close(d_->wakeFd);
    d_->wakeFd = -1;
    ::close(fd);
    d_->listenFd = -1;
    return false;
  }
  d_->trace(QStringLiteral("listening on port %1").arg(d_->port));
  return true;
}

bool Viewer::isListening() const { return d_->listenFd >= 0; }
quint16 Viewer::listeningPort() const { return d_->listenFd >= 0 ? d_->port : 0; }
QString Viewer::errorString() const { return d_->error; }
int Viewer::associationCount() const { return d_->open.load(); }

void Viewer::setNetworkLogging(bool on) {
  d_->logging = on;
  // The toolkit's own warnings about peers follow the same switch.
  OFLog::getLogger("dcmtk.dcmnet").setLogLevel(on ? OFLogger::WARN_LOG_LEVEL : OFLogger::FATAL_LOG_LEVEL);
}

bool Viewer::networkLogging() const { return d_->logging; }

void Viewer::stop() {
  if (d_->listenFd < 0) return;
  {
    std::lock_guard lock(d_->mutex);
    d_->stopping = true;
    for (std::condition_variable* wake : d_->sleepers) wake->notify_one();
  }
  const uint64_t one = 1;
  if (::write(d_->wakeFd, &one, sizeof one) < 0) { /* the flag alone ends the waits */ }
  d_->connections.shutdownAll(true);
  if (d_->listener.joinable()) d_->listener.join();
  d_->workers->joinAll();
  d_->refusers->joinAll();
  ::close(d_->listenFd);
  d_->listenFd = -1;
  ::close(d_->wakeFd);
  d_->wakeFd = -1;
  d_->trace(QStringLiteral("stopped listening on port %1").arg(d_->port));
}

int Viewer::drain(int timeoutMs) {
  if (d_->listenFd < 0) return 0;
  d_->refusing = true;
  auto waitingFor = [this] {
    std::lock_guard lock(d_->mutex);
    // Finished only once its closed event has run too.
    return std::max(0, d_->open.load() - static_cast<int>(d_->inHandler.size())) + d_->closesPending.load();
  };
  const int count = waitingFor();
  d_->trace(QStringLiteral("draining: %1 associations open").arg(count));
  QElapsedTimer clock;
  clock.start();
  // Called from inside a handler too: the other associations' events must still
  // run, or none of them could end.
  // The tick bounds each wait for events, so the deadline is seen without spinning.
  QTimer tick;
  tick.start(20);
  while (waitingFor() > 0 && clock.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (d_->dispatching) d_->runPending();
  }
  if (waitingFor() > 0) {
    d_->trace(QStringLiteral("draining: %1 associations aborted").arg(waitingFor()));
    d_->connections.shutdownAll();
  }
  return count;
}

void Viewer::resumeAccepting() { d_->refusing = false; }

void Viewer::Private::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents || stopping) return;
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
void Viewer::Private::admit(int fd, const QString& address) {
  const int share = std::max(1, active.maxAssociations / 4);
  bool refuse = refusing;
  {
    std::lock_guard lock(mutex);
    if (admitted >= active.maxAssociations || admittedByAddress[address] >= share) refuse = true;
    if (!refuse) {
      ++admitted;
      ++admittedByAddress[address];
    }
  }
  QString why;
  if (!refuse) {
    if (workers->tryRun([this, fd, address] { serveConnection(fd, address, false); }, &why)) return;
    release(address);
    if (!why.isEmpty())
      qCWarning(lcServer).noquote() << QStringLiteral("connection from %1 refused: no thread to serve it (%2)")
                                           .arg(address, why);
  }
  why.clear();
  if (!refusers->tryRun([this, fd, address] { serveConnection(fd, address, true); }, &why)) {
    if (!why.isEmpty())
      qCWarning(lcServer).noquote() << QStringLiteral("connection from %1 closed: no thread to refuse it (%2)")
                                           .arg(address, why);
    else
      trace(QStringLiteral("connection from %1 closed: too many at once").arg(address));
    ::close(fd);
  }
}

void Viewer::Private::release(const QString& address) {
  std::lock_guard lock(mutex);
  --admitted;
  if (--admittedByAddress[address] <= 0) admittedByAddress.erase(address);
}

void Viewer::Private::serveConnection(int fd, const QString& address, bool refuse) {
  auto deadlines = std::make_shared<ReadDeadlines>();
  deadlines->handshakeUntil = nowMs() + active.handshakeMs;
  deadlines->pduMs = active.pduMs;
  // A network of its own for every connection: nothing of the toolkit's is
  // shared between threads.
  T_ASC_Network* net = nullptr;
  const int handshakeSeconds = std::max(1, (active.handshakeMs + 999) / 1000);
  if (stopping || ASC_initializeNetwork(NET_ACCEPTOR, 0, handshakeSeconds, &net).bad()) {
    ::close(fd);
    if (!refuse) release(address);
    return;
  }
  ASC_setTransportLayer(net, new ServerLayer(connections, deadlines), 1);
  T_ASC_Association* assoc = nullptr;
  handOverMutex.lock();
  handingOver = true;
  dcmExternalSocketHandle.set(fd);
  OFCondition cond = ASC_receiveAssociation(net, &assoc, kMaxReceivePdu, nullptr, nullptr, OFFalse, DUL_NOBLOCK,
                                            handshakeSeconds);
  const bool taken = !handingOver;
  endHandOver();
  if (!taken) ::close(fd);  // the toolkit never made a connection of it

  std::shared_ptr<MainCall> closed;
  if (cond.bad()) {
    if (deadlines->expired)
      trace(QStringLiteral("association request cut: not complete within %1 ms").arg(active.handshakeMs));
    else if (cond != DUL_NOASSOCIATIONREQUEST)
      trace(QStringLiteral("association request refused: %1").arg(conditionText(cond)));
    if (assoc) {
      ASC_dropAssociation(assoc);
      ASC_destroyAssociation(&assoc);
    }
  } else if (refuse || refusing) {
    reject(assoc, *deadlines, {ASC_RESULT_REJECTEDTRANSIENT, ASC_SOURCE_SERVICEPROVIDER_PRESENTATION_RELATED,
                   ASC_REASON_SP_PRES_LOCALLIMITEXCEEDED});
    trace(refusing ? QStringLiteral("association rejected: the server is about to restart")
                   : QStringLiteral("association rejected: no slot free for it"));
  } else {
    ++open;
    closed = serve(assoc, deadlines);
    // Counted before the association stops being open, so a drain never sees neither.
    if (closed) ++closesPending;
    --open;
  }
  ASC_dropNetwork(&net);
  // The slot is free before the close is told.
  if (!refuse) release(address);
  if (closed) post(closed);
}

std::shared_ptr<MainCall> Viewer::Private::serve(T_ASC_Association* assoc,
                                                 const std::shared_ptr<ReadDeadlines>& deadlines) {
  char context[65] = {};
  ASC_getApplicationContextName(assoc->params, context, sizeof context);
  if (std::strcmp(context, UID_StandardApplicationContext) != 0) {
    reject(assoc, *deadlines, {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_APPCONTEXTNAMENOTSUPPORTED});
    trace(QStringLiteral("association rejected: application context \"%1\" is not DICOM's")
              .arg(QString::fromLatin1(context)));
    return nullptr;
  }
  OFCondition cond = ASC_acceptContextsWithPreferredTransferSyntaxes(
      assoc->params, kAbstractSyntaxes, DIM_OF(kAbstractSyntaxes), kTransferSyntaxes, DIM_OF(kTransferSyntaxes));
  const auto& dul = assoc->params->DULparams;
  auto association = ViewerAccess::make(text(dul.callingPresentationAddress), text(dul.callingAPTitle),
                                        text(dul.calledAPTitle));
  const QString who = QStringLiteral("#%1 %2 (%3)").arg(association->id()).arg(association->firstPeerText(),
                                                                               association->secondPeerText());
  if (cond.bad() || ASC_countAcceptedPresentationContexts(assoc->params) == 0) {
    reject(assoc, *deadlines, {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_NOREASON});
    trace(QStringLiteral("association %1 rejected: no presentation context it proposed is served").arg(who));
    return nullptr;
  }

  auto request = std::make_shared<MainCall>();
  request->associationId = association->id();
  request->run = [this, association] { emit q->associationRequest(association.get()); };
  const bool handled = callAndWait(request);
  // Once its request event has begun, the closed event follows whatever becomes
  // of the association.
  auto closed = std::make_shared<MainCall>();
  closed->associationId = association->id();
  closed->isClose = true;
  closed->run = [this, association] { emit q->associationClosed(association.get()); };

  if (!handled || ASC_acknowledgeAssociation(assoc).bad()) {
    if (!stopping) abortNow(assoc, *deadlines);
    ASC_dropAssociation(assoc);
    ASC_destroyAssociation(&assoc);
    trace(QStringLiteral("association %1 ended before it began").arg(who));
    std::lock_guard lock(mutex);
    return request->started ? closed : nullptr;
  }
  deadlines->handshakeUntil = 0;
  trace(QStringLiteral("association %1 accepted").arg(who));

  const int fd = dcmtk_internals::socketOf(assoc);
  // A response goes out in two PDUs (command, data set); without this the second
  // waits for the peer's delayed acknowledgement of the first.
  const int noDelay = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  // Only print requests keep an association alive: a peer that does nothing
  // but C-ECHO would otherwise hold its slot for ever.
  std::int64_t idleUntil = nowMs() + active.idleMs;
  for (;;) {
    bool idle = nowMs() >= idleUntil;
    if (idle || (!ASC_dataWaiting(assoc, 0) &&
                 !waitReadable(fd, static_cast<int>(std::max<std::int64_t>(0, idleUntil - nowMs())), &idle))) {
      if (idle) {
        trace(QStringLiteral("association %1 aborted: no print request for %2 ms").arg(who).arg(active.idleMs));
        abortNow(assoc, *deadlines);
      } else {
        // Closed without an A-ABORT, which would wait for the peer to hang up.
        trace(QStringLiteral("association %1 aborted: server stopping").arg(who));
      }
      break;
    }
    T_ASC_PresentationContextID presId = 0;
    T_DIMSE_Message msg;
    DcmDataset* commandSet = nullptr;
    cond = DIMSE_receiveCommand(assoc, DIMSE_NONBLOCKING, pduSeconds(), &presId, &msg, nullptr, &commandSet);
    std::unique_ptr<DcmDataset> commandGuard(commandSet);
    if (deadlines->expired) {
      trace(QStringLiteral("association %1 aborted: a PDU took longer than %2 ms").arg(who).arg(active.pduMs));
      abortNow(assoc, *deadlines);
      break;
    }
    if (cond == DUL_PEERREQUESTEDRELEASE) {
      ASC_acknowledgeRelease(assoc);
      trace(QStringLiteral("association %1 released").arg(who));
      break;
    }
    if (cond == DUL_PEERABORTEDASSOCIATION) {
      trace(QStringLiteral("association %1 aborted by the peer").arg(who));
      break;
    }
    if (cond == DIMSE_NODATAAVAILABLE) continue;
    if (cond.bad() && commandSet && answerUnparsed(assoc, presId, commandSet)) {
      trace(QStringLiteral("association %1: unknown command answered as not served (%2)").arg(who, conditionText(cond)));
      continue;
    }
    if (cond.bad()) {
      trace(QStringLiteral("association %1 aborted: %2").arg(who, conditionText(cond)));
      abortNow(assoc, *deadlines);
      break;
    }
    if (stopping) break;
    try {
      if (handleCommand(assoc, association, presId, msg, commandSet)) idleUntil = nowMs() + active.idleMs;
    } catch (const Error& e) {
      trace(QStringLiteral("association %1 aborted: %2").arg(who, QString::fromLocal8Bit(e.what())));
      if (!stopping) abortNow(assoc, *deadlines);
      break;
    }
  }
  ASC_dropAssociation(assoc);
  ASC_destroyAssociation(&assoc);
  return closed;
}

namespace {

// Sends a response; throws Error when the association can no longer carry it.
void send(T_ASC_Association* assoc, T_ASC_PresentationContextID presId, T_DIMSE_Message& rsp, DcmDataset* data) {
  const OFCondition cond = DIMSE_sendMessageUsingMemoryData(assoc, presId, &rsp, nullptr, data, nullptr, nullptr);
  if (cond.bad()) throw Error(QStringLiteral("response not sent: %1").arg(conditionText(cond)).toStdString());
}

// Every response struct of the toolkit names these fields alike.
template <class Rsp>
void fill(Rsp& r, DIC_US messageId, const QString& sopClass, unsigned classOpt, DIC_US status,
          T_DIMSE_DataSetType dataType) {
  r.MessageIDBeingRespondedTo = messageId;
  copyUid(r.AffectedSOPClassUID, sopClass);
  r.opts = classOpt;
  r.DimseStatus = status;
  r.DataSetType = dataType;
}

template <class Rsp>
void withInstance(Rsp& r, const QString& sopInstance, unsigned instanceOpt) {
  copyUid(r.AffectedSOPInstanceUID, sopInstance);
  r.opts |= instanceOpt;
}

// Answers a request that this server does not serve with "unrecognized operation".
bool answerUnserved(T_ASC_Association* assoc, T_ASC_PresentationContextID presId, const T_DIMSE_Message& msg) {
  T_DIMSE_Message rsp;
  std::memset(&rsp, 0, sizeof rsp);
  const DIC_US st = status::UnrecognizedOperation;
  const auto& m = msg.msg;
  switch (msg.CommandField) {
    case DIMSE_C_STORE_RQ:
      rsp.CommandField = DIMSE_C_STORE_RSP;
      fill(rsp.msg.CStoreRSP, m.CStoreRQ.MessageID, text(m.CStoreRQ.AffectedSOPClassUID), O_STORE_AFFECTEDSOPCLASSUID,
           st, DIMSE_DATASET_NULL);
      withInstance(rsp.msg.CStoreRSP, text(m.CStoreRQ.AffectedSOPInstanceUID), O_STORE_AFFECTEDSOPINSTANCEUID);
      break;
    case DIMSE_C_FIND_RQ:
      rsp.CommandField = DIMSE_C_FIND_RSP;
      fill(rsp.msg.CFindRSP, m.CFindRQ.MessageID, text(m.CFindRQ.AffectedSOPClassUID), O_FIND_AFFECTEDSOPCLASSUID, st,
           DIMSE_DATASET_NULL);
      break;
    case DIMSE_C_GET_RQ:
      rsp.CommandField = DIMSE_C_GET_RSP;
      fill(rsp.msg.CGetRSP, m.CGetRQ.MessageID, text(m.CGetRQ.AffectedSOPClassUID), O_GET_AFFECTEDSOPCLASSUID, st,
           DIMSE_DATASET_NULL);
      break;
    case DIMSE_C_MOVE_RQ:
      rsp.CommandField = DIMSE_C_MOVE_RSP;
      fill(rsp.msg.CMoveRSP, m.CMoveRQ.MessageID, text(m.CMoveRQ.AffectedSOPClassUID), O_MOVE_AFFECTEDSOPCLASSUID, st,
           DIMSE_DATASET_NULL);
      break;
    default:
      return false;  // a C-CANCEL or a response: nothing to answer
  }
  send(assoc, presId, rsp, nullptr);
  return true;
}

// The response of a normalised request, from what the handler set.
T_DIMSE_Message normalisedResponse(const T_DIMSE_Message& msg, const Request& request, quint16 status,
                                   DcmDataset* data) {
  T_DIMSE_Message rsp;
  std::memset(&rsp, 0, sizeof rsp);
  const T_DIMSE_DataSetType dataType = data ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
  const QString requestedClass = request.requestedSopClassUid();
  const QString requestedInstance = request.requestedSopInstanceUid();
  const auto& m = msg.msg;
  switch (msg.CommandField) {
    case DIMSE_N_GET_RQ:
      rsp.CommandField = DIMSE_N_GET_RSP;
      fill(rsp.msg.NGetRSP, m.NGetRQ.MessageID, requestedClass, O_NGET_AFFECTEDSOPCLASSUID, status, dataType);
      withInstance(rsp.msg.NGetRSP, requestedInstance, O_NGET_AFFECTEDSOPINSTANCEUID);
      break;
    case DIMSE_N_SET_RQ:
      rsp.CommandField = DIMSE_N_SET_RSP;
      fill(rsp.msg.NSetRSP, m.NSetRQ.MessageID, requestedClass, O_NSET_AFFECTEDSOPCLASSUID, status, dataType);
      withInstance(rsp.msg.NSetRSP, requestedInstance, O_NSET_AFFECTEDSOPINSTANCEUID);
      break;
    case DIMSE_N_ACTION_RQ:
      rsp.CommandField = DIMSE_N_ACTION_RSP;
      fill(rsp.msg.NActionRSP, m.NActionRQ.MessageID, requestedClass, O_NACTION_AFFECTEDSOPCLASSUID, status, dataType);
      withInstance(rsp.msg.NActionRSP, requestedInstance, O_NACTION_AFFECTEDSOPINSTANCEUID);
      rsp.msg.NActionRSP.ActionTypeID = m.NActionRQ.ActionTypeID;
      rsp.msg.NActionRSP.opts |= O_NACTION_ACTIONTYPEID;
      break;
    case DIMSE_N_CREATE_RQ: {
      rsp.CommandField = DIMSE_N_CREATE_RSP;
      fill(rsp.msg.NCreateRSP, m.NCreateRQ.MessageID, request.affectedSopClassUid(), O_NCREATE_AFFECTEDSOPCLASSUID,
           status, dataType);
      // The instance the server made when the peer left the UID to it.
      QString instance = request.affectedSopInstanceUid();
      if (instance.isEmpty() && data) {
        OFString uid;
        data->findAndGetOFString(DCM_SOPInstanceUID, uid);
        instance = QString::fromLatin1(uid.c_str()).trimmed();
      }
      if (!instance.isEmpty()) withInstance(rsp.msg.NCreateRSP, instance, O_NCREATE_AFFECTEDSOPINSTANCEUID);
      break;
    }
    case DIMSE_N_DELETE_RQ:
      rsp.CommandField = DIMSE_N_DELETE_RSP;
      // An N-DELETE response carries no data set.
      fill(rsp.msg.NDeleteRSP, m.NDeleteRQ.MessageID, requestedClass, O_NDELETE_AFFECTEDSOPCLASSUID, status,
           DIMSE_DATASET_NULL);
      withInstance(rsp.msg.NDeleteRSP, requestedInstance, O_NDELETE_AFFECTEDSOPINSTANCEUID);
      break;
    case DIMSE_N_EVENT_REPORT_RQ:
      rsp.CommandField = DIMSE_N_EVENT_REPORT_RSP;
      fill(rsp.msg.NEventReportRSP, m.NEventReportRQ.MessageID, request.affectedSopClassUid(),
           O_NEVENTREPORT_AFFECTEDSOPCLASSUID, status, dataType);
      withInstance(rsp.msg.NEventReportRSP, request.affectedSopInstanceUid(), O_NEVENTREPORT_AFFECTEDSOPINSTANCEUID);
      rsp.msg.NEventReportRSP.EventTypeID = m.NEventReportRQ.EventTypeID;
      rsp.msg.NEventReportRSP.opts |= O_NEVENTREPORT_EVENTTYPEID;
      break;
    default:
      break;
  }
  return rsp;
}

bool isNormalisedRequest(T_DIMSE_Command c) {
  return c == DIMSE_N_GET_RQ || c == DIMSE_N_SET_RQ || c == DIMSE_N_ACTION_RQ || c == DIMSE_N_CREATE_RQ ||
         c == DIMSE_N_DELETE_RQ || c == DIMSE_N_EVENT_REPORT_RQ;
}

bool carriesDataSet(const DcmDataset* commandSet) {
  Uint16 type = DIMSE_DATASET_NULL;
  if (!commandSet) return false;
  const_cast<DcmDataset*>(commandSet)->findAndGetUint16(DCM_CommandDataSetType, type);
  return type != DIMSE_DATASET_NULL;
}

}  // namespace

// A command set the toolkit cannot read as any DIMSE message (an unknown command
// field) is still answered, by hand, with "unrecognized operation". False when
// it is not a request or cannot be answered.
bool Viewer::Private::answerUnparsed(T_ASC_Association* assoc, T_ASC_PresentationContextID presId,
                                     DcmDataset* commandSet) {
  Uint16 field = 0, messageId = 0;
  if (commandSet->findAndGetUint16(DCM_CommandField, field).bad() || (field & 0x8000) ||
      commandSet->findAndGetUint16(DCM_MessageID, messageId).bad() || presId == 0)
    return false;
  if (carriesDataSet(commandSet)) {
    DcmDataset* ds = nullptr;
    T_ASC_PresentationContextID dataPresId = 0;
    const OFCondition cond =
        DIMSE_receiveDataSetInMemory(assoc, DIMSE_NONBLOCKING, pduSeconds(), &dataPresId, &ds, nullptr, nullptr);
    delete ds;
    if (cond.bad()) return false;
  }
  DcmDataset rsp;
  OFString sopClass;
  if (commandSet->findAndGetOFString(DCM_AffectedSOPClassUID, sopClass).good())
    rsp.putAndInsertString(DCM_AffectedSOPClassUID, sopClass.c_str());
  rsp.putAndInsertUint16(DCM_CommandField, static_cast<Uint16>(field | 0x8000));
  rsp.putAndInsertUint16(DCM_MessageIDBeingRespondedTo, messageId);
  rsp.putAndInsertUint16(DCM_CommandDataSetType, DIMSE_DATASET_NULL);
  rsp.putAndInsertUint16(DCM_Status, status::UnrecognizedOperation);
  Uint32 groupLength = 0;
  for (unsigned long i = 0; i < rsp.card(); ++i)
    groupLength += rsp.getElement(i)->calcElementLength(EXS_LittleEndianImplicit, EET_ExplicitLength);
  rsp.putAndInsertUint32(DCM_CommandGroupLength, groupLength);

  std::vector<char> buffer(rsp.calcElementLength(EXS_LittleEndianImplicit, EET_ExplicitLength) + 16);
  DcmOutputBufferStream out(buffer.data(), buffer.size());
  rsp.transferInit();
  const OFCondition written = rsp.write(out, EXS_LittleEndianImplicit, EET_ExplicitLength, nullptr);
  rsp.transferEnd();
  if (written.bad()) return false;
  void* data = nullptr;
  offile_off_t length = 0;
  out.flushBuffer(data, length);

  DUL_PDV pdv{};
  pdv.fragmentLength = static_cast<unsigned long>(length);
  pdv.presentationContextID = presId;
  pdv.pdvType = DUL_COMMANDPDV;
  pdv.lastPDV = OFTrue;
  pdv.data = data;
  DUL_PDVLIST list{};
  list.count = 1;
  list.pdv = &pdv;
  return DUL_WritePDVs(&assoc->DULassociation, &list).good();
}

bool Viewer::Private::handleCommand(T_ASC_Association* assoc, const std::shared_ptr<Association>& association,
                                    T_ASC_PresentationContextID presId, T_DIMSE_Message& msg,
                                    DcmDataset* commandSet) {
  // The data set that follows the command is read whatever the command, so the
  // next command starts on a clean stream.
  std::unique_ptr<DcmDataset> data;
  if (carriesDataSet(commandSet)) {
    DcmDataset* ds = nullptr;
    T_ASC_PresentationContextID dataPresId = 0;
    const OFCondition cond =
        DIMSE_receiveDataSetInMemory(assoc, DIMSE_NONBLOCKING, pduSeconds(), &dataPresId, &ds, nullptr, nullptr);
    data.reset(ds);
    if (cond.bad()) throw Error(QStringLiteral("data set not received: %1").arg(conditionText(cond)).toStdString());
  }

  if (msg.CommandField == DIMSE_C_ECHO_RQ) {
    T_DIMSE_Message rsp;
    std::memset(&rsp, 0, sizeof rsp);
    rsp.CommandField = DIMSE_C_ECHO_RSP;
    fill(rsp.msg.CEchoRSP, msg.msg.CEchoRQ.MessageID, text(msg.msg.CEchoRQ.AffectedSOPClassUID),
         O_ECHO_AFFECTEDSOPCLASSUID, STATUS_Success, DIMSE_DATASET_NULL);
    // The event is queued before the answer leaves, so it keeps its place behind
    // what the peer sent earlier; the answer does not wait for the handler.
    const int number = msg.msg.CEchoRQ.MessageID;
    auto call = std::make_shared<MainCall>();
    call->run = [this, number] { emit q->verifyReceived(number); };
    post(call);
    send(assoc, presId, rsp, nullptr);
    return false;
  }

  if (!isNormalisedRequest(msg.CommandField)) {
    if (answerUnserved(assoc, presId, msg))
      trace(QStringLiteral("command 0x%1 answered as not served").arg(msg.CommandField, 4, 16, QLatin1Char('0')));
    return false;
  }

  std::shared_ptr<Request> request = ViewerAccess::request(
      DcmtkAccess::copyOf(*commandSet), data ? DcmtkAccess::adopt(std::move(data)) : DataSet(), association.get());
  // The response is copied on the Viewer's thread, before the next handler can
  // change the stored object it may be.
  auto snapshot = std::make_shared<std::unique_ptr<DcmDataset>>();
  auto takeSnapshot = [snapshot](const Request& r) {
    if (auto response = r.responseDataSet()) {
      *snapshot = std::make_unique<DcmDataset>();
      DcmtkAccess::copyElements(*DcmtkAccess::item(*response), **snapshot);
    }
  };
  // A deferred answer: the handler returns and this worker waits for the call
  // below, made later on the Viewer's thread.
  struct Answer {
    std::condition_variable wake;
    bool given = false;  // under mutex
  };
  auto answered = std::make_shared<Answer>();
  std::weak_ptr<Request> weak = request;
  ViewerAccess::impl(*request).deferral = [this, weak, answered, takeSnapshot] {
    auto made = std::make_shared<bool>(false);  // Viewer's thread only
    return std::function<void(quint16)>([this, weak, answered, takeSnapshot, made](quint16 st) {
      if (*made) return;  // the worker may be reading the status already
      *made = true;
      const std::shared_ptr<Request> r = weak.lock();
      if (!r) return;  // the association ended meanwhile
      r->setStatus(st);
      takeSnapshot(*r);
      std::lock_guard lock(mutex);
      answered->given = true;
      answered->wake.notify_one();
    });
  };
  auto call = std::make_shared<MainCall>();
  call->run = [this, request, association, takeSnapshot] {
    emit q->normalizeReceived(request.get());
    if (!ViewerAccess::impl(*request).deferred) takeSnapshot(*request);
  };
  if (!callAndWait(call)) throw Error("server stopping");
  if (!call->threw && ViewerAccess::impl(*request).deferred) {
    std::unique_lock lock(mutex);
    if (!sleepUntil(lock, answered->wake, [&] { return answered->given; })) throw Error("server stopping");
  }

  quint16 status = status::ProcessingFailure;
  if (!call->threw && request->status()) status = *request->status();
  DcmDataset* out = call->threw || msg.CommandField == DIMSE_N_DELETE_RQ ? nullptr : snapshot->get();
  T_DIMSE_Message rsp = normalisedResponse(msg, *request, status, out);
  send(assoc, presId, rsp, out);
  return true;
}

}  // namespace dicom
