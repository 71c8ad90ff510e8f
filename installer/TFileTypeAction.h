#pragma once

#include <cstdint>
#include <string>

// One verb of a file type ("open", "print") and what the previous
// installation's log knew about it.
struct TFileTypeAction {
    // Known only from the previous log, not from this package.
    bool fromLogOnly = false;
    // Lower case.
    std::string verb;
    uint16_t targetFileIndex = 0xFFFF;
    std::string arguments;
    std::string previousCommand;
    std::string previousLogLines;
    bool registeredBefore = false;
};
