// Moved to tests/support/runs.h; this name stays only until the tests written against
// it have moved over.
#pragma once

#include "tests/support/runs.h"
