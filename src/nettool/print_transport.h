#pragma once
// The print client's connections to a printer: every wait on the printer, for
// its answers, the association handshake and its release included, and for
// room to send, ends after the printer's timeout.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/dcmlayer.h>

namespace nettool {

// Hands out connections whose reads and writes wait at most `seconds` each.
class PrinterTransport : public DcmTransportLayer {
 public:
  explicit PrinterTransport(int seconds) : seconds_(seconds) {}
  DcmTransportConnection* createConnection(DcmNativeSocketType openSocket, OFBool useSecureLayer) override;

 private:
  int seconds_;
};

}  // namespace nettool
