#pragma once
#include <dcmtk/dcmdata/dctk.h>
#include "common/numbers.h"
