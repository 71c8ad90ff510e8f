#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What a tab of the tab bar shows: the page's title, cut to its first 20
// characters with "..." after a longer one, in red for a page whose
// document is modified, blue when selected, dark grey otherwise.

inline constexpr size_t kTabTitleCharacters = 20;

// Characters, not bytes: a title is never cut inside a letter.
std::string TabTitleText(std::string_view title);

inline constexpr uint32_t kTabModifiedColour = 0xFF0000;
inline constexpr uint32_t kTabSelectedColour = 0x0000FF;
inline constexpr uint32_t kTabOtherColour = 0x323232;

uint32_t TabTextColour(bool modified, bool selected);

// The icon of a page kind; kind 0's when the kind has none.
int TabIconIndex(int kind, int iconCount);
