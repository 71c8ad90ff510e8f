#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The workspace behind the pages: a background colour, a logo drawn tiled,
// centred or stretched, and a credit line in the bottom-right corner.

// How the logo is drawn (the LogoPosition setting, already limited to 0..2).
enum class LogoMode { Tile = 0, Centre = 1, Stretch = 2 };

// The credit line's colour and font.
inline constexpr uint32_t kLogoColour = 0x215DC6;  // RGB 33, 93, 198
inline constexpr char kCreditFont[] = "Arial";
inline constexpr int kCreditFontPixels = 15;

// BackgroundColor: exactly six hexadecimal digits RRGGBB (either case) give
// that colour as 0xRRGGBB; anything else ("green", "#00ff00", "fff") white.
uint32_t ParseBackgroundColor(std::string_view text);

LogoMode LogoModeOf(int32_t logoPosition);

// "Korvana 1.0.0.0", followed by " - " and the web site when there is one.
std::string CreditLine(std::string_view name, std::string_view version, std::string_view webSite);
