/*
 * Tests three workspace look helpers. ParseBackgroundColor accepts exactly six hex digits in
 * either case and falls back to white for anything else. LogoModeOf maps 0 to tile and 2 to
 * stretch and every other value to centre. CreditLine joins the product name and version, adding "
 * - site" only when a site is given.
 */
#include "client/frame/WorkspaceLook.h"

#include <gtest/gtest.h>

namespace {

TEST(WorkspaceLookTest, BackgroundColourIsSixHexDigitsOrWhite) {
    struct Case {
        const char* text;
        uint32_t colour;
    } cases[] = {
        {"ffffff", 0xFFFFFF}, {"00ff00", 0x00FF00},  {"1A2b3C", 0x1A2B3C}, {"000000", 0x000000},
        {"green", 0xFFFFFF},  {"#00ff00", 0xFFFFFF}, {"fff", 0xFFFFFF},    {"", 0xFFFFFF},
        {"00ff0g", 0xFFFFFF}, {"00ff000", 0xFFFFFF}, {" 00ff0", 0xFFFFFF},
    };
    // Seven digits, a leading '#', a leading space, three digits or a non-hex letter all give
    // white.
    for (const Case& c : cases) EXPECT_EQ(ParseBackgroundColor(c.text), c.colour) << c.text;
}

TEST(WorkspaceLookTest, LogoPositionsOutsideTheRangeCentre) {
    EXPECT_EQ(LogoModeOf(0), LogoMode::Tile);
    EXPECT_EQ(LogoModeOf(1), LogoMode::Centre);
    EXPECT_EQ(LogoModeOf(2), LogoMode::Stretch);
    EXPECT_EQ(LogoModeOf(3), LogoMode::Centre);
    // Negative values centre like values above the range.
    EXPECT_EQ(LogoModeOf(-1), LogoMode::Centre);
}

TEST(WorkspaceLookTest, TheCreditLineNamesProductVersionAndSite) {
    EXPECT_EQ(CreditLine("Korvana", "1.0.0.0", ""), "Korvana 1.0.0.0");
    EXPECT_EQ(CreditLine("Korvana", "1.0.0.0", "korvana.example"),
              "Korvana 1.0.0.0 - korvana.example");
}

}  // namespace
