#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "installer/TFileTypeAction.h"

// A file type the package registers (an extension, its description, icon and
// verbs), plus what the previous installation's log knew about it.
struct TFileType {
    static constexpr uint16_t kNoFile = 0xFFFF;

    bool selected = false;
    bool fromLogOnly = false;
    std::string description;
    // With its dot: ".kvn".
    std::string extension;
    uint16_t iconFileIndex = kNoFile;
    uint8_t iconIndex = 0;
    // In stored order; verb names are unique without regard to case.
    std::vector<TFileTypeAction> verbs;
    bool registeredBefore = false;
    std::string previousDefault;
    std::string previousIcon;
    std::string previousLogLines;

    TFileTypeAction* FindVerb(std::string_view verb);

    // Reads the file type block. File indices at or beyond `fileCount` (other
    // than "none") and truncated entries raise ESetupError.
    static std::vector<TFileType> ParseBlock(std::string_view block, size_t fileCount);
};
