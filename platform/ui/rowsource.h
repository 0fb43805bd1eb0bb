#pragma once

// The windows keep their name for it; it lives below them, for the window-free code too.
#include "platform/abc/rowsource.h"
