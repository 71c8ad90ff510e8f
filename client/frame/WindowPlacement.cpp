/*
 * Turns the main window's placement into its ten-number profile text and back, and decides what
 * stored text means for a show request. FormatWindowPlacement writes the numbers comma-separated
 * with no spaces, which ParseWindowPlacement reads back to an equal value. PlacementToApply builds
 * on the parser.
 */
#include "client/frame/WindowPlacement.h"

#include <array>
#include <charconv>
#include <limits>

namespace {

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One number the way the scanf family reads it: white space, a sign, digits.
// Unsigned fields take a "-" as the scanf family does (wrapping around).
bool ReadNumber(std::string_view text, size_t& at, bool isUnsigned, int64_t& out) {
    while (at < text.size() && IsWhite(text[at])) ++at;
    // Only one sign is taken, because from_chars reads bare digits, so "--5" and "+-5" both fail.
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    uint64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(text.data() + at, text.data() + text.size(), magnitude);
    if (error != std::errc() || end == text.data() + at) return false;
    at = static_cast<size_t>(end - text.data());
    // Unsigned fields must fit 32 bits before the minus is applied, which wraps: "-1" gives
    // 4294967295.
    if (isUnsigned) {
        if (magnitude > std::numeric_limits<uint32_t>::max()) return false;
        const auto value = static_cast<uint32_t>(magnitude);
        out = negative ? static_cast<uint32_t>(0u - value) : value;
        return true;
    }
    // The signed range is asymmetric: "-2147483648" passes, "2147483648" fails.
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (magnitude > limit) return false;
    out = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

}  // namespace

std::string FormatWindowPlacement(const WindowPlacement& p) {
    std::string text;
    // Widening every field to int64_t lets one to_string print flags and show command unsigned and
    // the rest signed.
    for (int64_t value :
         {int64_t{p.flags}, int64_t{p.showCmd}, int64_t{p.minX}, int64_t{p.minY}, int64_t{p.maxX},
          int64_t{p.maxY}, int64_t{p.left}, int64_t{p.top}, int64_t{p.right}, int64_t{p.bottom}}) {
        if (!text.empty()) text += ',';
        text += std::to_string(value);
    }
    return text;
}

std::optional<WindowPlacement> ParseWindowPlacement(std::string_view text) {
    std::array<int64_t, 10> values{};
    size_t at = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != ',') return std::nullopt;
            ++at;
        }
        // Only the first two numbers, flags and show command, are read unsigned. White space is
        // skipped before a number but not before a comma, so "1 ,2,…" fails.
        if (!ReadNumber(text, at, i < 2, values[i])) return std::nullopt;
    }
    WindowPlacement p;
    p.flags = static_cast<uint32_t>(values[0]);
    p.showCmd = static_cast<uint32_t>(values[1]);
    p.minX = static_cast<int32_t>(values[2]);
    p.minY = static_cast<int32_t>(values[3]);
    p.maxX = static_cast<int32_t>(values[4]);
    p.maxY = static_cast<int32_t>(values[5]);
    p.left = static_cast<int32_t>(values[6]);
    p.top = static_cast<int32_t>(values[7]);
    p.right = static_cast<int32_t>(values[8]);
    p.bottom = static_cast<int32_t>(values[9]);
    return p;
}

std::optional<WindowPlacement> PlacementToApply(std::string_view stored, uint32_t requestedShow) {
    std::optional<WindowPlacement> placement = ParseWindowPlacement(stored);
    // A failed parse stays nothing whatever the request, and a normal-show request keeps the
    // stored show command.
    if (placement && requestedShow != kShowNormal) placement->showCmd = requestedShow;
    return placement;
}
