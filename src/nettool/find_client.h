#pragma once
// The query client's pieces that are checked without a peer.

#include <string>

namespace nettool {

// The C-FIND model an option names; "" for an option that names none.
std::string findModelFor(const std::string& option);

}  // namespace nettool
