#pragma once
#include "helpers/closer.h"

namespace helpers::ui {

// The whole of each helper program, so that main() stays one line.
int runKelbrun(int argc, char** argv);
int runCloser(int argc, char** argv, CloserKind kind);

}  // namespace helpers::ui
