#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "installer/TFontRecord.h"

// The background window's look (97 bytes).
struct TBackgroundRecord {
    static constexpr size_t kSize = 97;

    uint32_t gradientColor1 = 0;
    uint32_t gradientColor2 = 0;
    uint32_t topShadowColor = 0;
    uint32_t bottomShadowColor = 0;
    bool pictureTransparent = false;
    bool topShadowVisible = false;
    bool bottomShadowVisible = false;
    TFontRecord topFont;
    TFontRecord bottomFont;

    // Reads the first 97 bytes of the inflated record.
    static TBackgroundRecord Parse(std::string_view record);
};
