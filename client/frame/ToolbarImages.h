#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The toolbar's arithmetic: buttons are a little larger than their pictures,
// and each picture strip (Toolbar_Enabled.bmp, Toolbar_Hot.bmp) is cut into
// Size-wide pictures whose transparent colour is the strip's first stored
// pixel.

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// (Size + 7) × (Size + 6).
PixelSize ToolbarButtonSize(int imageSize);

// How many Size-wide pictures a strip of that width holds (0 for a Size
// below 1).
int ToolbarImageCount(int bitmapWidth, int imageSize);

// The colour (0xRRGGBB) of the first pixel stored in a BMP file: the
// bottom-left pixel of an ordinary bottom-up bitmap, the top-left one of a
// top-down bitmap. Nothing for a file that is not a readable BMP or holds no
// pixel data; the caller uses white then.
std::optional<uint32_t> BitmapFirstStoredPixel(std::string_view bmpFile);

inline constexpr uint32_t kWhite = 0xFFFFFF;
