#pragma once
// The association skeleton of the client modes: network, parameters, request,
// release or abort, and the messages of each step.

#include "nettool/tool.h"

#include <functional>

namespace nettool {

class ClientAssociation {
 public:
  explicit ClientAssociation(Tool& tool) : tool_(tool) {}
  ~ClientAssociation();

  // Dictionary warning, network, parameters, titles, addresses. False: reported.
  // With an accept port the network also takes associations on that port.
  bool prepare(int acceptPort = 0);
  T_ASC_Network* network() { return net_; }
  T_ASC_Parameters* parameters() { return params_; }
  // Debug dump, request, acceptance check. False: reported.
  bool request(bool dumpConnection);
  T_ASC_Association* association() { return assoc_; }
  // Release or abort by the operation's condition; then destroy and drop.
  // False when one of those steps failed (reported).
  bool finish(const OFCondition& cond);
  // What every client does once it has added its contexts (`contexts`: how that
  // went): the request, the operation on the association, finish. False when a
  // step failed (reported).
  bool run(const OFCondition& contexts, bool dumpConnection,
           const std::function<OFCondition(T_ASC_Association*)>& operation);

 private:
  bool close(const OFCondition& cond);
  bool abortAssociation();
  Tool& tool_;
  T_ASC_Network* net_ = nullptr;
  T_ASC_Parameters* params_ = nullptr;
  T_ASC_Association* assoc_ = nullptr;
};

void warnIfNoDictionary();

// The status detail of a response, when the peer sent one; frees it.
void printStatusDetail(DcmDataset* detail);

}  // namespace nettool
