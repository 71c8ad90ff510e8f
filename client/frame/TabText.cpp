/*
 * Computes a tab's label, colour and icon index from plain values, with no window state involved.
 */
#include "client/frame/TabText.h"

namespace {

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string TabTitleText(std::string_view title) {
    size_t characters = 0;
    for (size_t i = 0; i < title.size(); ++i) {
        if (IsContinuationByte(title[i])) continue;
        // Reached at the lead byte of character 21, so a 25-letter title keeps 20 letters plus
        // "...", and one of exactly 20 comes back whole.
        if (characters == kTabTitleCharacters) return std::string(title.substr(0, i)) + "...";
        ++characters;
    }
    return std::string(title);
}

uint32_t TabTextColour(bool modified, bool selected) {
    // Modified wins over selected.
    if (modified) return kTabModifiedColour;
    return selected ? kTabSelectedColour : kTabOtherColour;
}

int TabIconIndex(int kind, int iconCount) {
    return kind >= 0 && kind < iconCount ? kind : 0;
}
