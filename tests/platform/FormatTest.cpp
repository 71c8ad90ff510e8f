/*
 * Checks the platform text helpers against fixed tables: writing numbers and two-decimal amounts,
 * reading number prefixes, HTML escaping, UTF-8 cutting, dotted IPv4 addresses, automation dates
 * and strftime-style times. Most tests run a table of inputs and expected outputs through one
 * function. Each test streams the input into the failure message, so a failing row names itself.
 * The date and time tests set the process time zone with ScopedTimeZone for the length of a block,
 * because those conversions depend on local time.
 */
#include "platform/Format.h"

#include <gtest/gtest.h>

#include "support/ScopedTimeZone.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

using namespace platform;

using testing_support::kNewYorkZone;
using testing_support::ScopedTimeZone;

namespace {

// Anchor for the date tests: the UTC expectations below place it 36526 whole days after automation
// day 0.
constexpr time_t k2000UTC = 946684800;  // 1 January 2000 00:00:00 UTC

}  // namespace

TEST(FormatTest, WritesDecimalAndGroupedTexts) {
    EXPECT_EQ(FormatUnsigned(0), "0");
    EXPECT_EQ(FormatUnsigned(4294967295u), "4294967295");
    EXPECT_EQ(FormatSigned(-5), "-5");
    // The most negative int32 has no positive counterpart, so its sign cannot be handled by
    // negating the whole value first.
    EXPECT_EQ(FormatSigned(std::numeric_limits<int32_t>::min()), "-2147483648");

    // Commas go every three digits from the right, and values under 1000, zero included, get none;
    // the last row is the largest uint64.
    const std::pair<uint64_t, const char*> grouped[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {123456, "123,456"},
        {1234567, "1,234,567"},
        {18446744073709551615ull, "18,446,744,073,709,551,615"},
    };
    for (const auto& [value, text] : grouped) EXPECT_EQ(FormatGrouped(value), text) << value;
}

TEST(FormatTest, WritesTwoDecimalText) {
    // The rows pin down rounding to two places with no grouping, and show that negative, NaN and
    // infinite inputs all give 0.00 rather than a signed or special text.
    const std::pair<double, const char*> cases[] = {
        {12.3456, "12.35"},
        {5, "5.00"},
        {0.05, "0.05"},
        {12.5, "12.50"},
        {0.5, "0.50"},
        {1234567.891, "1234567.89"},  // no grouping
        {0.005, "0.01"},              // the double just above 0.005 rounds up
        {0.004, "0.00"},              // rounds to nothing
        {0, "0.00"},
        {-0.0, "0.00"},
        {-3.75, "0.00"},
        {std::nan(""), "0.00"},
        {std::numeric_limits<double>::infinity(), "0.00"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(FormatTwoDecimals(value), text) << value;
}

TEST(FormatTest, ReadsDecimalPrefixLikeAtoiWithoutOverflow) {
    // Like atoi, the reader skips C whitespace, takes one optional sign, then reads digits up to
    // the first non-digit; with no digits the result is 0, so 0x1A stops at the x. Unlike atoi,
    // values past the int32 range are clamped: 2147483648 becomes 2147483647 and a long negative
    // run becomes the minimum.
    const std::pair<const char*, int32_t> cases[] = {
        {"42", 42},
        {"  -17abc", -17},
        {"+5", 5},
        {"\t\n\v\f\r 9", 9},
        {"12 34", 12},
        {"0x1A", 0},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"+-1", 0},
        {"- 5", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"-99999999999999999999999", std::numeric_limits<int32_t>::min()},
        {"99999999999999999999999", 2147483647},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseDecimalPrefix(text), value) << text;

    // The text ends where the view ends, not at a terminating zero.
    EXPECT_EQ(ParseDecimalPrefix(std::string_view("123456", 3)), 123);
}

TEST(FormatTest, ScanDecimalReportsWhatItUsedAndLeavesValueOnFailure) {
    int32_t value = 77;
    // The count includes the skipped blanks: two spaces and two digits make 4, and the colon stops
    // the scan.
    EXPECT_EQ(ScanDecimal("  12:30", value), 4u);
    EXPECT_EQ(value, 12);
    // On failure the count is 0 and value keeps the 12 from the earlier call, so callers must test
    // the count, not the value.
    EXPECT_EQ(ScanDecimal(":30", value), 0u);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(ScanDecimal("-", value), 0u);
    EXPECT_EQ(value, 12);
}

TEST(FormatTest, ReadsUnsignedPrefixWithWraparound) {
    // A leading minus wraps modulo 2^32 as strtoul does, so -1 gives 4294967295 and -4294967295
    // gives 1; a magnitude past 32 bits saturates to the maximum whatever its sign.
    const std::pair<const char*, uint32_t> cases[] = {
        {"7", 7},
        {"-1", 4294967295u},
        {"-4294967295", 1},
        {"4294967295", 4294967295u},
        {"4294967296", 4294967295u},
        {"-99999999999", 4294967295u},
        {"abc", 0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseUnsignedPrefix(text), value) << text;
}

TEST(FormatTest, ReadsRealPrefixLikeAtof) {
    // Only decimal digits, a dot and an exponent are read, so inf, nan and hex give 0. An exponent
    // marker with no digits after it is left unread, so 1e and 1e+ give 1, and 12,5 stops at the
    // comma.
    const std::pair<const char*, double> cases[] = {
        {"1.5", 1.5}, {" -2.25e2x", -225}, {"+3", 3},   {".5", 0.5},  {"5.", 5}, {"1e", 1},
        {"1e+", 1},   {"2E-1", 0.2},       {"abc", 0},  {".", 0},     {"", 0},   {"-", 0},
        {"inf", 0},   {"nan", 0},          {"0x10", 0}, {"12,5", 12},
    };
    for (const auto& [text, value] : cases) EXPECT_DOUBLE_EQ(ParseRealPrefix(text), value) << text;
    // Out-of-range values follow strtod: overflow gives HUGE_VAL with its sign, and underflow
    // gives 0.
    EXPECT_EQ(ParseRealPrefix("1e400"), HUGE_VAL);
    EXPECT_EQ(ParseRealPrefix("-1e400"), -HUGE_VAL);
    EXPECT_EQ(ParseRealPrefix("1e-400"), 0.0);
    // The view holds only 2.7, so the 5 past its end is never read.
    EXPECT_DOUBLE_EQ(ParseRealPrefix(std::string_view("2.75", 3)), 2.7);
}

TEST(FormatTest, EscapesHtmlAfterCutting) {
    struct Case {
        const char* text;
        size_t maxLength;
        const char* html;
    };
    // maxLength counts characters of the raw text before escaping, and 0 means no cut; each of & <
    // > " ' then becomes a named entity.
    const Case cases[] = {
        {"R&B <live>", 0, "R&amp;B &lt;live&gt;"},
        {"say \"hi\" it's", 0, "say &quot;hi&quot; it&apos;s"},
        {"&lt;", 0, "&amp;lt;"},  // & first, so existing entities are escaped too
        {"abcdef", 3, "abc"},
        {"<<<<", 2, "&lt;&lt;"},  // the cut counts the text, not its escaped form
        {"\xC3\xA9\xC3\xA9<", 2, "\xC3\xA9\xC3\xA9"},  // characters, not bytes
        {"ab", 5, "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(HtmlEscape(c.text, c.maxLength), c.html) << c.text;
}

TEST(FormatTest, TextHelpers) {
    EXPECT_EQ(TrimWhite(" \t a b \r\n"), "a b");
    EXPECT_EQ(TrimWhite(" \t "), "");
    EXPECT_EQ(ToLowerAscii("AbC-\xC3\x89"), "abc-\xC3\x89");
    EXPECT_EQ(ToUpperAscii("09:05pm 14dec"), "09:05PM 14DEC");

    const std::string e = "\xC3\xA9";  // é, two bytes
    // The limit is in bytes, and a trailing partial sequence is dropped: a followed by é needs 3
    // bytes, so a limit of 2 keeps only a.
    EXPECT_EQ(Utf8Prefix("abc", 5), "abc");
    EXPECT_EQ(Utf8Prefix("abc", 2), "ab");
    EXPECT_EQ(Utf8Prefix("a" + e + "b", 2), "a");  // never half a character
    EXPECT_EQ(Utf8Prefix("a" + e + "b", 3), "a" + e);
    EXPECT_EQ(Utf8Prefix("\xE2\x82\xAC", 2), "");                  // €, three bytes
    EXPECT_EQ(Utf8Prefix("\x80\x80\x80\x80\x80", 2), "\x80\x80");  // not UTF-8: plain cut
}

TEST(FormatTest, ReadsAndWritesDottedAddresses) {
    const uint32_t address = ParseIPv4("1.2.3.4");
    unsigned char bytes[4];
    std::memcpy(bytes, &address, 4);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(bytes[3], 4);
    EXPECT_EQ(FormatIPv4(address), "1.2.3.4");

    // In short forms the last part fills the remaining low bytes: in 10.1 the 1 fills the low 24
    // bits, and in 1.2.3 the 3 fills the low 16. Parts may also be hex.
    const std::pair<const char*, const char*> accepted[] = {
        {"0.0.0.0", "0.0.0.0"}, {"192.168.0.10", "192.168.0.10"},
        {"10.1", "10.0.0.1"},  // the short forms inet_addr allows
        {"1.2.3", "1.2.0.3"},   {"0x7f.1", "127.0.0.1"},
    };
    for (const auto& [text, dotted] : accepted) EXPECT_EQ(FormatIPv4(ParseIPv4(text)), dotted);

    // Failure returns 0xFFFFFFFF, which is also what the all-255 address yields, so that text
    // cannot be told apart from an error and is listed here.
    const char* refused[] = {"", "abc", "256.1.1.1", "1.2.3.4.5", "1..2.3", "255.255.255.255"};
    for (const char* text : refused) EXPECT_EQ(ParseIPv4(text), 0xFFFFFFFFu) << text;
}

TEST(FormatTest, AutomationDatesUseLocalTime) {
    {
        ScopedTimeZone utc("UTC");
        // Day 0 is 36526 days before 1 January 2000, that is 30 December 1899, and the fraction is
        // the time of day, so 18:00 is 0.75.
        EXPECT_DOUBLE_EQ(ToAutomationDate(k2000UTC), 36526.0);
        EXPECT_DOUBLE_EQ(ToAutomationDate(k2000UTC + 18 * 3600), 36526.75);
        EXPECT_EQ(FromAutomationDate(36526.75), k2000UTC + 18 * 3600);
        EXPECT_EQ(FromAutomationDate(0.0), k2000UTC - 36526LL * 86400);
        // Before the epoch the time of day stays positive: 29 December 1899 06:00.
        EXPECT_EQ(FromAutomationDate(-1.25), k2000UTC - 36527LL * 86400 + 6 * 3600);
        // The reverse gives -1.25, not -0.75, because the day part counts back while the fraction
        // still counts forward from that day's midnight.
        EXPECT_DOUBLE_EQ(ToAutomationDate(k2000UTC - 36527LL * 86400 + 6 * 3600), -1.25);
    }
    {
        ScopedTimeZone newYork(kNewYorkZone);
        // Midnight UTC is 19:00 the evening before in New York.
        EXPECT_NEAR(ToAutomationDate(k2000UTC), 36525.0 + 19.0 / 24, 1e-9);
        // Local midnight of 1 January 2000 in New York is 05:00 UTC, five hours after k2000UTC.
        EXPECT_EQ(FromAutomationDate(36526.0), k2000UTC + 5 * 3600);
        // Summer time: 1 July 2000 12:00 EDT is 16:00 UTC.
        EXPECT_EQ(FromAutomationDate(36708.5), 962409600 + 16 * 3600);
    }
    // NaN and an out-of-range day count both yield -1, the mktime-style failure value.
    EXPECT_EQ(FromAutomationDate(std::nan("")), static_cast<time_t>(-1));
    EXPECT_EQ(FromAutomationDate(1e12), static_cast<time_t>(-1));
}

TEST(FormatTest, FormatsTimesInTheCLocale) {
    ScopedTimeZone utc("UTC");
    const time_t evening = 1071435900;  // 14 December 2003 21:05 UTC
    // %p and %b give C-locale English text whatever the environment; an empty or null format
    // yields an empty string.
    EXPECT_EQ(FormatTime(evening, "%I:%M%p %d%b"), "09:05PM 14Dec");
    EXPECT_EQ(FormatTime(evening, "%I:%M %p"), "09:05 PM");
    EXPECT_EQ(FormatTime(evening, ""), "");
    EXPECT_EQ(FormatTime(evening, nullptr), "");
}

TEST(FormatTest, ReadsPeerNumbersStrictly) {
    const struct {
        const char* text;
        std::optional<uint64_t> value;
    } numbers[] = {
        {"0", 0},
        {"4096", 4096},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},  // one past the largest
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"12a", std::nullopt},
    };
    // Unlike the prefix readers, the whole text must be digits: no sign, no blanks and no trailing
    // text. One past UINT64_MAX is refused instead of clamped.
    for (const auto& n : numbers) EXPECT_EQ(platform::ParseUnsigned64(n.text), n.value) << n.text;

    EXPECT_EQ(platform::HexDigitValue('0'), 0);
    EXPECT_EQ(platform::HexDigitValue('9'), 9);
    EXPECT_EQ(platform::HexDigitValue('a'), 10);
    EXPECT_EQ(platform::HexDigitValue('F'), 15);
    // The characters just outside each digit range ('/', ':', '@', '`') and the letters after f
    // all give -1.
    for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'})
        EXPECT_EQ(platform::HexDigitValue(c), -1) << c;
}
