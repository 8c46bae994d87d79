#pragma once
#include "dcmtk/dcmdata/dctk.h"
#include "dcmtk/../dcmtk/ofstd/ofstd.h"
