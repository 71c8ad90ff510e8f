#include "client/frame/ContentId.h"

#include <algorithm>
#include <optional>
#include <span>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr size_t kBase32Length = 32;

int Base32Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return -1;
}

// An identifier's text form: its prefix, and the length the whole text must
// reach to hold a whole digest (or bitprint) after it.
struct Form {
    std::string_view prefix;
    size_t minimumLength;
};

}  // namespace

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

namespace {

// What follows the prefix of the first form the text starts with, when the
// text is long enough for that form.
std::optional<std::string_view> AfterForm(std::string_view text, std::span<const Form> forms) {
    for (const Form& form : forms) {
        if (!StartsWithNoCase(text, form.prefix)) continue;
        if (text.size() < form.minimumLength) return std::nullopt;
        return text.substr(form.prefix.size());
    }
    return std::nullopt;
}

}  // namespace

bool Base32ToSha1(std::string_view text, Sha1Digest& out) {
    if (text.size() < kBase32Length) return false;
    Sha1Digest digest{};
    uint32_t buffer = 0;
    int bits = 0;
    size_t written = 0;
    bool allZero = true;
    for (size_t i = 0; i < kBase32Length; ++i) {
        const int value = Base32Value(text[i]);
        if (value < 0) return false;
        if (value != 0) allZero = false;
        buffer = (buffer << 5) | static_cast<uint32_t>(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            digest[written++] = static_cast<uint8_t>(buffer >> bits);
            buffer &= (1u << bits) - 1;
        }
    }
    // Thirty-two "A"s stand for a digest no file has; senders use it as "unknown".
    if (allZero) return false;
    out = digest;
    return true;
}

bool Sha1FromText(std::string_view text, Sha1Digest& out) {
    static constexpr Form kForms[] = {
        {"urn:sha1:", 41},
        {"sha1:", 37},
        {"urn:bitprint:", 85},
        {"bitprint:", 81},
    };
    const std::optional<std::string_view> base32 = AfterForm(text, kForms);
    return base32 && Base32ToSha1(*base32, out);
}

bool Md5FromText(std::string_view text, Md5Digest& out) {
    static constexpr Form kForms[] = {
        {"urn:md5:", 40},
        {"md5:", 36},
    };
    const std::optional<std::string_view> hex = AfterForm(text, kForms);
    if (!hex) return false;
    Md5Digest digest{};
    for (size_t i = 0; i < digest.size(); ++i) {
        const int high = HexValue((*hex)[2 * i]);
        const int low = HexValue((*hex)[2 * i + 1]);
        // A digest with made-up bytes would name some other file.
        if (high < 0 || low < 0) return false;
        digest[i] = static_cast<uint8_t>(high << 4 | low);
    }
    out = digest;
    return true;
}

std::string Sha1ToBase32(const Sha1Digest& digest, bool withPrefix) {
    std::string text = withPrefix ? "urn:sha1:" : "";
    uint32_t buffer = 0;
    int bits = 0;
    for (uint8_t byte : digest) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            text += kAlphabet[(buffer >> bits) & 31];
        }
        buffer &= (1u << bits) - 1;
    }
    return text;
}
