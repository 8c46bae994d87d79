#pragma once
// The tool's TCP connections: DCMTK's, with the PDUs written in a row sent in one
// system call and the PDUs that have arrived read in one. With the default PDU
// size the calls per PDU, not the copying, bound the store throughput.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>

namespace nettool {

// Every association the network makes from now on uses these connections.
void useCoalescingTransport(T_ASC_Network* net);

}  // namespace nettool
