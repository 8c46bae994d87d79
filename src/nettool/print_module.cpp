// The print modes as a module the tool loads for them (see CMakeLists.txt).
#include "nettool/modes.h"

#include <cstring>
#include <string_view>
#include <type_traits>

extern "C" __attribute__((visibility("default"))) int vellorandixPrintMode(const char* word, nettool::Tool& tool) {
  if (std::strcmp(word, "DPRINTPS") == 0) return nettool::runPrintProcessing(tool);
  return nettool::runPrintSpooler(tool);
}

static_assert(std::string_view(nettool::kPrintModeEntry) == "vellorandixPrintMode");
static_assert(std::is_same_v<decltype(&vellorandixPrintMode), nettool::PrintModeEntry>);
