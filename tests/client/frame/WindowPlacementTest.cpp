/*
 * Tests the text form of a window placement. FormatWindowPlacement writes ten comma-separated
 * integers in field order. ParseWindowPlacement reads them back, accepting leading spaces and plus
 * signs and ignoring anything after the tenth number. It rejects fewer than ten numbers, other
 * separators, non-numbers and values outside 32 bits. PlacementToApply parses stored text and lets
 * the requested show command replace the stored one unless the request is the normal command.
 */
#include "client/frame/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowPlacementTest, TheTextFormRoundTrips) {
    // kRestoreToMaximized and kShowMaximized appear as 2 and 3 in the text.
    const WindowPlacement placement{
        kRestoreToMaximized, kShowMaximized, -1, -1, -8, -31, 100, 50, 900, 650};
    const std::string text = FormatWindowPlacement(placement);
    EXPECT_EQ(text, "2,3,-1,-1,-8,-31,100,50,900,650");
    EXPECT_EQ(ParseWindowPlacement(text), placement);
}

TEST(WindowPlacementTest, OnlyTenNumbersMakeAPlacement) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"0,1,-1,-1,-1,-1,10,20,30,40", true},
        {" 0, 1, -1, -1, -1, -1, 10, 20, 30, 40", true},
        {"0,1,-1,-1,-1,-1,10,20,30,40,extra", true},
        {"+0,1,-1,-1,-1,-1,10,20,30,+40", true},
        {"0,1,-1,-1,-1,-1,10,20,30", false},
        {"0,1,-1,-1,-1,-1,10,20,30,", false},
        {"0;1;-1;-1;-1;-1;10;20;30;40", false},
        {"0,1,-1,-1,-1,-1,10,20,30,x", false},
        {"0,1,-1,-1,-1,-1,10,20,30,2147483648", false},
        {"", false},
    };
    // Each text is streamed on failure, so the failing case shows.
    for (const Case& c : cases)
        EXPECT_EQ(ParseWindowPlacement(c.text).has_value(), c.valid) << c.text;
    // 2147483648, one past INT32_MAX, fails above, while INT32_MIN itself parses.
    EXPECT_EQ(ParseWindowPlacement("0,1,-1,-1,-1,-1,10,20,30,-2147483648")->bottom, INT32_MIN);
}

TEST(WindowPlacementTest, TheRequestReplacesTheStoredShowCommandUnlessItIsNormal) {
    const char* stored = "0,1,-1,-1,-1,-1,10,20,30,40";
    EXPECT_EQ(PlacementToApply(stored, kShowMaximized)->showCmd, kShowMaximized);
    EXPECT_EQ(PlacementToApply(stored, kShowMinimized)->showCmd, kShowMinimized);
    // Asking for the normal command keeps the stored show command, here 3.
    EXPECT_EQ(PlacementToApply("0,3,-1,-1,-1,-1,10,20,30,40", kShowNormal)->showCmd,
              kShowMaximized);
    // Only the show command is replaced; the other fields come from the stored text.
    EXPECT_EQ(PlacementToApply(stored, kShowMaximized)->right, 30);
    // Text that fails to parse gives no placement, whatever is requested.
    EXPECT_FALSE(PlacementToApply("", kShowMaximized));
}

}  // namespace
