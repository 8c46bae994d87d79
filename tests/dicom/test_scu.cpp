/*
 * Plays the client side against a DICOM server on the loopback interface. Scu keeps one toolkit
 * association, and each request method fills a zeroed message, sends it through Impl and, except
 * for sendNAction, blocks until a response or a timeout. Below that level, sendCommand and
 * writeRaw put hand-made bytes on the same association's socket, and the free functions work on
 * plain sockets with no toolkit state at all. connect has to succeed before requests can be sent.
 * Because the calls block, runPeer moves a script to a second thread while the caller's event loop
 * keeps turning.
 */
#include "test_scu.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <thread>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/diutil.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "dicom/dcmtk_access.h"
#include "dicom/dcmtk_internals.h"

namespace testscu {

namespace {

// The target is a reference to the array type, so sizeof gives its full capacity; a longer UID is
// cut there and still ends in a NUL.
void copyUid(DIC_UI& to, const QString& from) {
  OFStandard::strlcpy(to, from.toLatin1().constData(), sizeof(DIC_UI));
}

// The request structs of N-SET, N-GET, N-ACTION and N-DELETE name these alike.
template <class Rq>
void requested(Rq& m, DIC_US messageId, const QString& sopClass, const QString& sopInstance,
               T_DIMSE_DataSetType type) {
  m.MessageID = messageId;
  copyUid(m.RequestedSOPClassUID, sopClass);
  copyUid(m.RequestedSOPInstanceUID, sopInstance);
  m.DataSetType = type;
}

// Zeroing the whole union leaves the option flags at 0, so optional fields count as absent unless
// a caller sets them.
T_DIMSE_Message newMessage(T_DIMSE_Command command) {
  T_DIMSE_Message rq;
  std::memset(&rq, 0, sizeof rq);
  rq.CommandField = command;
  return rq;
}

}  // namespace

struct Scu::Impl {
  T_ASC_Network* net = nullptr;
  T_ASC_Association* assoc = nullptr;

  // An id of 0 means the server accepted no context for that class, so the print meta classes are
  // tried next, grayscale before colour. A test that connected for colour only can thus use the
  // same request methods, which all name the grayscale class.
  T_ASC_PresentationContextID contextFor(const char* preferred) const {
    T_ASC_PresentationContextID id = ASC_findAcceptedPresentationContextID(assoc, preferred);
    if (id == 0) id = ASC_findAcceptedPresentationContextID(assoc, UID_BasicGrayscalePrintManagementMetaSOPClass);
    if (id == 0) id = ASC_findAcceptedPresentationContextID(assoc, UID_BasicColorPrintManagementMetaSOPClass);
    return id;
  }

  // Sends without waiting for an answer. The message's DataSetType has to agree with whether data
  // is given, since it tells the peer if a data set follows the command.
  bool send(T_DIMSE_Message& rq, const dicom::DataSet* data, const char* context) {
    if (!assoc) return false;
    const T_ASC_PresentationContextID presId = contextFor(context);
    std::unique_ptr<DcmDataset> ds;
    if (data) {
      // The toolkit sends a DcmDataset, so the elements are copied into a temporary one that lives
      // until the send returns; the caller's set stays untouched.
      ds = std::make_unique<DcmDataset>();
      dicom::DcmtkAccess::copyElements(*dicom::DcmtkAccess::item(*data), *ds);
    }
    return DIMSE_sendMessageUsingMemoryData(assoc, presId, &rq, nullptr, ds.get(), nullptr, nullptr).good();
  }

  Response exchange(T_DIMSE_Message& rq, const dicom::DataSet* data, const char* context) {
    if (!send(rq, data, context)) return {};
    return receive();
  }

  // Takes the next command on the association, whatever it is: message ids are not compared with
  // the request. Fields are read from the raw command set, so a test can also look at an answer
  // the toolkit failed to parse. Each wait ends after 30 seconds.
  Response receive() {
    Response out;
    T_DIMSE_Message rsp;
    T_ASC_PresentationContextID rspId = 0;
    DcmDataset* cmd = nullptr;
    // A command the toolkit cannot parse still comes with its command set.
    const bool parsed = DIMSE_receiveCommand(assoc, DIMSE_NONBLOCKING, 30, &rspId, &rsp, nullptr, &cmd).good();
    // The command set is handed to the caller of the toolkit function, so it is owned here before
    // the early returns.
    std::unique_ptr<DcmDataset> cmdGuard(cmd);
    if (!cmd) return out;
    out.received = true;
    Uint16 field = 0;
    cmd->findAndGetUint16(DCM_CommandField, field);
    // After a failed parse the message struct can't be relied on, so the value comes from the
    // command set instead.
    out.commandField = parsed ? static_cast<quint16>(rsp.CommandField) : field;
    // Stays 0xFFFF when the command carries no status element.
    Uint16 status = 0xFFFF;
    cmd->findAndGetUint16(DCM_Status, status);
    out.status = status;
    OFString uid;
    if (cmd->findAndGetOFString(DCM_AffectedSOPInstanceUID, uid).good())
      out.affectedSopInstanceUid = QString::fromLatin1(uid.c_str());
    // A missing data set type counts as no data set; otherwise the next read would wait for one
    // that never comes.
    Uint16 type = DIMSE_DATASET_NULL;
    cmd->findAndGetUint16(DCM_CommandDataSetType, type);
    if (type != DIMSE_DATASET_NULL) {
      DcmDataset* rds = nullptr;
      if (DIMSE_receiveDataSetInMemory(assoc, DIMSE_NONBLOCKING, 30, &rspId, &rds, nullptr, nullptr).bad()) {
        // A response whose announced data set fails to arrive counts as not received, although its
        // command fields are already filled.
        out.received = false;
        return out;
      }
      out.dataSet = dicom::DcmtkAccess::adopt(std::unique_ptr<DcmDataset>(rds));
    }
    return out;
  }

  // Closes the connection without a release or abort message. The association goes before the
  // network it was made on, and the toolkit nulls both pointers, so calling this again does
  // nothing.
  void close() {
    if (assoc) {
      ASC_dropAssociation(assoc);
      ASC_destroyAssociation(&assoc);
    }
    if (net) ASC_dropNetwork(&net);
  }
};

Scu::Scu() : d_(std::make_unique<Impl>()) {}

// An association still open is aborted first, so the server is told instead of just losing the
// connection.
Scu::~Scu() {
  if (d_->assoc) ASC_abortAssociation(d_->assoc);
  d_->close();
}

// An empty list proposes verification and both print meta classes. On failure the reason is left
// in error_.
bool Scu::connect(quint16 port, const std::string& callingAe, std::vector<std::string> abstractSyntaxes) {
  if (abstractSyntaxes.empty())
    abstractSyntaxes = {UID_VerificationSOPClass, UID_BasicGrayscalePrintManagementMetaSOPClass,
                        UID_BasicColorPrintManagementMetaSOPClass};
  OFCondition cond = ASC_initializeNetwork(NET_REQUESTOR, 0, 30, &d_->net);
  if (cond.bad()) {
    error_ = QString::fromLatin1(cond.text());
    return false;
  }
  // Its connection tells its socket (TCP_NODELAY, raw writes).
  ASC_setTransportLayer(d_->net, new dcmtk_internals::SocketLayer, 1);
  T_ASC_Parameters* params = nullptr;
  ASC_createAssociationParameters(&params, ASC_DEFAULTMAXPDU);
  ASC_setAPTitles(params, callingAe.c_str(), "ANYTITLE", nullptr);
  const std::string peer = "127.0.0.1:" + std::to_string(port);
  ASC_setPresentationAddresses(params, "localhost", peer.c_str());
  const char* syntaxes[] = {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax};
  // DICOM allows only odd context ids, so three classes get 1, 3 and 5.
  T_ASC_PresentationContextID id = 1;
  for (const std::string& as : abstractSyntaxes) {
    ASC_addPresentationContext(params, id, as.c_str(), syntaxes, 2);
    id += 2;
  }
  cond = ASC_requestAssociation(d_->net, params, &d_->assoc);
  if (cond.bad()) {
    error_ = QString::fromLatin1(cond.text());
    // Once an association exists it owns the parameters, so only one of the two may be destroyed.
    if (d_->assoc) ASC_destroyAssociation(&d_->assoc);
    else ASC_destroyAssociationParameters(&params);
    return false;
  }
  // Small messages go out at once instead of waiting for earlier ones to be acknowledged.
  const int noDelay = 1;
  ::setsockopt(dcmtk_internals::socketOf(d_->assoc), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  // A server may accept the association and still refuse every context. The association then stays
  // open until it is closed or the destructor aborts it.
  if (ASC_countAcceptedPresentationContexts(d_->assoc->params) == 0) {
    error_ = QStringLiteral("no presentation context accepted");
    return false;
  }
  return true;
}

// Returns 0xFFFF both when no answer came and when the answer had no status.
quint16 Scu::echo(quint16 messageId) {
  T_DIMSE_Message rq = newMessage(DIMSE_C_ECHO_RQ);
  rq.msg.CEchoRQ.MessageID = messageId;
  OFStandard::strlcpy(rq.msg.CEchoRQ.AffectedSOPClassUID, UID_VerificationSOPClass, sizeof(DIC_UI));
  rq.msg.CEchoRQ.DataSetType = DIMSE_DATASET_NULL;
  const Response r = d_->exchange(rq, nullptr, UID_VerificationSOPClass);
  return r.received ? r.status : 0xFFFF;
}

Response Scu::nCreate(const QString& sopClass, const QString& sopInstance, const dicom::DataSet* data) {
  T_DIMSE_Message rq = newMessage(DIMSE_N_CREATE_RQ);
  auto& m = rq.msg.NCreateRQ;
  m.MessageID = nextId_++;
  copyUid(m.AffectedSOPClassUID, sopClass);
  // Without an instance UID the flag stays clear and the field is not sent, which leaves the
  // choice of UID to the server; the response's affectedSopInstanceUid shows what it answered.
  if (!sopInstance.isEmpty()) {
    copyUid(m.AffectedSOPInstanceUID, sopInstance);
    m.opts = O_NCREATE_AFFECTEDSOPINSTANCEUID;
  }
  m.DataSetType = data ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
  return d_->exchange(rq, data, UID_BasicGrayscalePrintManagementMetaSOPClass);
}

Response Scu::nSet(const QString& sopClass, const QString& sopInstance, const dicom::DataSet& data) {
  T_DIMSE_Message rq = newMessage(DIMSE_N_SET_RQ);
  requested(rq.msg.NSetRQ, nextId_++, sopClass, sopInstance, DIMSE_DATASET_PRESENT);
  return d_->exchange(rq, &data, UID_BasicGrayscalePrintManagementMetaSOPClass);
}

Response Scu::nGet(const QString& sopClass, const QString& sopInstance) {
  T_DIMSE_Message rq = newMessage(DIMSE_N_GET_RQ);
  requested(rq.msg.NGetRQ, nextId_++, sopClass, sopInstance, DIMSE_DATASET_NULL);
  return d_->exchange(rq, nullptr, UID_BasicGrayscalePrintManagementMetaSOPClass);
}

Response Scu::nAction(const QString& sopClass, const QString& sopInstance, quint16 actionTypeId) {
  T_DIMSE_Message rq = newMessage(DIMSE_N_ACTION_RQ);
  requested(rq.msg.NActionRQ, nextId_++, sopClass, sopInstance, DIMSE_DATASET_NULL);
  rq.msg.NActionRQ.ActionTypeID = actionTypeId;
  return d_->exchange(rq, nullptr, UID_BasicGrayscalePrintManagementMetaSOPClass);
}

// Leaves the answer unread on the connection, so a later request on this association would receive
// it in place of its own.
bool Scu::sendNAction(const QString& sopClass, const QString& sopInstance, quint16 actionTypeId) {
  T_DIMSE_Message rq = newMessage(DIMSE_N_ACTION_RQ);
  requested(rq.msg.NActionRQ, nextId_++, sopClass, sopInstance, DIMSE_DATASET_NULL);
  rq.msg.NActionRQ.ActionTypeID = actionTypeId;
  return d_->send(rq, nullptr, UID_BasicGrayscalePrintManagementMetaSOPClass);
}

Response Scu::nDelete(const QString& sopClass, const QString& sopInstance) {
  T_DIMSE_Message rq = newMessage(DIMSE_N_DELETE_RQ);
  requested(rq.msg.NDeleteRQ, nextId_++, sopClass, sopInstance, DIMSE_DATASET_NULL);
  return d_->exchange(rq, nullptr, UID_BasicGrayscalePrintManagementMetaSOPClass);
}

Response Scu::nEventReport(const QString& sopClass, const QString& sopInstance, quint16 eventTypeId) {
  T_DIMSE_Message rq = newMessage(DIMSE_N_EVENT_REPORT_RQ);
  auto& m = rq.msg.NEventReportRQ;
  m.MessageID = nextId_++;
  copyUid(m.AffectedSOPClassUID, sopClass);
  copyUid(m.AffectedSOPInstanceUID, sopInstance);
  m.EventTypeID = eventTypeId;
  m.DataSetType = DIMSE_DATASET_NULL;
  return d_->exchange(rq, nullptr, UID_BasicGrayscalePrintManagementMetaSOPClass);
}

Response Scu::cStore(const QString& sopClass, const QString& sopInstance, const dicom::DataSet& data) {
  T_DIMSE_Message rq = newMessage(DIMSE_C_STORE_RQ);
  auto& m = rq.msg.CStoreRQ;
  m.MessageID = nextId_++;
  copyUid(m.AffectedSOPClassUID, sopClass);
  copyUid(m.AffectedSOPInstanceUID, sopInstance);
  m.Priority = DIMSE_PRIORITY_MEDIUM;
  m.DataSetType = DIMSE_DATASET_PRESENT;
  // The object travels on a print context, not on one negotiated for its storage class.
  return d_->exchange(rq, &data, UID_BasicGrayscalePrintManagementMetaSOPClass);
}

// Encodes the command set and its PDU by hand, so a test can send commands the toolkit's message
// structs would not produce. No data set follows, and the answer is read as usual.
Response Scu::sendCommand(const dicom::DataSet& commandSet) {
  if (!d_->assoc) return {};
  DcmDataset cmd;
  dicom::DcmtkAccess::copyElements(*dicom::DcmtkAccess::item(commandSet), cmd);
  // The group length counts the bytes after itself, so any old one is removed before summing and
  // the new one is inserted afterwards.
  cmd.findAndDeleteElement(DCM_CommandGroupLength);
  Uint32 length = 0;
  for (unsigned long i = 0; i < cmd.card(); ++i) length += cmd.getElement(i)->calcElementLength(EXS_LittleEndianImplicit, EET_ExplicitLength);
  cmd.putAndInsertUint32(DCM_CommandGroupLength, length);
  std::string bytes(cmd.calcElementLength(EXS_LittleEndianImplicit, EET_ExplicitLength) + 64, '\0');
  DcmOutputBufferStream out(bytes.data(), bytes.size());
  cmd.transferInit();
  cmd.write(out, EXS_LittleEndianImplicit, EET_ExplicitLength, nullptr);
  cmd.transferEnd();
  void* buffer = nullptr;
  offile_off_t written = 0;
  out.flushBuffer(buffer, written);
  // The flushed pointer refers to the stream's buffer, so the bytes are copied out.
  const std::string body(static_cast<char*>(buffer), static_cast<size_t>(written));
  // The PDV length covers the context id and control byte, and the PDU length adds the PDV's own
  // four length bytes: a body of 100 gives 102 and 106.
  const Uint32 pdvLength = static_cast<Uint32>(body.size() + 2);
  const Uint32 pduLength = pdvLength + 4;
  std::string pdu;
  // Type 4 is P-DATA-TF, followed by a reserved byte and the two lengths, high byte first.
  pdu += '\x04';
  pdu += '\0';
  for (int shift = 24; shift >= 0; shift -= 8) pdu += static_cast<char>((pduLength >> shift) & 0xFF);
  for (int shift = 24; shift >= 0; shift -= 8) pdu += static_cast<char>((pdvLength >> shift) & 0xFF);
  pdu += static_cast<char>(d_->contextFor(UID_BasicGrayscalePrintManagementMetaSOPClass));
  pdu += '\x03';  // command, last fragment
  pdu += body;
  if (!writeRaw(pdu)) return {};
  return d_->receive();
}

// Bypasses the toolkit. A partial send counts as failure, and MSG_NOSIGNAL turns a connection
// closed by the peer into an error instead of a SIGPIPE that would end the test program.
bool Scu::writeRaw(const std::string& bytes) {
  if (!d_->assoc) return false;
  const int fd = dcmtk_internals::socketOf(d_->assoc);
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// The association is torn down even if the release handshake fails; the result only tells whether
// it went well.
bool Scu::release() {
  if (!d_->assoc) return false;
  const bool ok = ASC_releaseAssociation(d_->assoc).good();
  d_->close();
  return ok;
}

void Scu::abort() {
  if (!d_->assoc) return;
  ASC_abortAssociation(d_->assoc);
  d_->close();
}

// The server sees its connection end with neither a release nor an abort.
void Scu::drop() { d_->close(); }

// Connects and sends nothing. The caller owns the descriptor; -1 means the connection failed.
int openSilentConnection(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void closeConnection(int fd) { ::close(fd); }

// True only for an orderly end of stream within three seconds. Pending data makes it false, even
// if the peer closed right behind it.
bool closedByPeerSoon(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 3000) != 1) return false;
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// The result tells whether all bytes were sent, not how the peer answered. After ending its
// sending side it reads until the peer closes, without a time limit.
bool sendRawBytes(quint16 port, const std::string& bytes) {
  const int fd = openSilentConnection(port);
  bool ok = fd >= 0 && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  ::shutdown(fd, SHUT_WR);
  char buf[256];
  while (ok && ::recv(fd, buf, sizeof buf, 0) > 0) {
  }
  ::close(fd);
  return ok;
}

// Binding before connecting sets the source address the server sees; the port stays 0, so the
// system picks a free one.
int connectFrom(quint16 port, const std::string& fromAddress) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, fromAddress.c_str(), &local.sin_addr);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendBytes(int fd, const std::string& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

namespace {
// Network byte order: 0x1234 becomes 12 34. Higher bits are dropped.
void put16(std::string& s, size_t v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}
void put32(std::string& s, size_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xFFFF);
}
// Layout of an association item: type, reserved zero, 16-bit body length, body. Items nest by
// passing one as the body of another.
std::string item(char type, const std::string& body) {
  std::string s(1, type);
  s += '\0';
  put16(s, body.size());
  return s + body;
}
// AE titles fill exactly 16 bytes: RAWPEER gets nine spaces, and a longer title is cut.
std::string title(const std::string& t) { return (t + std::string(16, ' ')).substr(0, 16); }
}  // namespace

// Builds an A-ASSOCIATE-RQ proposing verification in implicit little endian. Without an argument
// the application context item is left out, and given text goes in unchecked, so tests can send
// requests the toolkit would not make.
std::string associateRequest(const std::optional<std::string>& applicationContext) {
  std::string body;
  put16(body, 1);  // protocol version
  put16(body, 0);
  body += title("ANYTITLE") + title("RAWPEER") + std::string(32, '\0');
  if (applicationContext) body += item('\x10', *applicationContext);
  // The explicit length keeps the zeros: context id 1, then three reserved bytes.
  body += item('\x20', std::string("\x01\0\0\0", 4) + item('\x30', UID_VerificationSOPClass) +
                           item('\x40', UID_LittleEndianImplicitTransferSyntax));
  std::string maxLength;
  put32(maxLength, 16384);
  // User information holding the maximum PDU length: 16384 makes the inner item 51 00 00 04 00 00
  // 40 00.
  body += item('\x50', item('\x51', maxLength));
  std::string pdu("\x01\0", 2);
  put32(pdu, body.size());
  return pdu + body;
}

// The limit the server announced during negotiation, or 0 without an association.
long Scu::serverMaxPdu() const { return d_->assoc ? d_->assoc->params->theirMaxPDUReceiveSize : 0; }

// Collects at least 10 bytes, the full size of a rejection, or whatever arrived before the timeout
// or the end of the connection. Further bytes read along with them are lost to later reads.
AssociateAnswer readAssociateAnswer(int fd, int timeoutMs) {
  AssociateAnswer a;
  std::string got;
  QElapsedTimer t;
  t.start();
  while (got.size() < 10 && t.elapsed() < timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    // Time may run out between the loop check and this call, and a negative timeout would make
    // poll wait forever.
    if (::poll(&p, 1, static_cast<int>(std::max<qint64>(1, timeoutMs - t.elapsed()))) != 1) break;
    char buf[512];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  if (got.empty()) return a;
  a.pduType = static_cast<unsigned char>(got[0]);
  // These offsets mean result, source and reason only in a rejection: 03 00 00 00 00 04 00 01 01
  // 02 gives 1, 1 and 2. In an acceptance byte 7 belongs to the protocol version, so check pduType
  // first.
  if (got.size() >= 10) {
    a.result = static_cast<unsigned char>(got[7]);
    a.source = static_cast<unsigned char>(got[8]);
    a.reason = static_cast<unsigned char>(got[9]);
  }
  return a;
}

// Gives -1 when nothing happened in time and 0 when the connection ended or failed. It consumes
// just the type byte, so the rest of that PDU is still ahead of the next read.
int nextPduType(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) != 1) return -1;
  unsigned char c = 0;
  return ::recv(fd, &c, 1, 0) == 1 ? c : 0;
}

// Lets a blocking script talk to a server that needs the calling thread's event loop. It returns
// once the script is done.
void runPeer(const std::function<void()>& script) {
  QEventLoop loop;
  std::thread peer([&] {
    script();
    // Queued, so the quit runs inside exec; a direct quit from a script that finished before exec
    // started would be lost.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  // The thread uses loop and script by reference, so it must end before they go out of scope.
  peer.join();
}

}  // namespace testscu
