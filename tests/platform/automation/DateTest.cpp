/*
 * Checks Date, which stores a moment as a double count of days from 1899-12-30 midnight, with the
 * fraction as the time of day. It converts to and from calendar fields, text and Unix time. Round
 * trips through FromParts must return the same count, invalid fields are refused without touching
 * the output, and Unix time follows the local TZ setting.
 */
#include "platform/automation/Date.h"

#include <gtest/gtest.h>

#include <cstdlib>

using platform::Date;
using platform::DateParts;

TEST(DateTest, CountsDaysFromTheLastDaysOf1899) {
    struct Case {
        double days;
        DateParts parts;
    };
    // For example, 36526.75 is 36526 days after the epoch, 2000-01-01, plus 0.75 of a day, 18:00.
    // -1.25 is one day back, 1899-12-29, plus 0.25 of a day, 06:00. The last case is 9999-12-31
    // 23:59:59, just below the year 10000 that FromParts refuses.
    const Case cases[] = {
        {0, {1899, 12, 30, 0, 0, 0}},
        {1.5, {1899, 12, 31, 12, 0, 0}},
        {2, {1900, 1, 1, 0, 0, 0}},
        {36526.75, {2000, 1, 1, 18, 0, 0}},
        {45351.0, {2024, 2, 29, 0, 0, 0}},
        // Before the epoch the fraction is still the time of that day.
        {-1.25, {1899, 12, 29, 6, 0, 0}},
        {-0.5, {1899, 12, 30, 12, 0, 0}},
        {2958465 + 86399.0 / 86400, {9999, 12, 31, 23, 59, 59}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(Date{c.days}.Parts(), c.parts);
        Date back;
        ASSERT_TRUE(Date::FromParts(c.parts, back));
        // -0.5 and 0.5 name the same moment; the whole part decides the sign.
        if (c.days != -0.5) {
            EXPECT_NEAR(back.days, c.days, 1e-9);
        }
    }
    // Times round to the nearest second, carrying into the next day.
    EXPECT_EQ(Date{1 - 0.1 / 86400}.Parts(), (DateParts{1899, 12, 31, 0, 0, 0}));
    EXPECT_EQ(Date{45351.0}.ToString(), "2024-02-29 00:00:00");
}

TEST(DateTest, RejectsFieldsThatNameNoMoment) {
    // Feb 29 in a non-leap year, months 13 and 0, April 31, hour 24, minute 60, a negative second,
    // year 99 and year 10000.
    const DateParts cases[] = {
        {2023, 2, 29, 0, 0, 0}, {2024, 13, 1, 0, 0, 0}, {2024, 0, 1, 0, 0, 0},
        {2024, 4, 31, 0, 0, 0}, {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0},
        {2024, 1, 1, 0, 0, -1}, {99, 1, 1, 0, 0, 0},    {10000, 1, 1, 0, 0, 0},
    };
    for (const DateParts& p : cases) {
        // A sentinel: a refused FromParts must leave out unchanged.
        Date out{7};
        EXPECT_FALSE(Date::FromParts(p, out)) << p.year << "-" << p.month << "-" << p.day;
        EXPECT_EQ(out.days, 7);
    }
}

TEST(DateTest, UnixTimeIsLocalWallClockTime) {
    // TZ is saved here and restored at the end so later tests keep the process's zone.
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(Date::FromUnixTime(0).Parts(), (DateParts{1970, 1, 1, 0, 0, 0}));
    EXPECT_EQ(Date::FromUnixTime(951782400).Parts(), (DateParts{2000, 2, 29, 0, 0, 0}));
    // In POSIX TZ form, "CET-1" is one hour ahead of UTC, so Unix time 0 reads 01:00 local.
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ(Date::FromUnixTime(0).Parts(), (DateParts{1970, 1, 1, 1, 0, 0}));
    EXPECT_EQ(Date::FromUnixTime(1700000000).ToUnixTime(), 1700000000);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
