#pragma once
// The few things the toolkit's public API does not give, in one place, so that a
// toolkit upgrade is checked here and nowhere else. Shared by the print server
// and the network tool; header only, so the tool needs no library of ours.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dul.h>

namespace dcmtk_internals {

// The socket under a connection the toolkit made itself. getSocket() is
// protected and nothing public hands the descriptor out, yet waiting on it
// together with other descriptors, or asking who the peer is, needs it. A
// connection class of our own calls getSocket() directly instead.
inline DcmNativeSocketType socketOf(DcmTransportConnection* connection) {
  struct Open : DcmTransportConnection {
    static DcmNativeSocketType get(DcmTransportConnection* c) {
      DcmNativeSocketType (DcmTransportConnection::*fn)() = &Open::getSocket;
      return (c->*fn)();
    }
  };
  return connection ? Open::get(connection) : DCMNET_INVALID_SOCKET;
}

inline DcmNativeSocketType socketOf(T_ASC_Association* assoc) {
  return assoc ? socketOf(DUL_getTransportConnection(assoc->DULassociation)) : DCMNET_INVALID_SOCKET;
}

// Accepting on a thread of our own. ASC_receiveAssociation accepts from the
// network's own listening socket and then reads the request on the same thread,
// so one slow peer would hold up every other. A process marked as a forked child
// opens no listening socket when its network is made, and the next receive takes
// the connection in dcmExternalSocketHandle instead of accepting. That value is
// process-wide: set it just before the receive, under one lock for all threads,
// and reset it as soon as the transport layer's createConnection is handed the
// socket. Irreversible; only the print server's process calls it.
inline void receiveHandedOverConnections() {
  if (!DUL_processIsForkedChild()) DUL_markProcessAsForkedChild();
}

}  // namespace dcmtk_internals
