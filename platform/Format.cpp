/*
 * Converts numbers, dates, IPv4 addresses and times to text and back, and trims, changes case,
 * cuts and escapes strings, all without depending on the process locale. The integer parsers share
 * one scanner that saturates the magnitude so that digits never overflow. Each caller then clamps
 * or wraps that magnitude to its own type. Real parsing and time formatting go through a "C"
 * locale object made once on first use; apart from it the functions keep no state and can be
 * called in any order.
 */
#include "platform/Format.h"

#include "platform/automation/Date.h"

#include <arpa/inet.h>
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The process locale may be the user's; our texts always use the "C" one.
locale_t CLocale() {
    // Made once on first use and kept for the life of the process; strtod_l and strftime_l below
    // both read it.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// White space, optional sign, at least one digit. The magnitude saturates at
// `cap` so that no arithmetic can overflow. Returns the characters used, 0
// when there are no digits.
size_t ScanInteger(std::string_view text, bool& negative, uint64_t& magnitude, uint64_t cap) {
    size_t i = 0;
    while (i < text.size() && IsWhite(text[i])) ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t digits = i;
    magnitude = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        magnitude = std::min<uint64_t>(magnitude * 10 + static_cast<uint64_t>(text[i] - '0'), cap);
    // The count includes the skipped white space and sign, so "  -12x" gives 5; a sign with no
    // digits gives 0.
    return i == digits ? 0 : i;
}

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string FormatUnsigned(uint32_t value) {
    return std::to_string(value);
}

std::string FormatSigned(int32_t value) {
    return std::to_string(value);
}

std::string FormatGrouped(uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits to its right: for
        // 1234567 (7 digits) that is before positions 1 and 4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string FormatTwoDecimals(double value) {
    // The negated comparison also catches NaN, for which value > 0 is false.
    if (!(value > 0) || !std::isfinite(value)) return "0.00";
    // to_chars rounds exactly like "%.2f" and never looks at the locale.
    char buffer[400];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (ec != std::errc()) return "0.00";
    return std::string(buffer, end);
}

size_t ScanDecimal(std::string_view text, int32_t& value) {
    bool negative = false;
    uint64_t magnitude = 0;
    // A cap of 2^32 lies beyond both ends of int32_t, so the clamp below sees every out-of-range
    // value: "-4294967296" and "-99999999999" both give INT32_MIN.
    const size_t used = ScanInteger(text, negative, magnitude, uint64_t{1} << 32);
    if (used == 0) return 0;
    const int64_t signedValue =
        negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    value = static_cast<int32_t>(std::clamp<int64_t>(signedValue, INT32_MIN, INT32_MAX));
    return used;
}

int32_t ParseDecimalPrefix(std::string_view text) {
    int32_t value = 0;
    ScanDecimal(text, value);
    return value;
}

uint32_t ParseUnsignedPrefix(std::string_view text) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (ScanInteger(text, negative, magnitude, uint64_t{1} << 32) == 0) return 0;
    if (magnitude > UINT32_MAX) return UINT32_MAX;
    const auto low = static_cast<uint32_t>(magnitude);
    // "-1" gives 0u - 1 = 4294967295; a negative magnitude above UINT32_MAX has already returned
    // UINT32_MAX above, not 0.
    return negative ? 0u - low : low;
}

double ParseRealPrefix(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsWhite(text[i])) ++i;
    const size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
    // Fraction digits count too, so ".5" is a number but "." alone is not.
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && IsDigit(text[i]); ++i) ++digits;
    if (digits == 0) return 0.0;
    size_t end = i;
    // An exponent counts only when digits follow it: "2e" is 2.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j])) ++j;
            end = j;
        }
    }
    // The scanned text is a plain decimal number, so strtod cannot take a
    // different path (hex, inf) from the one we checked.
    const std::string number(text.substr(start, end - start));
    // The copy gives strtod_l the NUL-terminated text it needs; "-.5e3x" is cut to "-.5e3" and
    // reads as -500.
    return strtod_l(number.c_str(), nullptr, CLocale());
}

std::optional<uint64_t> ParseUnsigned64(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return std::nullopt;
        auto digit = static_cast<uint64_t>(c - '0');
        // The check comes before multiplying: value * 10 + digit exceeds UINT64_MAX exactly when
        // value > (UINT64_MAX - digit) / 10, so "18446744073709551616" gives nothing.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view TrimWhite(std::string_view text) {
    while (!text.empty() && IsWhite(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsWhite(text.back())) text.remove_suffix(1);
    return text;
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    // Only ASCII letters change; bytes of multi-byte UTF-8 sequences are all 0x80 or above and
    // pass through unchanged.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string ToUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

void AppendUtf8(std::string& out, uint32_t code) {
    // Example: U+00E9 is below 0x800, so it takes two bytes, 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
    // 0xA9.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string_view Utf8Prefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t cut = maxBytes;
    // A UTF-8 sequence is at most four bytes: back up at most three. Text that
    // is not UTF-8 at all is simply cut at maxBytes.
    for (int step = 0; step < 3 && cut > 0 && IsContinuationByte(text[cut]); ++step) --cut;
    // Still being inside a sequence after three steps, or having backed up to byte 0, means no
    // lead byte was found, so the cut falls back to maxBytes. Example: in "héllo" with maxBytes 2,
    // text[2] is a continuation byte of é, so the cut backs up to 1 and gives "h".
    if (IsContinuationByte(text[cut])) cut = maxBytes;
    return text.substr(0, cut);
}

std::string HtmlEscape(std::string_view text, size_t maxLength) {
    if (maxLength > 0) {
        size_t characters = 0;
        size_t i = 0;
        for (; i < text.size(); ++i) {
            // Only lead bytes are counted, and the loop stops at the lead byte of character
            // maxLength + 1, so the last kept character keeps all its continuation bytes: "héllo"
            // with maxLength 2 stops at index 3 and keeps "hé".
            if (!IsContinuationByte(text[i]) && characters++ == maxLength) break;
        }
        text = text.substr(0, i);
    }
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

uint32_t ParseIPv4(std::string_view text) {
    // The copy adds the terminating NUL that inet_addr needs.
    const std::string terminated(text);
    return inet_addr(terminated.c_str());
}

std::string FormatIPv4(uint32_t networkOrder) {
    unsigned char bytes[4];
    // Copying the bytes reads them in memory order, whatever the host's byte order.
    std::memcpy(bytes, &networkOrder, sizeof bytes);
    return std::to_string(bytes[0]) + '.' + std::to_string(bytes[1]) + '.' +
           std::to_string(bytes[2]) + '.' + std::to_string(bytes[3]);
}

double ToAutomationDate(time_t time) {
    return Date::FromUnixTime(time).days;
}

time_t FromAutomationDate(double date) {
    // 1 January 100 to 31 December 9999: the range automation dates cover.
    if (!std::isfinite(date) || date < -657435.0 || date >= 2958466.0)
        return static_cast<time_t>(-1);
    return Date{date}.ToUnixTime();
}

std::string FormatTime(time_t time, const char* strftimeFormat) {
    struct tm local {};
    // A null format, or a time that localtime_r cannot break down, gives an empty text.
    if (!strftimeFormat || !localtime_r(&time, &local)) return {};
    // strftime_l returns 0 when the result does not fit, so the buffer grows through 256, 1024,
    // 4096, 16384 and 65536 before giving up with an empty text; a format whose result is itself
    // empty also ends there.
    for (size_t size = 256; size <= 65536; size *= 4) {
        std::string buffer(size, '\0');
        const size_t length =
            strftime_l(buffer.data(), buffer.size(), strftimeFormat, &local, CLocale());
        if (length > 0) {
            buffer.resize(length);
            return buffer;
        }
    }
    return {};
}

}  // namespace platform
