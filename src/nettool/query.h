#pragma once
// What the find and move clients share: the override keys of --key, the
// transfer syntaxes proposed for their query contexts, and the info models.

#include "nettool/client.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/ofstd/ofcmdln.h>

#include <memory>
#include <string>
#include <vector>

class OFConsoleApplication;

namespace nettool {

struct Tool;

// The override keys: one data set for the whole run, one element per key.
class QueryKeys {
 public:
  // Parses one key ("gggg,eeee[=value]" or "Name[=value]") and puts it in,
  // replacing a key of the same tag. A bad key ends the program (exit code 1).
  void add(OFConsoleApplication& app, const std::string& key);
  // Copies every key into the data set, replacing elements of the same tag.
  void applyTo(DcmDataset& dataset) const;
  bool empty() const { return !keys_ || keys_->card() == 0; }
  const DcmDataset* keys() const { return keys_.get(); }

 private:
  std::unique_ptr<DcmDataset> keys_;
};

// Every --key of the command line, in its order.
void readQueryKeys(Tool& tool, QueryKeys& keys);

// Which --propose-* option came last: "", "--propose-little", "--propose-big" or
// "--propose-implicit".
std::string readProposeChoice(Tool& tool);
// The proposed syntaxes for a query context by that choice.
std::vector<std::string> proposedQuerySyntaxes(const std::string& choice);
OFCondition addQueryContext(T_ASC_Parameters* params, T_ASC_PresentationContextID id, const char* abstractSyntax,
                            const std::string& choice);

// Parameters 4 and up that are readable; one that is not ends the program with
// "cannot access file: ", and no file and no key with the other message.
std::vector<std::string> readQueryFiles(Tool& tool, const QueryKeys& keys);

// Each query `repeat` times, once per file, or from the keys alone when there is
// no file; the first failure ends the run. `query` takes the file, or nullptr.
template <class Query>
OFCondition queryEachFile(const std::vector<std::string>& files, OFCmdUnsignedInt repeat, Query query) {
  OFCondition cond = EC_Normal;
  const auto repeated = [&](const std::string* file) {
    for (OFCmdUnsignedInt left = repeat; cond.good() && left != 0; --left) cond = query(file);
  };
  if (files.empty()) repeated(nullptr);
  for (const auto& f : files) {
    if (cond.bad()) break;
    repeated(&f);
  }
  return cond;
}

// Loads a query file (any transfer syntax) into the data set.
OFCondition loadQuery(const std::string& file, DcmDataset& into);

// The request's data set: the file's (when there is one) with the keys put in.
// A file that cannot be loaded is reported and its condition returned.
OFCondition buildQuery(const std::string* file, const QueryKeys& keys, DcmDataset& query);

// The request on the wire, for its progress callback.
struct QueryInFlight {
  T_ASC_Association* assoc = nullptr;
  T_ASC_PresentationContextID presId = 0;
  OFCmdSignedInt cancelAfter = -1;  // --cancel; never by default
  // Called with each response's count: sends C-CANCEL at the --cancel count.
  void cancelIfDue(int count, DIC_US messageId, bool verbose) const;
};

// The run of a query client (find, move): its options, the query files, then
// one association on which each query goes (queryEachFile).
class QueryClient {
 public:
  explicit QueryClient(Tool& tool) : tool_(tool) {}
  virtual ~QueryClient() = default;
  int run();  // the exit code

 protected:
  virtual void readOptions() = 0;
  // The port the association's network also listens on; 0 for none.
  virtual int acceptPort() const { return 0; }
  // Once the association is prepared: its presentation contexts and what else
  // the mode needs of it. A bad condition ends the run (reported).
  virtual OFCondition setUp(ClientAssociation& client) = 0;
  // One query: of the file, or of the keys alone when `file` is nullptr.
  virtual OFCondition runRequest(T_ASC_Association* assoc, const std::string* file) = 0;

  Tool& tool_;
  QueryKeys keys_;
  std::string propose_;  // readProposeChoice
  QueryInFlight request_;
};

}  // namespace nettool
