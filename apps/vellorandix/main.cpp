// The DICOM network command-line tool; everything lives in src/nettool.
#include "nettool/tool.h"

int main(int argc, char** argv) { return nettool::runTool(argc, argv); }
