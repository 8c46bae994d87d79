#include "nettool/dictionary.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcdicent.h>

#include <cstdlib>
#include <cstring>

namespace nettool {
namespace {

const char* text(uint32_t at) { return at == kNoText ? nullptr : kDictionaryTexts + at; }

void addRows(DcmDataDictionary& dict) {
  for (size_t i = 0; i < kDictionaryRowCount; ++i) {
    const DictionaryRow& r = kDictionaryRows[i];
    // Strings are referenced, not copied: they live as long as the program.
    auto* e = new DcmDictEntry(r.group, r.element, r.upperGroup, r.upperElement, DcmVR(DcmEVR(r.vr)), text(r.name),
                               r.vmMin, r.vmMax, text(r.version), OFFalse, text(r.creator));
    e->setGroupRangeRestriction(DcmDictRangeRestriction(r.groupRestriction));
    e->setElementRangeRestriction(DcmDictRangeRestriction(r.elementRestriction));
    dict.addEntry(e);
  }
}

std::string describe(const DcmDictEntry& e) {
  char line[160];
  std::snprintf(line, sizeof(line), "(%04x,%04x)-(%04x,%04x) %s %s vm %d-%d r%d/%d %s [%s]", e.getGroup(),
                e.getElement(), e.getUpperGroup(), e.getUpperElement(), e.getVR().getVRName(),
                e.getTagName() ? e.getTagName() : "-", e.getVMMin(), e.getVMMax(), int(e.getGroupRangeRestriction()),
                int(e.getElementRangeRestriction()), e.getStandardVersion() ? e.getStandardVersion() : "-",
                e.getPrivateCreator() ? e.getPrivateCreator() : "");
  return line;
}

// Both dictionaries' entries in the order the toolkit walks them.
std::vector<std::string> entries(DcmDataDictionary& d) {
  std::vector<std::string> out;
  for (auto it = d.normalBegin(); it != d.normalEnd(); ++it) out.push_back(describe(**it));
  out.push_back("-- repeating");
  for (auto it = d.repeatingBegin(); it != d.repeatingEnd(); ++it) out.push_back(describe(**it));
  return out;
}

}  // namespace

void useCompiledDictionary() {
  const char* own = std::getenv(DCM_DICT_ENVIRONMENT_VARIABLE);
  if (own && *own) return;
  // The toolkit reads its dictionary at first use from the files that variable
  // names; an empty one leaves it with its skeleton, which the table completes.
  // The variable is gone again before any program the tool starts.
  setenv(DCM_DICT_ENVIRONMENT_VARIABLE, "/dev/null", 1);
  DcmDataDictionary& dict = dcmDataDict.wrlock();
  unsetenv(DCM_DICT_ENVIRONMENT_VARIABLE);
  addRows(dict);
  dcmDataDict.wrunlock();
}

std::string toolkitDictionaryFiles() { return DCM_DICT_DEFAULT_PATH; }

std::vector<std::string> compiledDictionaryDifferences() {
  DcmDataDictionary fromFiles(OFFalse, OFFalse), compiled(OFFalse, OFFalse);
  for (const auto& path : splitPathList(DCM_DICT_DEFAULT_PATH, ENVIRONMENT_PATH_SEPARATOR))
    if (!fromFiles.loadDictionary(path.c_str())) return {"cannot read " + path};
  addRows(compiled);
  const auto a = entries(fromFiles), b = entries(compiled);
  std::vector<std::string> out;
  for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
    const std::string x = i < a.size() ? a[i] : "(none)", y = i < b.size() ? b[i] : "(none)";
    if (x != y) out.push_back("files: " + x + "  compiled: " + y);
  }
  return out;
}

}  // namespace nettool
