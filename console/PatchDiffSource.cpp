#include "PatchDiffSource.h"
