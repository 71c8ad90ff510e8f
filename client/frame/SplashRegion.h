#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The splash window's shape and place. The window has the shape of the
// picture's pixels that differ from the transparent colour: each row is
// scanned from left to right and every run of such pixels becomes a
// one-pixel-high rectangle of the window's region.

// Option flags of the splash window.
inline constexpr uint32_t kSplashFadeIn = 0x01;
inline constexpr uint32_t kSplashFadeOut = 0x02;
inline constexpr uint32_t kSplashShadow = 0x04;
inline constexpr uint32_t kSplashCentreOnScreen = 0x08;
inline constexpr uint32_t kSplashCentreOnParent = 0x10;
inline constexpr uint32_t kSplashCloseOnInput = 0x20;
// What start-up uses: fades, shadow, centred on the screen, closes on input.
inline constexpr uint32_t kStartupSplashFlags = 47;

inline constexpr int kSplashFadeInMilliseconds = 500;
inline constexpr int kSplashFadeOutMilliseconds = 200;

struct SplashRun {
    int x = 0;
    int y = 0;
    int width = 0;
    bool operator==(const SplashRun&) const = default;
};

// `pixels` holds `height` rows of `stride` 32-bit pixels whose low 24 bits
// are 0xRRGGBB (the top byte is ignored); rows run from the top.
std::vector<SplashRun> SplashRegionRuns(const uint32_t* pixels, int width, int height,
                                        size_t stride, uint32_t transparentRgb);

struct SplashPoint {
    int x = 0;
    int y = 0;
    bool operator==(const SplashPoint&) const = default;
};

// Centred in an area (the maximised window's area, or the parent window's
// rectangle given by its top-left corner and size).
SplashPoint CentredIn(int areaX, int areaY, int areaWidth, int areaHeight, int width, int height);
