#pragma once

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/automation/Date.h"
#include "platform/automation/HResult.h"
#include "platform/automation/Variant.h"

// Values crossing the automation interface: the engine keeps 64-bit sizes
// and counts; the interface carries 32-bit ones, clamped, never wrapped.

namespace engine {

// Hash kinds of the share and search objects' hash texts.
inline constexpr int32_t kSha1HashKind = 0;

inline int32_t ClampToInt32(uint64_t value) {
    return static_cast<int32_t>(std::min<uint64_t>(value, INT32_MAX));
}

inline int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A date for a time; "no time" (0) is the automation date 0.
inline platform::Date DateOf(std::time_t time) {
    return time > 0 ? platform::Date::FromUnixTime(time) : platform::Date{};
}

// A list argument: a (by-reference) variant holding an array of texts; an
// empty variant is an empty list.
inline platform::HResult TextsOf(const platform::Variant& value, std::vector<std::string>& out) {
    const platform::Variant& list = value.Deref();
    out.clear();
    if (list.IsEmpty()) return platform::S_OK;
    return list.ConvertTo(out);
}

}  // namespace engine
