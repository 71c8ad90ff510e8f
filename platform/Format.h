#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// Number, date, address and HTML texts as our pages and settings files write
// and read them. Everything here is independent of the process locale: the
// client runs inside a toolkit that switches the C locale to the user's, but
// its files and pages always use "." decimals, English month names and AM/PM.

namespace platform {

// ---- Numbers to text ----------------------------------------------------

// "%u": 4294967295 → "4294967295".
std::string FormatUnsigned(uint32_t value);
// "%d": -5 → "-5".
std::string FormatSigned(int32_t value);
// Decimal digits with "," between groups of three from the right: 1234567 → "1,234,567".
std::string FormatGrouped(uint64_t value);
// Rounded to two decimals with exactly two digits after the ".", no grouping:
// 12.3456 → "12.35", 5 → "5.00". Zero, negative values, values that round to
// less than 0.01, NaN and infinity give "0.00".
std::string FormatTwoDecimals(double value);

// ---- Text to numbers ----------------------------------------------------

// Scans one decimal integer at the start of `text` the way "%d" does: white
// space skipped, optional sign, at least one digit. Returns the number of
// characters used, 0 when there is no number (then `value` is untouched).
// Values beyond the 32-bit range clamp to INT32_MIN / INT32_MAX.
size_t ScanDecimal(std::string_view text, int32_t& value);

// The C library's atoi without its undefined behaviour: leading white space,
// optional sign, digits up to the first other character; no digits → 0;
// out-of-range values clamp to INT32_MIN / INT32_MAX.
int32_t ParseDecimalPrefix(std::string_view text);

// The same prefix read into an unsigned 32-bit number the way strtoul does on
// a 32-bit platform: a minus sign negates modulo 2^32 ("-1" → 4294967295), a
// magnitude above 4294967295 clamps to 4294967295. For callers that keep a
// "%u" value and must read back what they wrote.
uint32_t ParseUnsignedPrefix(std::string_view text);

// The C library's atof in the "C" locale: leading white space, optional sign,
// digits with an optional "." fraction and an optional exponent; no number →
// 0. Hexadecimal, "inf" and "nan" forms are not numbers here. Overflow gives
// ±HUGE_VAL like atof.
double ParseRealPrefix(std::string_view text);

// Only decimal digits, nothing else, at most 2^64 - 1: "0", "4096". Empty
// texts, signs, blanks and overflow give nothing. For lengths and offsets
// that peers send.
std::optional<uint64_t> ParseUnsigned64(std::string_view text);

// The value of one hexadecimal digit (either case), -1 for any other character.
int HexDigitValue(char c);

// ---- General text helpers -----------------------------------------------

// Without leading and trailing white space (space, tab, CR, LF, VT, FF).
std::string_view TrimWhite(std::string_view text);
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);

// The longest start of `text` of at most `maxBytes` bytes that does not end in
// the middle of a UTF-8 sequence, so a cut text stays valid UTF-8.
std::string_view Utf8Prefix(std::string_view text, size_t maxBytes);
// Appends the UTF-8 bytes of one code point (up to U+10FFFF).
void AppendUtf8(std::string& out, uint32_t code);

// When maxLength > 0 the text is first cut to its first maxLength characters
// (UTF-8 code points); then & < > " ' become &amp; &lt; &gt; &quot; &apos;.
std::string HtmlEscape(std::string_view text, size_t maxLength = 0);

// ---- IPv4 addresses -----------------------------------------------------

// The socket layer's inet_addr: "a.b.c.d" (and the shorter and octal/hex forms
// that function accepts) → the address in network byte order, i.e. the bytes
// a, b, c, d in memory order. Failure gives 0xFFFFFFFF (INADDR_NONE), the same
// value as "255.255.255.255". The text ends at an embedded NUL, as it does for
// the C function.
uint32_t ParseIPv4(std::string_view text);
// The bytes of a network-order address in memory order: "a.b.c.d".
std::string FormatIPv4(uint32_t networkOrder);

// ---- Dates --------------------------------------------------------------

// Automation dates: days since 30 December 1899, the fraction being the local
// time of day. Days before that date are negative with a positive time of day
// (-1.25 is 29 December 1899 06:00), as automation dates are defined.
double ToAutomationDate(time_t time);
// Local time → time_t, whole seconds (rounded). NaN, infinite or
// unrepresentable dates give (time_t)-1.
time_t FromAutomationDate(double date);

// strftime in the "C" locale on the local time: "%I:%M%p %d%b" → "09:05PM 14Dec".
// An empty result when the time cannot be broken down.
std::string FormatTime(time_t time, const char* strftimeFormat);

}  // namespace platform
