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
#include <dcmtk/dcmnet/dulstruc.h>
#include <dcmtk/oflog/oflog.h>

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <set>
#include <mutex>
#include <thread>

#include "dicom/dcmtk_access.h"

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

// How long one PDU may take to arrive once it has begun, and the association
// request after the connection.
constexpr int kPduTimeoutSeconds = 60;
constexpr int kAssociateTimeoutSeconds = 10;
// A peer that floods the port cannot take every thread of the machine.
constexpr int kMaxAssociations = 64;

std::atomic<int> nextAssociationId{1};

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

DcmNativeSocketType listenSocketOf(T_ASC_Network* net) {
  return static_cast<PRIVATE_NETWORKKEY*>(net->network)->networkSpecific.TCP.listenSocket;
}

// The toolkit keeps a connection's socket to itself; waiting on it together with
// the stop signal needs it.
struct SocketOf : DcmTransportConnection {
  static DcmNativeSocketType get(DcmTransportConnection* c) {
    DcmNativeSocketType (DcmTransportConnection::*fn)() = &SocketOf::getSocket;
    return (c->*fn)();
  }
};

DcmNativeSocketType socketOf(T_ASC_Association* assoc) {
  auto* key = static_cast<PRIVATE_ASSOCIATIONKEY*>(assoc->DULassociation);
  return key && key->connection ? SocketOf::get(key->connection) : -1;
}

// Every connection the server's network has open, so that stop() can cut short
// those still in their handshake, which no wait of ours covers.
class ConnectionRegistry {
 public:
  void add(DcmNativeSocketType fd) {
    std::lock_guard lock(mutex_);
    fds_.insert(fd);
  }
  void remove(DcmNativeSocketType fd) {
    std::lock_guard lock(mutex_);
    fds_.erase(fd);
  }
  // Under the lock, so no socket is closed (and its number reused) meanwhile.
  void shutdownAll() {
    std::lock_guard lock(mutex_);
    for (DcmNativeSocketType fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }

 private:
  std::mutex mutex_;
  std::set<DcmNativeSocketType> fds_;
};

class TrackedConnection final : public DcmTCPConnection {
 public:
  TrackedConnection(DcmNativeSocketType fd, ConnectionRegistry& registry)
      : DcmTCPConnection(fd), registry_(registry), fd_(fd) {
    registry_.add(fd_);
  }
  ~TrackedConnection() override { forget(); }
  void close() override {
    forget();
    DcmTCPConnection::close();
  }
  void closeTransportConnection() override {
    forget();
    DcmTCPConnection::closeTransportConnection();
  }

 private:
  void forget() {
    if (fd_ < 0) return;
    registry_.remove(fd_);
    fd_ = -1;
  }
  ConnectionRegistry& registry_;
  DcmNativeSocketType fd_;
};

class TrackingLayer final : public DcmTransportLayer {
 public:
  explicit TrackingLayer(ConnectionRegistry& registry) : registry_(registry) {}
  DcmTransportConnection* createConnection(DcmNativeSocketType openSocket, OFBool useSecureLayer) override {
    if (useSecureLayer) return nullptr;  // built without TLS
    return new TrackedConnection(openSocket, registry_);
  }

 private:
  ConnectionRegistry& registry_;
};

void reject(T_ASC_Association*& assoc, T_ASC_RejectParameters why) {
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

struct ViewerAccess {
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

struct Request::Impl {
  DataSet command;
  DataSet data;
  bool hasData = false;
  Association* association = nullptr;
  std::optional<quint16> status;
  std::optional<DataSet> response;
};

Request::Request(std::unique_ptr<Impl> d) : d_(std::move(d)) {}
Request::~Request() = default;

std::unique_ptr<Request> Request::make(const DataSet& commandSet, const DataSet& dataSet, Association* association) {
  auto impl = std::make_unique<Impl>();
  impl->command = commandSet;
  impl->data = dataSet;
  impl->hasData = !dataSet.isEmpty();
  impl->association = association;
  return std::unique_ptr<Request>(new Request(std::move(impl)));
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

// --------------------------------------------------------------------- Viewer

// One call of the Viewer's thread made by a network thread, which waits for it.
struct MainCall {
  std::function<void()> run;
  bool started = false;    // the Viewer's thread has begun it
  bool done = false;
  bool cancelled = false;  // given up before it began: it never runs
  bool threw = false;
};

struct Viewer::Private {
  Viewer* q = nullptr;
  T_ASC_Network* net = nullptr;
  quint16 port = 0;
  QString error;
  std::atomic<bool> logging{true};
  std::atomic<bool> stopping{false};
  int wakeFd = -1;  // eventfd; readable once stop() begins

  std::mutex mutex;  // guards workers, calls' state
  std::condition_variable changed;
  std::list<std::thread> workers;
  std::list<std::thread::id> finished;
  std::atomic<int> open{0};

  // Events waiting for the Viewer's thread; a handler that spins the event loop
  // does not let the next event in before it returns.
  std::deque<std::shared_ptr<MainCall>> pending;
  bool dispatching = false;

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
    changed.wait(lock, [&] { return call->done || stopping.load(); });
    if (!call->done) call->cancelled = true;
    return call->done;
  }

  // Viewer's thread.
  void deliver(const std::shared_ptr<MainCall>& call) {
    pending.push_back(call);
    if (dispatching) return;
    dispatching = true;
    while (!pending.empty()) {
      std::shared_ptr<MainCall> next = pending.front();
      pending.pop_front();
      {
        std::lock_guard lock(mutex);
        if (next->cancelled) continue;
        next->started = true;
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
      }
      changed.notify_all();
    }
    dispatching = false;
  }

  // Waits until the socket has data or the server stops; false on stop.
  bool waitReadable(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
      const int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (fds[1].revents) return false;
      return true;
    }
  }

  std::atomic<int> idle{0};  // listeners waiting for a connection
  ConnectionRegistry connections;
  void spawnListener();
  void listen();
  // Serves one association to its end; returns its closed event (null when it
  // was refused before its request event).
  std::shared_ptr<MainCall> serve(T_ASC_Association* assoc);
  void handleCommand(T_ASC_Association* assoc, const std::shared_ptr<Association>& association,
                     T_ASC_PresentationContextID presId, T_DIMSE_Message& msg, DcmDataset* commandSet);
  void reapFinished();
  bool answerUnparsed(T_ASC_Association* assoc, T_ASC_PresentationContextID presId, DcmDataset* commandSet);
};

Viewer::Viewer(QObject* parent) : QObject(parent), d_(std::make_unique<Private>()) {
  d_->q = this;
  // No name lookups: the peer's address is logged as a number, and a resolver
  // that cannot answer would stall every association.
  dcmDisableGethostbyaddr.set(OFTrue);
}

Viewer::~Viewer() { stop(); }

bool Viewer::listen(std::int32_t port, const QString& bindAddress) {
  if (d_->net) {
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
  if (!bindAddress.isEmpty() && ::inet_pton(AF_INET, bindAddress.toLatin1().constData(), &address) != 1) {
    d_->error = QStringLiteral("not an IPv4 address: %1").arg(bindAddress);
    return false;
  }
  // With a bind address the toolkit's socket (on every interface, any port) is
  // replaced by one on that address.
  T_ASC_Network* net = nullptr;
  OFCondition cond = ASC_initializeNetwork(NET_ACCEPTOR, bindAddress.isEmpty() ? port : 0, kAssociateTimeoutSeconds, &net);
  if (cond.bad()) {
    d_->error = QStringLiteral("cannot listen on port %1: %2").arg(port).arg(conditionText(cond));
    return false;
  }
  const int listenFd = listenSocketOf(net);
  if (!bindAddress.isEmpty()) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr = address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 64) != 0 ||
        ::dup2(fd, listenFd) < 0) {
      d_->error = QStringLiteral("cannot listen on %1:%2: %3").arg(bindAddress).arg(port).arg(QString::fromLocal8Bit(strerror(errno)));
      if (fd >= 0) ::close(fd);
      ASC_dropNetwork(&net);
      return false;
    }
    ::close(fd);
  }
  // Several listeners wait on the socket; the ones that lose a connection to
  // another must not block in accept().
  ::fcntl(listenFd, F_SETFL, ::fcntl(listenFd, F_GETFL) | O_NONBLOCK);
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  if (::getsockname(listenFd, reinterpret_cast<sockaddr*>(&bound), &len) == 0) d_->port = ntohs(bound.sin_port);
  ASC_setTransportLayer(net, new TrackingLayer(d_->connections), 1);
  d_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  d_->stopping = false;
  d_->net = net;
  d_->error.clear();
  d_->spawnListener();
  d_->trace(QStringLiteral("listening on port %1").arg(d_->port));
  return true;
}

bool Viewer::isListening() const { return d_->net != nullptr; }
quint16 Viewer::listeningPort() const { return d_->net ? d_->port : 0; }
QString Viewer::errorString() const { return d_->error; }
int Viewer::associationCount() const { return d_->open.load(); }

void Viewer::setNetworkLogging(bool on) {
  d_->logging = on;
  // The toolkit's own warnings about peers follow the same switch.
  OFLog::getLogger("dcmtk.dcmnet").setLogLevel(on ? OFLogger::WARN_LOG_LEVEL : OFLogger::FATAL_LOG_LEVEL);
}

bool Viewer::networkLogging() const { return d_->logging; }

void Viewer::stop() {
  if (!d_->net) return;
  {
    std::lock_guard lock(d_->mutex);
    d_->stopping = true;
  }
  const uint64_t one = 1;
  if (::write(d_->wakeFd, &one, sizeof one) < 0) { /* the flag alone ends the waits */ }
  d_->changed.notify_all();
  // A listener that lost a connection to another waits inside the toolkit for
  // the next one; shutting the port down ends that wait too.
  ::shutdown(listenSocketOf(d_->net), SHUT_RDWR);
  d_->connections.shutdownAll();
  // No thread starts another once stopping is set.
  std::list<std::thread> workers;
  {
    std::lock_guard lock(d_->mutex);
    workers.swap(d_->workers);
    d_->finished.clear();
  }
  for (std::thread& t : workers)
    if (t.joinable()) t.join();
  d_->idle = 0;
  ASC_dropNetwork(&d_->net);
  d_->net = nullptr;
  ::close(d_->wakeFd);
  d_->wakeFd = -1;
  d_->trace(QStringLiteral("stopped listening on port %1").arg(d_->port));
}

void Viewer::Private::reapFinished() {
  std::list<std::thread> done;
  {
    std::lock_guard lock(mutex);
    for (auto id : finished) {
      for (auto it = workers.begin(); it != workers.end(); ++it) {
        if (it->get_id() == id) {
          done.splice(done.end(), workers, it);
          break;
        }
      }
    }
    finished.clear();
  }
  for (std::thread& t : done) t.join();
}

void Viewer::Private::spawnListener() {
  reapFinished();
  std::lock_guard lock(mutex);
  if (stopping) return;
  ++idle;
  workers.emplace_back([this] {
    listen();
    std::lock_guard l(mutex);
    finished.push_back(std::this_thread::get_id());
  });
}

// A listener waits for a connection and reads its association request; while it
// reads, another listener waits, so a peer that connects and says nothing holds
// up only the thread it got. The listener that got an association serves it.
void Viewer::Private::listen() {
  const int listenFd = listenSocketOf(net);
  for (;;) {
    if (!waitReadable(listenFd)) {
      --idle;
      return;
    }
    if (--idle == 0) spawnListener();
    T_ASC_Association* assoc = nullptr;
    OFCondition cond = ASC_receiveAssociation(net, &assoc, ASC_DEFAULTMAXPDU, nullptr, nullptr, OFFalse, DUL_NOBLOCK,
                                              kAssociateTimeoutSeconds);
    if (cond.good()) {
      if (open.load() >= kMaxAssociations) {
        reject(assoc, {ASC_RESULT_REJECTEDTRANSIENT, ASC_SOURCE_SERVICEPROVIDER_PRESENTATION_RELATED,
                       ASC_REASON_SP_PRES_LOCALLIMITEXCEEDED});
        trace(QStringLiteral("association rejected: %1 associations open").arg(kMaxAssociations));
      } else {
        ++open;
        std::shared_ptr<MainCall> closed = serve(assoc);
        --open;
        if (closed) post(closed);
        return;
      }
    } else {
      // Another listener may have taken the connection first: the socket does not
      // block, and nothing was read.
      if (cond != DUL_NOASSOCIATIONREQUEST && !conditionText(cond).contains(QLatin1String("accept failed")))
        trace(QStringLiteral("association request refused: %1").arg(conditionText(cond)));
      if (assoc) {
        ASC_dropAssociation(assoc);
        ASC_destroyAssociation(&assoc);
      }
    }
    if (++idle > 1) {
      --idle;
      return;
    }
  }
}

std::shared_ptr<MainCall> Viewer::Private::serve(T_ASC_Association* assoc) {
  OFCondition cond = ASC_acceptContextsWithPreferredTransferSyntaxes(
      assoc->params, kAbstractSyntaxes, DIM_OF(kAbstractSyntaxes), kTransferSyntaxes, DIM_OF(kTransferSyntaxes));
  const auto& dul = assoc->params->DULparams;
  auto association = ViewerAccess::make(text(dul.callingPresentationAddress), text(dul.callingAPTitle),
                                        text(dul.calledAPTitle));
  const QString who = QStringLiteral("#%1 %2 (%3)").arg(association->id()).arg(association->firstPeerText(),
                                                                               association->secondPeerText());
  if (cond.bad() || ASC_countAcceptedPresentationContexts(assoc->params) == 0) {
    reject(assoc, {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_NOREASON});
    trace(QStringLiteral("association %1 rejected: no presentation context it proposed is served").arg(who));
    return nullptr;
  }

  auto request = std::make_shared<MainCall>();
  request->run = [this, association] { emit q->associationRequest(association.get()); };
  const bool handled = callAndWait(request);
  // Once its request event has begun, the closed event follows whatever becomes
  // of the association.
  auto closed = std::make_shared<MainCall>();
  closed->run = [this, association] { emit q->associationClosed(association.get()); };

  if (!handled || ASC_acknowledgeAssociation(assoc).bad()) {
    if (!stopping) ASC_abortAssociation(assoc);
    ASC_dropAssociation(assoc);
    ASC_destroyAssociation(&assoc);
    trace(QStringLiteral("association %1 ended before it began").arg(who));
    std::lock_guard lock(mutex);
    return request->started ? closed : nullptr;
  }
  trace(QStringLiteral("association %1 accepted").arg(who));

  const int fd = socketOf(assoc);
  // A response goes out in two PDUs (command, data set); without this the second
  // waits for the peer's delayed acknowledgement of the first.
  const int noDelay = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  for (;;) {
    if (!ASC_dataWaiting(assoc, 0) && !waitReadable(fd)) {
      // Closed without an A-ABORT, which would wait for the peer to hang up.
      trace(QStringLiteral("association %1 aborted: server stopping").arg(who));
      break;
    }
    T_ASC_PresentationContextID presId = 0;
    T_DIMSE_Message msg;
    DcmDataset* commandSet = nullptr;
    cond = DIMSE_receiveCommand(assoc, DIMSE_NONBLOCKING, kPduTimeoutSeconds, &presId, &msg, nullptr, &commandSet);
    std::unique_ptr<DcmDataset> commandGuard(commandSet);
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
      ASC_abortAssociation(assoc);
      break;
    }
    if (stopping) break;
    try {
      handleCommand(assoc, association, presId, msg, commandSet);
    } catch (const Error& e) {
      trace(QStringLiteral("association %1 aborted: %2").arg(who, QString::fromLocal8Bit(e.what())));
      if (!stopping) ASC_abortAssociation(assoc);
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
        DIMSE_receiveDataSetInMemory(assoc, DIMSE_NONBLOCKING, kPduTimeoutSeconds, &dataPresId, &ds, nullptr, nullptr);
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

void Viewer::Private::handleCommand(T_ASC_Association* assoc, const std::shared_ptr<Association>& association,
                                    T_ASC_PresentationContextID presId, T_DIMSE_Message& msg,
                                    DcmDataset* commandSet) {
  // The data set that follows the command is read whatever the command, so the
  // next command starts on a clean stream.
  std::unique_ptr<DcmDataset> data;
  if (carriesDataSet(commandSet)) {
    DcmDataset* ds = nullptr;
    T_ASC_PresentationContextID dataPresId = 0;
    const OFCondition cond =
        DIMSE_receiveDataSetInMemory(assoc, DIMSE_NONBLOCKING, kPduTimeoutSeconds, &dataPresId, &ds, nullptr, nullptr);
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
    return;
  }

  if (!isNormalisedRequest(msg.CommandField)) {
    if (answerUnserved(assoc, presId, msg))
      trace(QStringLiteral("command 0x%1 answered as not served").arg(msg.CommandField, 4, 16, QLatin1Char('0')));
    return;
  }

  std::shared_ptr<Request> request = Request::make(
      DcmtkAccess::copyOf(*commandSet), data ? DcmtkAccess::adopt(std::move(data)) : DataSet(), association.get());
  // The response is copied on the Viewer's thread, before the next handler can
  // change the stored object it may be.
  auto snapshot = std::make_shared<std::unique_ptr<DcmDataset>>();
  auto call = std::make_shared<MainCall>();
  call->run = [this, request, association, snapshot] {
    emit q->normalizeReceived(request.get());
    if (auto response = request->responseDataSet()) {
      *snapshot = std::make_unique<DcmDataset>();
      DcmtkAccess::copyElements(*DcmtkAccess::item(*response), **snapshot);
    }
  };
  if (!callAndWait(call)) throw Error("server stopping");

  quint16 status = status::ProcessingFailure;
  if (!call->threw && request->status()) status = *request->status();
  DcmDataset* out = call->threw || msg.CommandField == DIMSE_N_DELETE_RQ ? nullptr : snapshot->get();
  T_DIMSE_Message rsp = normalisedResponse(msg, *request, status, out);
  send(assoc, presId, rsp, out);
}

}  // namespace dicom
