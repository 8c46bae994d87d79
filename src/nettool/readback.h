#pragma once
// Read-back helpers for the tests and the benchmark: what the tool proposes, and
// what a written or received object holds, without DCMTK types in the callers.

#include "nettool/store_options.h"

#include <cstddef>

#include <string>
#include <vector>

namespace nettool {

struct ProposedContext {
  int id = 0;
  std::string abstractSyntax;
  std::vector<std::string> transferSyntaxes;
};

std::vector<ProposedContext> proposedEchoContexts(int contextCount, int tsCount);
// ok is false when building failed (e.g. too many contexts).
std::vector<ProposedContext> proposedStoreContexts(const StoreContextOptions& options,
                                                   const std::vector<std::string>& sopClasses, bool* ok);

// Long names the parser records for these arguments (after the program name).
std::vector<std::string> recordedOptions(const std::vector<std::string>& args, bool* parsed);

const char* const* allStorageClasses(int* count);
const char* const* shortStorageClasses(int* count);

// The data set of a file (or of a raw data set in the given transfer syntax UID),
// encoded the same way for comparison; "" when it cannot be read.
std::string canonicalDataSet(const std::string& path, const std::string& rawTransferSyntax = "");
// One attribute's value ("gggg,eeee", group 0002 from the meta header) of a
// file; "" when missing.
std::string attributeOf(const std::string& path, const std::string& tag);
// Writes copies of a file with new study/series/instance values (for tests).
bool writeVariant(const std::string& source, const std::string& target,
                  const std::vector<std::pair<std::string, std::string>>& values);
// A file holding just these attributes ("gggg,eeee", value), e.g. a query.
bool writeDataSetFile(const std::string& path, const std::vector<std::pair<std::string, std::string>>& values);

// The override-key data set that these --key texts make, one "gggg,eeee=value"
// per element in tag order.
std::vector<std::string> queryKeyElements(const std::vector<std::string>& keys);

// n secondary-capture-like CT images of rows x cols 16-bit pixels.
bool writeSyntheticImages(const std::string& dir, int count, int rows, int cols);

}  // namespace nettool
