/*
 * Sends C-FIND queries to a peer and prints the responses, on request also saving each returned
 * dataset as a file. FindRun fills in the steps that QueryClient leaves open: reading options,
 * proposing the context and running one request. The model chosen in readOptions is used both for
 * the proposal and for the request, so the two agree. Responses arrive through findProgress while
 * runRequest is still waiting in DIMSE_findUser.
 */
#include "nettool/find_client.h"

#include "nettool/client.h"
#include "nettool/file_write.h"
#include "nettool/modes.h"
#include "nettool/query.h"

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/dimse.h>

#include <cstdio>
#include <iostream>

namespace nettool {

std::string findModelFor(const std::string& option) {
  if (option == "--worklist") return UID_FINDModalityWorklistInformationModel;
  if (option == "--patient") return UID_FINDPatientRootQueryRetrieveInformationModel;
  if (option == "--study") return UID_FINDStudyRootQueryRetrieveInformationModel;
  if (option == "--psonly") return UID_RETIRED_FINDPatientStudyOnlyQueryRetrieveInformationModel;
  return "";
}

namespace {

// Saves one response as a DICOM file in the transfer syntax it arrived in. A failure is reported
// here, and findProgress carries on with the query regardless.
bool writeResponseFile(const std::string& name, DcmDataset* dataset) {
  DcmFileFormat ff(dataset);
  OFCondition cond = ff.error();
  // The toolkit's default encoding; the file is written beside and renamed once whole.
  WriteEncoding encoding;
  // A response identifier is a bare dataset, so the file's meta header has to be built new.
  encoding.metaMode = EWM_createNewMeta;
  encoding.lengthEncoding = EET_UndefinedLength;
  encoding.padding = EPD_noChange;
  if (cond.good()) cond = saveWhole(ff, name, dataset->getOriginalXfer(), encoding);
  if (cond.bad()) {
    printToolError("error writing file: %s: %s", name.c_str(), cond.text());
    return false;
  }
  return true;
}

class FindRun : public QueryClient {
 public:
  using QueryClient::QueryClient;

 private:
  void readOptions() override;
  OFCondition setUp(ClientAssociation& client) override;
  OFCondition runRequest(T_ASC_Association* assoc, const std::string* file) override;
  static void findProgress(void* data, T_DIMSE_C_FindRQ* req, int count, T_DIMSE_C_FindRSP* rsp,
                           DcmDataset* identifiers);

  // Stays in force when none of the four model options is given.
  std::string model_ = UID_FINDModalityWorklistInformationModel;
  bool extract_ = false;
};

void FindRun::readOptions() {
  auto& cmd = tool_.cmd;
  tool_.readVerbosity();
  readQueryKeys(tool_, keys_);
  propose_ = readProposeChoice(tool_);
  // Within an option block the option furthest right on the command line wins, so the order of
  // this loop does not decide between several models.
  cmd.beginOptionBlock();
  for (const char* m : {"--worklist", "--patient", "--study", "--psonly"})
    if (cmd.findOption(m)) model_ = findModelFor(m);
  cmd.endOptionBlock();
  tool_.readTitles(true);
  tool_.readNewVrs();
  tool_.readTimeouts(true);
  tool_.readMaxPdu();
  tool_.readRepeatAndAbort();
  if (tool_.has("--cancel")) request_.cancelAfter = tool_.atLeast("--cancel", 0);
  extract_ = tool_.has("--extract");
}

// Called by the toolkit for each pending response; the final one comes back to runRequest in rsp
// instead. It is static because the toolkit takes a plain function, and data carries the FindRun
// object.
void FindRun::findProgress(void* data, T_DIMSE_C_FindRQ* req, int count, T_DIMSE_C_FindRSP* rsp,
                           DcmDataset* identifiers) {
  auto* self = static_cast<FindRun*>(data);
  std::printf("RESPONSE: %d (%s)\n", count, DU_cfindStatusString(rsp->DimseStatus));
  if (identifiers) identifiers->print(std::cout);
  std::cout.flush();
  std::printf("--------\n");
  if (self->extract_ && identifiers) {
    char name[32];
    // Response 7 goes to rsp0007.dcm in the working directory, and numbers above 9999 simply get
    // longer. The count starts again with each request, so a later request replaces files of the
    // same number.
    std::snprintf(name, sizeof(name), "rsp%04d.dcm", count);
    writeResponseFile(name, identifiers);
  }
  self->request_.cancelIfDue(count, req->MessageID, self->tool_.net.verbose);
}

// Sends one query and waits for its final response. The condition covers the exchange only: a
// response with a failure status is printed, yet EC_Normal is returned. A null file means the
// query has no file to name, so a failure prints the query itself.
OFCondition FindRun::runRequest(T_ASC_Association* assoc, const std::string* file) {
  const auto& s = tool_.net;
  const DIC_US msgId = assoc->nextMsgID++;
  DcmDataset query;
  const OFCondition built = buildQuery(file, keys_, query);
  if (built.bad()) return built;
  // 0 is not a valid context id; it means the peer accepted no context for this model.
  const T_ASC_PresentationContextID presId = ASC_findAcceptedPresentationContextID(assoc, model_.c_str());
  if (presId == 0) {
    printToolError("No presentation context");
    return DIMSE_NOVALIDPRESENTATIONCONTEXTID;
  }
  T_DIMSE_C_FindRQ req = {};
  req.MessageID = msgId;
  OFStandard::strlcpy(req.AffectedSOPClassUID, model_.c_str(), sizeof(req.AffectedSOPClassUID));
  req.DataSetType = DIMSE_DATASET_PRESENT;
  req.Priority = DIMSE_PRIORITY_LOW;
  if (s.verbose) {
    std::printf("Find SCU RQ: MsgID %d\nREQUEST:\n", int(msgId));
    query.print(std::cout);
    std::cout.flush();
    std::printf("--------\n");
  }
  // Must be set before DIMSE_findUser, because findProgress may send a cancel on this association
  // and context during that call.
  request_.assoc = assoc;
  request_.presId = presId;
  int responses = 0;
  T_DIMSE_C_FindRSP rsp = {};
  DcmDataset* detail = nullptr;
  const OFCondition cond = DIMSE_findUser(assoc, presId, &req, &query, responses, findProgress, this, s.blockMode,
                                          int(s.dimseTimeout), &rsp, &detail);
  if (cond == EC_Normal) {
    if (s.verbose) {
      OFString text;
      std::cout << DIMSE_dumpMessage(text, rsp, DIMSE_INCOMING) << std::endl;
    } else if (rsp.DimseStatus != STATUS_Success) {
      std::printf("Response: %s\n", DU_cfindStatusString(rsp.DimseStatus));
    }
  } else {
    if (file) {
      printToolError("Find Failed, file: %s:", file->c_str());
    } else {
      printToolError("Find Failed, query keys:");
      query.print(std::cerr);
      std::cerr.flush();
    }
    dumpCondition(cond);
  }
  // Done on both outcomes, since a detail may have been allocated either way.
  printStatusDetail(detail);
  return cond;
}

// Needs readOptions to have run, as model_ and propose_ come from there.
OFCondition FindRun::setUp(ClientAssociation& client) {
  return addQueryContext(client.parameters(), 1, model_.c_str(), propose_);
}

}  // namespace

int runFindClient(Tool& tool) {
  FindRun run(tool);
  return run.run();
}

}  // namespace nettool
