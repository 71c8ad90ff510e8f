/*
 * Checks FormatText against the placeholder forms used by message tables: index, width, left
 * alignment, precision, hex, unsigned and the %% escape, and checks that missing arguments, type
 * mismatches and unknown conversions leave text behind instead of failing.
 */
#include "installer/FormatText.h"

#include <gtest/gtest.h>

namespace {

// %1:s picks argument 1 by index; a precision pads %d with zeros and cuts %s short; %x prints
// upper-case hex; %u shows -1 as its 32-bit unsigned value.
TEST(FormatTextTest, PlaceholdersOfTheMessageTable) {
    struct Case {
        const char* pattern;
        std::vector<FormatArg> args;
        const char* result;
    } cases[] = {
        {"Setup of %s", {std::string("Acme 1.0")}, "Setup of Acme 1.0"},
        {"Volume %d please", {int64_t(3)}, "Volume 3 please"},
        {"%s (%d%%)", {std::string("1.00 MB"), int64_t(42)}, "1.00 MB (42%)"},
        {"%1:s then %0:s", {std::string("a"), std::string("b")}, "b then a"},
        {"[%5s|%-4d]", {std::string("ab"), int64_t(7)}, "[   ab|7   ]"},
        {"%.3d %x %u", {int64_t(5), int64_t(255), int64_t(-1)}, "005 FF 4294967295"},
        {"%.2s", {std::string("abc")}, "ab"},
        // Messages come from packages: mismatches never fail.
        {"%s and %s", {std::string("one")}, "one and %s"},
        {"%d", {std::string("text")}, "text"},
        {"100% sure %", {}, "100% sure %"},
        {"%q", {std::string("x")}, "%q"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatText(c.pattern, c.args), c.result) << c.pattern;
}

}  // namespace
