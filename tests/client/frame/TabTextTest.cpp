/*
 * Covers the tab label helpers. TabTitleText keeps at most twenty characters, counted as UTF-8
 * code points and not bytes, and appends "..." only when it cuts. TabTextColour picks red for a
 * modified tab, blue for a selected one and grey otherwise. TabIconIndex falls back to icon 0 for
 * any kind outside the icon count.
 */
#include "client/frame/TabText.h"

#include <gtest/gtest.h>

namespace {

TEST(TabTextTest, TitlesLongerThanTwentyCharactersAreCut) {
    struct Case {
        const char* title;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"Home", "Home"},
        {"12345678901234567890", "12345678901234567890"},
        {"123456789012345678901", "12345678901234567890..."},
        {"Preferences and settings", "Preferences and sett..."},
        // Characters, not bytes: twenty letters of two bytes each stay whole.
        {"ééééééééééééééééééé€", "ééééééééééééééééééé€"},
        {"éééééééééééééééééééée", "éééééééééééééééééééé..."},
    };
    // The title is streamed on failure, so a failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(TabTitleText(c.title), c.shown) << c.title;
}

TEST(TabTextTest, ModifiedBeatsSelectedBeatsOther) {
    // Modified wins even when the tab is also selected.
    EXPECT_EQ(TabTextColour(true, true), 0xFF0000u);
    EXPECT_EQ(TabTextColour(true, false), 0xFF0000u);
    EXPECT_EQ(TabTextColour(false, true), 0x0000FFu);
    EXPECT_EQ(TabTextColour(false, false), 0x323232u);
}

TEST(TabTextTest, KindsWithoutAnIconUseTheFirstOne) {
    EXPECT_EQ(TabIconIndex(3, 6), 3);
    EXPECT_EQ(TabIconIndex(6, 6), 0);
    // A negative kind is out of range as well.
    EXPECT_EQ(TabIconIndex(-1, 6), 0);
    // With no icons at all, index 0 is still returned.
    EXPECT_EQ(TabIconIndex(2, 0), 0);
}

}  // namespace
