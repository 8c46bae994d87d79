#include "nettool/modes.h"
namespace nettool { int runStoreClient(Tool&) { return 1; } int runStorageServer(Tool&) { return 1; } }
