// Writes the toolkit's data dictionary, read from its files, as the C++ table of
// nettool/dictionary.h.
#include "nettool/dictionary.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcdicent.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

std::string texts;
std::map<std::string, uint32_t> offsets;

uint32_t text(const char* s) {
  if (!s) return nettool::kNoText;
  const auto found = offsets.find(s);
  if (found != offsets.end()) return found->second;
  const auto at = uint32_t(texts.size());
  texts.append(s).push_back('\0');
  offsets.emplace(s, at);
  return at;
}

void row(FILE* out, const DcmDictEntry& e) {
  std::fprintf(out, "{0x%04x,0x%04x,0x%04x,0x%04x,%d,%d,%d,%d,%d,%u,%u,%u},\n", e.getGroup(), e.getElement(),
               e.getUpperGroup(), e.getUpperElement(), e.getVMMin(), e.getVMMax(), int(e.getVR().getEVR()),
               int(e.getGroupRangeRestriction()), int(e.getElementRangeRestriction()), text(e.getTagName()),
               text(e.getStandardVersion()), text(e.getPrivateCreator()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  DcmDataDictionary dict(OFFalse, OFFalse);
  for (const auto& path : nettool::splitPathList(DCM_DICT_DEFAULT_PATH, ENVIRONMENT_PATH_SEPARATOR)) {
    if (!dict.loadDictionary(path.c_str())) {
      std::fprintf(stderr, "cannot read the data dictionary %s\n", path.c_str());
      return 1;
    }
  }
  FILE* out = std::fopen(argv[1], "w");
  if (!out) return 1;
  std::fprintf(out, "// Made by dictionary_gen from %s.\n#include \"nettool/dictionary.h\"\n\n"
                    "namespace nettool {\n\nconst DictionaryRow kDictionaryRows[] = {\n", DCM_DICT_DEFAULT_PATH);
  // Normal entries first, then the repeating ones in the order lookups try them.
  size_t count = 0;
  // Adding an entry puts it before those of the same tag (other private
  // creators), so each such run goes in reversed to come out as it stands.
  std::vector<const DcmDictEntry*> run;
  const auto flush = [&] {
    for (auto e = run.rbegin(); e != run.rend(); ++e, ++count) row(out, **e);
    run.clear();
  };
  for (auto it = dict.normalBegin(); it != dict.normalEnd(); ++it) {
    if (!run.empty() && run.front()->getKey() != (*it)->getKey()) flush();
    run.push_back(*it);
  }
  flush();
  for (auto it = dict.repeatingBegin(); it != dict.repeatingEnd(); ++it, ++count) row(out, **it);
  std::fprintf(out, "};\n\nconst size_t kDictionaryRowCount = %zu;\n\nconst char kDictionaryTexts[] =\n", count);
  // One literal in pieces; every byte but letters, digits and a few marks escaped
  // (octal, always three digits, so a digit after one stays itself).
  std::string line = "\"";
  for (char c : texts) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '-')
      line += c;
    else {
      char esc[8];
      std::snprintf(esc, sizeof(esc), "\\%03o", unsigned(static_cast<unsigned char>(c)));
      line += esc;
    }
    if (line.size() > 100) {
      std::fprintf(out, "%s\"\n", line.c_str());
      line.assign(1, '"');
    }
  }
  std::fprintf(out, "%s\";\n\n}  // namespace nettool\n", line.c_str());
  return std::fclose(out) == 0 ? 0 : 1;
}
