#pragma once
// The data dictionary compiled into the tool from the toolkit's dictionary files
// at build time. Parsing those text files took half of a short run's time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nettool {

// One entry; texts are offsets into kDictionaryTexts, kNoText for none.
struct DictionaryRow {
  uint16_t group, element, upperGroup, upperElement;
  int16_t vmMin, vmMax;
  uint8_t vr, groupRestriction, elementRestriction;
  uint32_t name, version, creator;
};
inline constexpr uint32_t kNoText = 0xffffffffu;

extern const DictionaryRow kDictionaryRows[];
extern const size_t kDictionaryRowCount;
extern const char kDictionaryTexts[];

// The non-empty names of a path list.
inline std::vector<std::string> splitPathList(const std::string& list, char separator) {
  std::vector<std::string> out;
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(separator, at);
    if (end == std::string::npos) end = list.size();
    if (end > at) out.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Gives the toolkit the compiled dictionary in place of reading the files, unless
// DCMDICTPATH names dictionaries of the user's own. Call before anything reads
// the dictionary.
void useCompiledDictionary();

// The toolkit's own dictionary files, as a DCMDICTPATH value.
std::string toolkitDictionaryFiles();

// Where the compiled dictionary differs from the one the toolkit reads from its
// files, one line each; empty when the two are the same entry for entry.
std::vector<std::string> compiledDictionaryDifferences();

}  // namespace nettool
