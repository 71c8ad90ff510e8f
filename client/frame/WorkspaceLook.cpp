/*
 * Derives the workspace's look from settings: the background colour from its text, the logo mode
 * and the credit line.
 */
#include "client/frame/WorkspaceLook.h"

#include "client/app/GuiSettings.h"
#include "client/frame/ToolbarImages.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

uint32_t ParseBackgroundColor(std::string_view text) {
    if (text.size() != 6) return kWhite;
    uint32_t colour = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) return kWhite;
        // Each digit shifts in four bits from the right, so "00ff80" ends as 0x00FF80. Any non-hex
        // character gives white.
        colour = colour << 4 | static_cast<uint32_t>(digit);
    }
    return colour;
}

LogoMode LogoModeOf(int32_t logoPosition) {
    // The cast relies on EffectiveLogoPosition yielding 0..2, the three LogoMode values.
    return static_cast<LogoMode>(GuiSettings::EffectiveLogoPosition(logoPosition));
}

std::string CreditLine(std::string_view name, std::string_view version, std::string_view webSite) {
    std::string line = std::string(name) + " " + std::string(version);
    if (!webSite.empty()) line += " - " + std::string(webSite);
    return line;
}
