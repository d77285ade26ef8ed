#pragma once
// Kept for suites that still include it by this name.
#include "common/kivTestPrint.h"
