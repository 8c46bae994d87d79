#include "nettool/modes.h"
namespace nettool { int runStorageServer(Tool&) { return 1; } }
