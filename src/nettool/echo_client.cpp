/*
 * Checks that a peer answers by sending it C-ECHO requests over one association. runEchoClient
 * reads the options, proposes the Verification contexts through addEchoContexts and leaves the
 * request and teardown to ClientAssociation, which calls echoLoop once the association stands. The
 * condition echoLoop returns decides between release and abort.
 */
#include "nettool/echo_client.h"

#include "nettool/client.h"
#include "nettool/modes.h"

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/dimse.h>

#include <cstdio>
#include <iostream>

namespace nettool {
namespace {

// The order matters, since a proposal takes entries from the front: a count of 3 offers the first
// three.
const char* kEchoSyntaxes[kEchoTransferSyntaxCount] = {
    "1.2.840.10008.1.2",        "1.2.840.10008.1.2.1",      "1.2.840.10008.1.2.2",
    "1.2.840.10008.1.2.4.50",   "1.2.840.10008.1.2.4.51",   "1.2.840.10008.1.2.4.52",
    "1.2.840.10008.1.2.4.53",   "1.2.840.10008.1.2.4.54",   "1.2.840.10008.1.2.4.55",
    "1.2.840.10008.1.2.4.56",   "1.2.840.10008.1.2.4.57",   "1.2.840.10008.1.2.4.58",
    "1.2.840.10008.1.2.4.59",   "1.2.840.10008.1.2.4.60",   "1.2.840.10008.1.2.4.61",
    "1.2.840.10008.1.2.4.62",   "1.2.840.10008.1.2.4.63",   "1.2.840.10008.1.2.4.64",
    "1.2.840.10008.1.2.4.65",   "1.2.840.10008.1.2.4.66",   "1.2.840.10008.1.2.4.70",
    "1.2.840.10008.1.2.5",      "1.2.840.10008.1.2.4.80",   "1.2.840.10008.1.2.4.81",
    "1.2.840.10008.1.2.1.99",   "1.2.840.10008.1.2.4.90",   "1.2.840.10008.1.2.4.91",
    "1.2.840.10008.1.2.4.100",  "1.2.840.10008.1.2.4.92",   "1.2.840.10008.1.2.4.93",
};

// Sends up to s.repeat echoes and stops at the first that fails; a repeat of 0 sends none. Only
// the exchange itself counts as failure: a response with another status than success is printed in
// verbose mode and the loop goes on.
OFCondition echoLoop(Tool& tool, T_ASC_Association* assoc) {
  const auto& s = tool.net;
  OFCondition cond = EC_Normal;
  OFCmdUnsignedInt remaining = s.repeat;
  while (cond == EC_Normal && remaining-- != 0) {
    // Numbers come from the association's own counter, so successive requests on it differ.
    const DIC_US id = assoc->nextMsgID++;
    if (s.verbose) {
      std::printf("Echo [%d], ", int(id));
      std::fflush(stdout);
    }
    DIC_US status = 0;
    DcmDataset* detail = nullptr;
    cond = DIMSE_echoUser(assoc, id, s.blockMode, int(s.dimseTimeout), &status, &detail);
    if (cond == EC_Normal) {
      if (s.verbose) std::printf("Complete [Status: %s]\n", DU_cechoStatusString(status));
    } else {
      printToolError("Failed:");
      dumpCondition(cond);
    }
    // The dataset belongs to the caller of DIMSE_echoUser and is freed here on each pass.
    if (detail) {
      std::printf("  Status Detail (should never be any):\n");
      detail->print(std::cout);
      delete detail;
    }
  }
  return cond;
}

}  // namespace

// Context ids must be odd and fit in one byte: i = 0, 1, 2 gives 1, 3, 5, and i = 127 gives 255,
// the largest. tsCount must not exceed the length of the syntax list.
OFCondition addEchoContexts(T_ASC_Parameters* params, int contextCount, int tsCount) {
  for (int i = 0; i < contextCount; ++i) {
    const OFCondition cond = ASC_addPresentationContext(params, T_ASC_PresentationContextID(1 + 2 * i),
                                                        UID_VerificationSOPClass, kEchoSyntaxes, tsCount);
    if (cond.bad()) return cond;
  }
  return EC_Normal;
}

int runEchoClient(Tool& tool) {
  tool.readVerbosity();
  tool.readTitles(true);
  tool.readTimeouts(true);
  tool.readMaxPdu();
  tool.readRepeatAndAbort();
  int tsCount = 1;
  int pcCount = 1;
  if (tool.has("--propose-ts")) tsCount = int(tool.inRange("--propose-ts", 1, kEchoTransferSyntaxCount));
  // 128 is the number of odd ids from 1 to 255.
  if (tool.has("--propose-pc")) pcCount = int(tool.inRange("--propose-pc", 1, 128));

  ClientAssociation client(tool);
  if (!client.prepare()) return 1;
  const OFCondition added = addEchoContexts(client.parameters(), pcCount, tsCount);
  return client.run(added, false, [&](T_ASC_Association* assoc) { return echoLoop(tool, assoc); }) ? 0 : 1;
}

}  // namespace nettool
