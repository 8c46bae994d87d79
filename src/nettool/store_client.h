#pragma once
// The storage client's pieces that can be checked without a peer.

#include "nettool/store_options.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmnet/assoc.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace nettool {

// Transfer syntax the --propose-* option names ("" for the uncompressed default).
std::string proposedSyntaxFor(const char* option);

OFCondition buildStorageContexts(T_ASC_Parameters* params, const StoreContextOptions& options,
                                 std::vector<std::string> sopClasses);

// Invented identification; one call per object sent.
class IdentityInventor {
 public:
  IdentityInventor(unsigned seriesLimit, unsigned studyLimit, unsigned patientLimit,
                   std::function<std::time_t()> now = [] { return std::time(nullptr); })
      : seriesLimit_(seriesLimit), studyLimit_(studyLimit), patientLimit_(patientLimit), now_(std::move(now)) {}
  // Writes the values; with verbose prints what was invented. False when an
  // attribute could not be written (reported on standard error).
  bool invent(DcmDataset* dataset, bool verbose);

 private:
  std::string timed(const char* prefix, unsigned counter) const;
  unsigned seriesLimit_, studyLimit_, patientLimit_;
  std::function<std::time_t()> now_;
  unsigned image_ = 0, series_ = 0, study_ = 0, patient_ = 0;
  std::string seriesUid_, seriesNumber_, studyUid_, studyId_, patientId_, patientName_;
};

std::string inventUid(const char* root, unsigned counter);
bool updateStringAttributeValue(DcmItem* dataset, const DcmTagKey& key, const std::string& value);

}  // namespace nettool
