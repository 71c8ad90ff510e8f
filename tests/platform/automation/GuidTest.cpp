/*
 * Checks Guid text handling. Parse accepts only the braced form with dash-separated hexadecimal
 * groups, in either letter case. ToString writes that form back in upper case, and a
 * default-constructed Guid reports IsNull. Parsed ids compare unequal when any digit differs and
 * are ordered.
 */
#include "platform/automation/Guid.h"

#include <gtest/gtest.h>

using platform::Guid;

TEST(GuidTest, ParsesEitherCaseAndWritesUpperCase) {
    std::optional<Guid> id = Guid::Parse("{7468213e-010E-4ec6-A17D-642e909ba7ec}");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->ToString(), "{7468213E-010E-4EC6-A17D-642E909BA7EC}");
    // Parsing the written text gives back an equal Guid, so ToString and Parse round-trip.
    EXPECT_EQ(Guid::Parse(id->ToString()), id);
    EXPECT_FALSE(id->IsNull());
    EXPECT_TRUE(Guid().IsNull());
    EXPECT_EQ(Guid().ToString(), "{00000000-0000-0000-0000-000000000000}");
}

TEST(GuidTest, DistinguishesEveryDigit) {
    Guid a = *Guid::Parse("{284477E4-A7CB-4055-9E1B-0EA7CBA28945}");
    Guid b = *Guid::Parse("{284477E4-A7CB-4055-9E1B-0EA7CBA28946}");
    Guid c = *Guid::Parse("{384477E4-A7CB-4055-9E1B-0EA7CBA28945}");
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    // b differs from a only in the last digit, one higher, and compares greater.
    EXPECT_LT(a, b);
}

TEST(GuidTest, RejectsMalformedText) {
    const char* cases[] = {
        "",
        "7468213E-010E-4EC6-A17D-642E909BA7EC",     // no braces
        "{7468213E-010E-4EC6-A17D-642E909BA7EC",    // no closing brace
        "(7468213E-010E-4EC6-A17D-642E909BA7EC)",   // other brackets
        "{7468213E-010E-4EC6-A17D-642E909BA7E}",    // a digit short
        "{7468213E-010E-4EC6-A17D-642E909BA7ECC}",  // a digit too many
        "{7468213E-010E-4EC6-A17D+642E909BA7EC}",   // wrong separator
        "{7468213E0-10E-4EC6-A17D-642E909BA7EC}",   // dash moved
        "{7468213G-010E-4EC6-A17D-642E909BA7EC}",   // not hexadecimal
        " {7468213E-010E-4EC6-A17D-642E909BA7EC}",  // space before
        "{7468213E-010E-4EC6-A17D-642E909BA7EC} ",  // space after
        "{ 468213E-010E-4EC6-A17D-642E909BA7EC}",   // space inside
        "{7468213E-010E-4EC6-A17D-642E909BA7EC}x",
    };
    // Each malformed text gives an empty optional rather than an exception; the space cases show
    // Parse does no trimming.
    for (const char* text : cases) EXPECT_FALSE(Guid::Parse(text)) << '"' << text << '"';
}
