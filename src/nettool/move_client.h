#pragma once
// The retrieve client's pieces that are checked without a peer.

#include <string>
#include <vector>

namespace nettool {

struct MoveModel {
  std::string find, move;
};
// The model an option names (--patient, --study, --psonly); patient root else.
MoveModel moveModelFor(const std::string& option);

}  // namespace nettool
