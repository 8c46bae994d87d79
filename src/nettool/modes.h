#pragma once
// One entry per mode word; each returns the program's exit code.

namespace nettool {

struct Tool;

int runEchoClient(Tool& tool);
int runStoreClient(Tool& tool);
int runStorageServer(Tool& tool);
int runPrintProcessing(Tool& tool);
int runPrintSpooler(Tool& tool);
int runFindClient(Tool& tool);
int runMoveClient(Tool& tool);
int runJpegDecoder(Tool& tool);

// The module's one entry: runs the print mode of that word.
using PrintModeEntry = int (*)(const char* word, Tool& tool);
inline constexpr const char* kPrintModeEntry = "vellorandixPrintMode";

}  // namespace nettool
