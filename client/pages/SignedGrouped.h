#pragma once

#include <cstdint>
#include <string>

#include "platform/Format.h"

// Grouped decimal text of a signed count: "-" before the grouped magnitude
// ("-1,024"), so a value the engine reports below zero reads as what it is.
inline std::string SignedGrouped(int64_t value) {
    if (value >= 0) return platform::FormatGrouped(static_cast<uint64_t>(value));
    return "-" + platform::FormatGrouped(static_cast<uint64_t>(-(value + 1)) + 1);
}
