#pragma once
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>

namespace nettool {

inline constexpr int kEchoTransferSyntaxCount = 30;

// Contexts 1, 3, 5, ... for Verification, each with the first tsCount transfer
// syntaxes of the echo list.
OFCondition addEchoContexts(T_ASC_Parameters* params, int contextCount, int tsCount);

}  // namespace nettool
