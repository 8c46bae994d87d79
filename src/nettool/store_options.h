#pragma once
// How the store client builds its presentation contexts.

#include <string>

namespace nettool {

struct StoreContextOptions {
  std::string preferredSyntax;  // "" = explicit VR in local byte order
  bool implicitOnly = false;    // --propose-implicit: no fallback list
  bool combine = false;
  bool required = false;        // only the given classes, not the short list
};

}  // namespace nettool
