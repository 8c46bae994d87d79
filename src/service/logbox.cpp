#include "service/logbox.h"
