/*
 * Converts between the 38-character braced text of an id and its 16 bytes. Parse walks the text
 * once, checking the braces, the dash positions and every digit, and packs two digits into each
 * byte. ToString writes the bytes back in upper case, with dashes between the byte groups
 * 4-2-2-2-6.
 */
#include "platform/automation/Guid.h"

namespace platform {

namespace {

constexpr size_t kTextLength = 38;

bool IsDashPosition(size_t i) {
    // Positions count from the opening brace at 0, so the dashes fall after 8, 12, 16 and 20
    // digits, and 32 digits fill the 16 bytes.
    return i == 9 || i == 14 || i == 19 || i == 24;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Guid> Guid::Parse(std::string_view text) {
    if (text.size() != kTextLength || text.front() != '{' || text.back() != '}')
        return std::nullopt;
    Guid id;
    size_t digits = 0;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (IsDashPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        int value = HexValue(text[i]);
        if (value < 0) return std::nullopt;
        uint8_t& byte = id.bytes_[digits / 2];
        // An even-numbered digit sets the high nibble and clears the low one, and the odd digit
        // after it ORs into the low nibble, so "A7" gives 0xA0 and then 0xA7.
        byte = static_cast<uint8_t>(digits % 2 == 0 ? value << 4 : byte | value);
        ++digits;
    }
    return id;
}

std::string Guid::ToString() const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "{";
    for (size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[bytes_[i] >> 4];
        text += kHex[bytes_[i] & 0x0F];
    }
    text += '}';
    return text;
}

}  // namespace platform
