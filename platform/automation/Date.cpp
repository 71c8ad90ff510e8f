/*
 * Converts automation dates to and from calendar fields, Unix time and text. An automation date is
 * a count of days from 30 December 1899, with the time of day as the fraction. The day arithmetic
 * uses std::chrono calendar types, and Parts is the basis of ToUnixTime and ToString.
 */
#include "platform/automation/Date.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace platform {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr int kSecondsPerDay = 86400;

constexpr sys_days kEpoch = sys_days(std::chrono::year(1899) / 12 / 30);

// The range automation dates cover: 1 January 100 to 31 December 9999, 23:59:59.
constexpr double kFirstDay = -657434;
constexpr double kLastMoment = 2958465 + 86399.0 / kSecondsPerDay;

}  // namespace

bool Date::FromParts(const DateParts& p, Date& out) {
    year_month_day ymd{std::chrono::year(p.year),
                       std::chrono::month(static_cast<unsigned>(p.month)),
                       std::chrono::day(static_cast<unsigned>(p.day))};
    // The explicit range checks are needed besides ymd.ok(), which alone would accept years
    // outside 100 to 9999.
    if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31 ||
        !ymd.ok())
        return false;
    if (p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59)
        return false;
    double day = static_cast<double>((sys_days(ymd) - kEpoch).count());
    double time = (p.hour * 3600 + p.minute * 60 + p.second) / static_cast<double>(kSecondsPerDay);
    // Before the epoch the time moves the value away from zero: day -1 at 06:00 gives -1.25, not
    // -0.75.
    out.days = day < 0 ? day - time : day + time;
    return true;
}

DateParts Date::Parts() const {
    // Values outside the range have no calendar day; they show as its nearest end.
    double value = std::isnan(days) ? 0 : std::clamp(days, kFirstDay - 0.99999, kLastMoment);
    double whole = std::trunc(value);
    long long day = static_cast<long long>(whole);
    // The fraction's size is the time whatever the sign, rounded to whole seconds. Rounding can
    // reach a full day: 0.9999999 gives 86400 seconds, which becomes 00:00:00 of the next day.
    long long seconds = std::llround(std::fabs(value - whole) * kSecondsPerDay);
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        ++day;
    }
    year_month_day ymd{kEpoch + std::chrono::days(day)};
    DateParts p;
    p.year = static_cast<int>(ymd.year());
    p.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    p.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    p.hour = static_cast<int>(seconds / 3600);
    p.minute = static_cast<int>(seconds / 60 % 60);
    p.second = static_cast<int>(seconds % 60);
    return p;
}

Date Date::FromUnixTime(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    Date date;
    FromParts({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
               // A leap second shows as the last second of its minute.
               local.tm_sec > 59 ? 59 : local.tm_sec},
              date);
    return date;
}

std::time_t Date::ToUnixTime() const {
    DateParts p = Parts();
    std::tm local{};
    local.tm_year = p.year - 1900;
    local.tm_mon = p.month - 1;
    local.tm_mday = p.day;
    local.tm_hour = p.hour;
    local.tm_min = p.minute;
    local.tm_sec = p.second;
    // -1 lets mktime decide whether daylight saving time applies to these wall-clock fields.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

std::string Date::ToString() const {
    DateParts p = Parts();
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second);
    return text;
}

}  // namespace platform
