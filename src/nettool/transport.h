#pragma once
// The tool's TCP connections: DCMTK's, with the PDUs written in a row sent in one
// system call and the PDUs that have arrived read in one. With the default PDU
// size the calls per PDU, not the copying, bound the store throughput.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>

#include <string>

namespace nettool {

// Deadlines for what a peer sends, from its first byte on: the toolkit's read
// timeouts start again with every byte, so a peer that trickles is never cut.
// 0 = none.
struct ReadDeadlines {
  int requestMs = 0;  // the association request, from the connection
  int pduMs = 0;      // every later PDU, from its first byte
};

// Every association the network makes from now on uses these connections.
void useCoalescingTransport(T_ASC_Network* net, ReadDeadlines deadlines = {});

// Sends what the association's connection holds back now, instead of at its next
// read: for an answer that must not wait for the work done after it.
void sendHeld(T_ASC_Association* assoc);

// The socket under the association; -1 when it cannot be told (as below).
int socketOf(T_ASC_Association* assoc);

// The numeric address of the association's peer; "" when it cannot be told (a
// connection made before useCoalescingTransport, or a closed one).
std::string peerAddress(T_ASC_Association* assoc);

}  // namespace nettool
