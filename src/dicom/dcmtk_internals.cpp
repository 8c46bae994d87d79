/*
 * Passes already accepted sockets to DCMTK's association code, answers commands the toolkit cannot
 * parse, and tries both out over a loopback connection. A hand-over puts the socket in a
 * process-wide handle under a mutex; the transport layer's callback finds the hand-over through a
 * thread-local pointer and releases the lock before the request is read. The process must be
 * marked by receiveHandedOverConnections() first, or selfTest() stops at once. The self-test
 * writes the peer's bytes by hand, lets the toolkit play the server, and searches the raw reply
 * for the expected elements.
 */
#include "dicom/dcmtk_internals.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace dcmtk_internals {

namespace {

// Held from the construction of a HandOver until its end(), so that one thread's socket cannot
// replace another's in dcmExternalSocketHandle.
std::mutex handOverMutex;
// Lets the static connectionMade() find the hand-over of its own thread. Null means that none is
// pending.
thread_local HandOver* activeHandOver = nullptr;

// A command set in implicit VR little endian, its group length first.
std::vector<char> encodeCommand(DcmDataset& command) {
  // The group length counts only the elements after itself, so an old one is deleted before
  // summing. Two 16-bit elements of 8 header and 2 value bytes each give 20.
  Uint32 groupLength = 0;
  command.findAndDeleteElement(DCM_CommandGroupLength);
  for (unsigned long i = 0; i < command.card(); ++i)
    groupLength += command.getElement(i)->calcElementLength(EXS_LittleEndianImplicit, EET_ExplicitLength);
  command.putAndInsertUint32(DCM_CommandGroupLength, groupLength);
  std::vector<char> buffer(command.calcElementLength(EXS_LittleEndianImplicit, EET_ExplicitLength) + 16);
  DcmOutputBufferStream out(buffer.data(), buffer.size());
  command.transferInit();
  const OFCondition written = command.write(out, EXS_LittleEndianImplicit, EET_ExplicitLength, nullptr);
  command.transferEnd();
  if (written.bad()) return {};
  void* data = nullptr;
  offile_off_t length = 0;
  // The buffer was sized with some room to spare; the length reported here cuts it to the bytes
  // really written.
  out.flushBuffer(data, length);
  buffer.resize(static_cast<size_t>(length));
  return buffer;
}

}  // namespace

void receiveHandedOverConnections() {
  // The check makes a repeated call harmless to the mark already set.
  if (!DUL_processIsForkedChild()) DUL_markProcessAsForkedChild();
}

// Blocks while another thread's hand-over is pending; the handle is written only once the lock is
// held.
HandOver::HandOver(DcmNativeSocketType socket) : lock_(handOverMutex) {
  dcmExternalSocketHandle.set(socket);
  activeHandOver = this;
}

HandOver::~HandOver() { end(); }

void HandOver::end() {
  // The destructor calls this again after connectionMade() has already ended the hand-over.
  // Without the test, that second call would clear a handle another thread may have set since.
  if (!lock_.owns_lock()) return;
  dcmExternalSocketHandle.set(DCMNET_INVALID_SOCKET);
  activeHandOver = nullptr;
  lock_.unlock();
}

void HandOver::connectionMade() {
  if (!activeHandOver) return;
  HandOver* h = activeHandOver;
  // Recorded before the lock is given back, and kept afterwards, so the caller can still ask who
  // owns the socket.
  h->taken_ = true;
  h->end();
}

bool answerUnknownCommand(T_ASC_Association* assoc, T_ASC_PresentationContextID presId, DcmDataset* commandSet,
                          Uint16 status, int timeoutSeconds) {
  // The data set type starts as "none", so a command without that element is treated as having no
  // data set. A field with bit 0x8000 is itself a response and gets no answer.
  Uint16 field = 0, messageId = 0, dataType = DIMSE_DATASET_NULL;
  if (!commandSet || commandSet->findAndGetUint16(DCM_CommandField, field).bad() || (field & 0x8000) ||
      commandSet->findAndGetUint16(DCM_MessageID, messageId).bad() || presId == 0)
    return false;
  commandSet->findAndGetUint16(DCM_CommandDataSetType, dataType);
  // The data set has to be read off the association even though its content is dropped; otherwise
  // it would stand in the way of the next command.
  if (dataType != DIMSE_DATASET_NULL) {
    DcmDataset* ds = nullptr;
    T_ASC_PresentationContextID dataPresId = 0;
    const OFCondition cond =
        DIMSE_receiveDataSetInMemory(assoc, DIMSE_NONBLOCKING, timeoutSeconds, &dataPresId, &ds, nullptr, nullptr);
    delete ds;
    if (cond.bad()) return false;
  }
  DcmDataset rsp;
  OFString sopClass;
  if (commandSet->findAndGetOFString(DCM_AffectedSOPClassUID, sopClass).good())
    rsp.putAndInsertString(DCM_AffectedSOPClassUID, sopClass.c_str());
  // A response repeats the request's field with the high bit set: 0x0FFF is answered as 0x8FFF.
  rsp.putAndInsertUint16(DCM_CommandField, static_cast<Uint16>(field | 0x8000));
  rsp.putAndInsertUint16(DCM_MessageIDBeingRespondedTo, messageId);
  rsp.putAndInsertUint16(DCM_CommandDataSetType, DIMSE_DATASET_NULL);
  rsp.putAndInsertUint16(DCM_Status, status);
  std::vector<char> bytes = encodeCommand(rsp);
  if (bytes.empty()) return false;

  // The whole command travels as a single, last fragment. The PDV only points into `bytes`, which
  // must outlive the write.
  DUL_PDV pdv{};
  pdv.fragmentLength = static_cast<unsigned long>(bytes.size());
  pdv.presentationContextID = presId;
  pdv.pdvType = DUL_COMMANDPDV;
  pdv.lastPDV = OFTrue;
  pdv.data = bytes.data();
  DUL_PDVLIST list{};
  list.count = 1;
  list.pdv = &pdv;
  return DUL_WritePDVs(&assoc->DULassociation, &list).good();
}

// ------------------------------------------------------------------ self-test

namespace {

// PDU and item headers are big endian, unlike the command elements they carry: 0x0211 becomes 02
// 11.
void put16(std::string& s, unsigned v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}

void put32(std::string& s, unsigned long v) {
  put16(s, static_cast<unsigned>((v >> 16) & 0xFFFF));
  put16(s, static_cast<unsigned>(v & 0xFFFF));
}

// Type, a zero byte, a 16-bit length, then the body, which must therefore stay below 65536 bytes.
// A four-byte maximum length in item 51 gives 51 00 00 04 and those four bytes. pdu() differs in
// its 32-bit length.
std::string item(char type, const std::string& body) {
  std::string s(1, type);
  s += '\0';
  put16(s, static_cast<unsigned>(body.size()));
  return s + body;
}

std::string pdu(char type, const std::string& body) {
  std::string s(1, type);
  s += '\0';
  put32(s, body.size());
  return s + body;
}

// Titles occupy exactly 16 characters, padded with spaces; a longer one would be cut.
std::string title(const char* t) {
  std::string s(t);
  s.resize(16, ' ');
  return s;
}

constexpr Uint16 kProbeCommand = 0x0FFF;
constexpr Uint16 kProbeStatus = 0x0211;

// What a peer sends: an association request for Verification, then a command
// this toolkit knows no message for.
std::string probeRequest() {
  std::string body;
  put16(body, 1);
  put16(body, 0);
  // The called title comes first and the calling title second; probe() compares the second to see
  // that the request was read correctly.
  body += title("LUMIVAR") + title("SELFTEST") + std::string(32, '\0');
  body += item('\x10', UID_StandardApplicationContext);
  // The explicit length 4 keeps the zero bytes, at which a plain C string would end. The first
  // byte is the presentation context ID, used again in the PDV below.
  body += item('\x20', std::string("\x01\0\0\0", 4) + item('\x30', UID_VerificationSOPClass) +
                           item('\x40', UID_LittleEndianImplicitTransferSyntax));
  std::string maxLength;
  put32(maxLength, ASC_DEFAULTMAXPDU);
  body += item('\x50', item('\x51', maxLength));
  std::string out = pdu('\x01', body);

  DcmDataset command;
  command.putAndInsertString(DCM_AffectedSOPClassUID, UID_VerificationSOPClass);
  command.putAndInsertUint16(DCM_CommandField, kProbeCommand);
  command.putAndInsertUint16(DCM_MessageID, 7);
  command.putAndInsertUint16(DCM_CommandDataSetType, DIMSE_DATASET_NULL);
  const std::vector<char> bytes = encodeCommand(command);
  std::string pdv;
  // The PDV length also covers the context ID and the control byte, hence the 2.
  put32(pdv, bytes.size() + 2);
  pdv += '\x01';  // presentation context 1
  pdv += '\x03';  // command, last fragment
  pdv.append(bytes.data(), bytes.size());
  return out + pdu('\x04', pdv);
}

// An element of an implicit VR little endian command, as bytes.
std::string element16(Uint16 element, Uint16 value) {
  // Group 0000, element, 32-bit length 2 and value, all little endian: element 0x0900 with value
  // 0x0211 gives 00 00 00 09 02 00 00 00 11 02.
  const char b[] = {0, 0, static_cast<char>(element & 0xFF), static_cast<char>(element >> 8), 2, 0, 0, 0,
                    static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
  return std::string(b, sizeof b);
}

// A connected loopback pair: [0] the peer's end, [1] the server's.
bool loopbackPair(int fds[2]) {
  // Set first, so that after a failure the caller can tell which descriptors it has to close.
  fds[0] = fds[1] = -1;
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  // The port is left at 0, so the system picks a free one; getsockname() then writes it into `sa`
  // for the connect below.
  bool ok = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
            ::listen(listener, 1) == 0 && ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len) == 0;
  if (ok) fds[0] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The kernel completes the connection through the listen backlog, so one thread can connect
  // first and accept afterwards.
  ok = ok && fds[0] >= 0 && ::connect(fds[0], reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  if (ok) fds[1] = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (listener >= 0) ::close(listener);
  return ok && fds[1] >= 0;
}

// The layer of the self-test: remembers which socket the toolkit made its connection of.
class ProbeLayer final : public HandOverLayer {
 public:
  // Shows probe() that the toolkit used the very socket handed over, and selfTest() whether that
  // socket is still its own to close.
  DcmNativeSocketType made = DCMNET_INVALID_SOCKET;

 protected:
  SocketConnection* make(DcmNativeSocketType socket) override {
    made = socket;
    return SocketLayer::make(socket);
  }
};

std::string probe(int peer, int server, T_ASC_Network* net, ProbeLayer& layer) {
  // Both ends run on this thread, so the peer's request and command are sent in full before the
  // server side starts reading.
  const std::string request = probeRequest();
  if (::send(peer, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return "the probe's request could not be sent";
  T_ASC_Association* assoc = nullptr;
  OFCondition cond;
  bool taken = false;
  {
    // The inner scope ends the hand-over even if the toolkit never took the socket; `taken` is
    // copied out before the object goes.
    HandOver handOver(server);
    cond = ASC_receiveAssociation(net, &assoc, ASC_DEFAULTMAXPDU, nullptr, nullptr, OFFalse, DUL_NOBLOCK, 5);
    taken = handOver.taken();
  }
  // Releases the association on every return below. It holds a reference to the pointer, so it
  // acts on the value current at that time.
  struct Drop {
    T_ASC_Association*& a;
    ~Drop() {
      if (a) {
        ASC_dropAssociation(a);
        ASC_destroyAssociation(&a);
      }
    }
  } drop{assoc};
  // Checked before `cond`, because a socket that was never taken would also make the receive fail,
  // and this message names the cause.
  if (!taken || layer.made != server)
    return "a handed-over socket was not taken through the transport layer (" + std::string(cond.text()) + ")";
  if (cond.bad()) return std::string("a handed-over association request was not read: ") + cond.text();
  if (std::strcmp(assoc->params->DULparams.callingAPTitle, "SELFTEST") != 0)
    return "a handed-over association request was misread";
  const char* syntaxes[] = {UID_LittleEndianImplicitTransferSyntax};
  const char* abstract[] = {UID_VerificationSOPClass};
  if (ASC_acceptContextsWithPreferredTransferSyntaxes(assoc->params, abstract, 1, syntaxes, 1).bad() ||
      ASC_acknowledgeAssociation(assoc).bad())
    return "the probe's association could not be accepted";

  T_ASC_PresentationContextID presId = 0;
  T_DIMSE_Message msg;
  DcmDataset* commandSet = nullptr;
  cond = DIMSE_receiveCommand(assoc, DIMSE_NONBLOCKING, 5, &presId, &msg, nullptr, &commandSet);
  std::unique_ptr<DcmDataset> guard(commandSet);
  // Success is the wrong outcome here: answerUnknownCommand() is built on the call failing while
  // still handing out the command set.
  if (cond.good()) return "a command of unknown field was read as a known message";
  if (!commandSet) return std::string("a command of unknown field was not handed out: ") + cond.text();
  if (!answerUnknownCommand(assoc, presId, commandSet, kProbeStatus, 5))
    return "the answer to an unknown command could not be sent";

  // The peer's side: an A-ASSOCIATE-AC, then the answer's command PDV.
  std::string got;
  char buf[4096];
  const std::string field = element16(0x0100, kProbeCommand | 0x8000);
  const std::string status = element16(0x0900, kProbeStatus);
  // Bytes are gathered over several reads because TCP may split an element between them. The loop
  // ends when both elements are found, after 50 reads, or at the first read that brings nothing
  // within 100 ms.
  for (int i = 0; i < 50 && (got.find(field) == std::string::npos || got.find(status) == std::string::npos); ++i) {
    timeval tv{0, 100000};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const ssize_t n = ::recv(peer, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  // An association acknowledgement is PDU type 2, and it must be the first thing the peer
  // receives.
  if (got.empty() || got[0] != '\x02') return "the probe's association was not acknowledged";
  if (got.find(field) == std::string::npos || got.find(status) == std::string::npos)
    return "the answer to an unknown command did not reach the peer as written";
  return {};
}

}  // namespace

std::string selfTest() {
  if (!DUL_processIsForkedChild()) return "the process does not receive handed-over connections";
  int fds[2];
  if (!loopbackPair(fds)) {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
    return "no loopback connection for the self-test";
  }
  T_ASC_Network* net = nullptr;
  if (ASC_initializeNetwork(NET_ACCEPTOR, 0, 5, &net).bad()) {
    ::close(fds[0]);
    ::close(fds[1]);
    return "no acceptor network for the self-test";
  }
  auto* layer = new ProbeLayer;
  // The 1 hands the layer to the network, which deletes it when dropped, so `made` has to be read
  // before ASC_dropNetwork().
  ASC_setTransportLayer(net, layer, 1);
  std::string result = probe(fds[0], fds[1], net, *layer);
  // Once the toolkit has made its connection, closing the number here could hit an unrelated
  // descriptor that has since reused it.
  if (layer->made != fds[1]) ::close(fds[1]);  // never the toolkit's
  ::close(fds[0]);
  ASC_dropNetwork(&net);
  return result;
}

}  // namespace dcmtk_internals
