#pragma once
// Everything that depends on how this version of the toolkit behaves inside,
// beyond its documented API, in one place: a toolkit upgrade is checked here
// and nowhere else. The inline part also serves the tests' requestor.
//
// What is assumed:
// - a process marked as a forked child opens no listening socket when its
//   acceptor network is made, and its next ASC_receiveAssociation takes the
//   connection in dcmExternalSocketHandle instead of accepting, through the
//   network's transport layer (createConnection) before it reads a byte;
// - DIMSE_receiveCommand fails on a command field it does not know, yet hands
//   out the command set it read;
// - a command written with DUL_WritePDVs as one command PDV reaches the peer
//   as a DIMSE response.
// selfTest() checks the first two and the answer built on the third at start-up.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/dul.h>

#include <mutex>
#include <string>

#if PACKAGE_VERSION_NUMBER != 367
#error "dicom/dcmtk_internals.h was written for DCMTK 3.6.7: check what it assumes against this version first"
#endif

namespace dcmtk_internals {

// A connection that tells its socket. The toolkit keeps the descriptor to its
// connection classes (getSocket() is protected), yet waiting on it together
// with other descriptors, or asking who the peer is, needs it.
class SocketConnection : public DcmTCPConnection {
 public:
  explicit SocketConnection(DcmNativeSocketType socket) : DcmTCPConnection(socket) {}
  DcmNativeSocketType socket() { return getSocket(); }
};

// The transport layer that makes SocketConnections; install it on a network
// with ASC_setTransportLayer(net, new SocketLayer, 1) before it connects.
class SocketLayer : public DcmTransportLayer {
 public:
  DcmTransportConnection* createConnection(DcmNativeSocketType socket, OFBool useSecureLayer) override {
    return useSecureLayer ? nullptr : make(socket);  // built without TLS
  }

 protected:
  virtual SocketConnection* make(DcmNativeSocketType socket) { return new SocketConnection(socket); }
};

// The socket of an association whose network has a SocketLayer; invalid otherwise.
inline DcmNativeSocketType socketOf(T_ASC_Association* assoc) {
  auto* c = assoc ? dynamic_cast<SocketConnection*>(DUL_getTransportConnection(assoc->DULassociation)) : nullptr;
  return c ? c->socket() : DCMNET_INVALID_SOCKET;
}

// ---- the print server's alone (dcmtk_internals.cpp) ------------------------

// Accepting on a thread of our own. ASC_receiveAssociation accepts from the
// network's own listening socket and then reads the request on the same
// thread, so one slow peer would hold up every other. Marks the process as a
// forked child (see above). Irreversible; only the print server's process calls it.
void receiveHandedOverConnections();

// Hands one accepted socket to the next ASC_receiveAssociation of this thread.
// The handle is process-wide, so one lock covers it for all threads: taken
// here, given back as soon as the toolkit made its connection (HandOverLayer),
// or at the end of this object's scope when it never did.
class HandOver {
 public:
  explicit HandOver(DcmNativeSocketType socket);
  ~HandOver();
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;
  // The toolkit owns the socket now (its association closes it).
  bool taken() const { return taken_; }

 private:
  friend class HandOverLayer;
  static void connectionMade();
  void end();
  std::unique_lock<std::mutex> lock_;
  bool taken_ = false;
};

// The transport layer of a network that receives handed-over sockets.
class HandOverLayer : public SocketLayer {
 public:
  DcmTransportConnection* createConnection(DcmNativeSocketType socket, OFBool useSecureLayer) final {
    HandOver::connectionMade();
    return SocketLayer::createConnection(socket, useSecureLayer);
  }
};

// A command set DIMSE_receiveCommand could not read as any DIMSE message (an
// unknown command field) answered by hand with `status`, after reading the
// data set that follows it. False when it is not a request or cannot be answered.
bool answerUnknownCommand(T_ASC_Association* assoc, T_ASC_PresentationContextID presId, DcmDataset* commandSet,
                          Uint16 status, int timeoutSeconds);

// Runs a hand-over, an unknown command and its answer on a loopback
// connection of its own, after receiveHandedOverConnections(). Empty when the
// toolkit behaves as assumed, else what it did instead.
std::string selfTest();

}  // namespace dcmtk_internals
