#pragma once

#include "archive/big_file.h"

// Reaches into the engine object where a test needs a state that only later
// operations produce.
struct CBigFileTestPeer {
    static void MarkModified(CBigFile& big) { big.modified = true; }
};
