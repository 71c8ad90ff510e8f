#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TByteReader;

// A font as the package stores it (39 bytes).
struct TFontRecord {
    static constexpr size_t kSize = 39;
    enum Style : uint8_t { kBold = 1, kItalic = 2, kUnderline = 4, kStrikeOut = 8 };

    std::string name;
    // 0x00BBGGRR, or a system colour number with 0x80 in the top byte.
    uint32_t color = 0;
    uint8_t size = 0;
    uint8_t style = 0;
    uint8_t charset = 0;

    static TFontRecord Read(TByteReader& in);
};
