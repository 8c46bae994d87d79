#pragma once
// The options of the modes that write received or converted objects into files
// (the storage server, the move client's receiver, the decoder).

#include "nettool/file_write.h"
#include "nettool/tool.h"

namespace nettool {

// --write-file/--write-dataset, --write-xfer-* (--write-xfer-same only where the
// mode can keep the syntax it read), --enable/--disable-new-vr, --group-length-*
// and --length-*: of each kind the last one given.
void readWriteEncoding(Tool& tool, WriteEncoding& e, E_TransferSyntax& writeXfer, bool withSameXfer);

// --padding-off/--padding-create (and --padding-retain where the mode can keep
// the padding it read), the last one given; each conflicts with --write-dataset.
void readPadding(Tool& tool, WriteEncoding& e, bool withRetain);

}  // namespace nettool
