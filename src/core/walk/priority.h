// Worker priorities moved to base/priority.h; this name stays for the hashing command's
// workers until their read path is reworked.
#pragma once

#include "base/priority.h"
