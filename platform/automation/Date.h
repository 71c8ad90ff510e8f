#pragma once

#include <ctime>
#include <string>

namespace platform {

// Calendar fields of a date, all as written on a calendar (month 1-12, day 1-31).
struct DateParts {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const DateParts&, const DateParts&) = default;
};

// An automation date: days since 30 December 1899, the fraction being the time
// of day in local wall-clock time. Before that day the whole part still names
// the day and the fraction's size the time (-1.25 is 29 December 1899, 06:00).
struct Date {
    double days = 0;

    // Nothing for fields that name no real day or time.
    static bool FromParts(const DateParts& parts, Date& out);
    // Rounded to the nearest second.
    DateParts Parts() const;

    // Seconds since 1970 (UTC) to the local wall-clock date, and back.
    static Date FromUnixTime(std::time_t seconds);
    std::time_t ToUnixTime() const;

    // "2024-03-09 17:05:00".
    std::string ToString() const;

    friend bool operator==(const Date&, const Date&) = default;
};

}  // namespace platform
