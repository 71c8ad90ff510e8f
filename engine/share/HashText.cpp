/*
 * Converts between raw bytes and unpadded Base32 text; SHA-1 texts are checked for exact length
 * and alphabet and normalized to upper case.
 */
#include "engine/share/HashText.h"

namespace engine {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int Base32Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return -1;
}

}  // namespace

std::string EncodeBase32(std::span<const uint8_t> bytes) {
    std::string text;
    // Rounds up: 20 bytes are 160 bits and give 32 characters.
    text.reserve((bytes.size() * 8 + 4) / 5);
    uint32_t buffer = 0;
    int bits = 0;
    for (uint8_t byte : bytes) {
        // At most 12 bits are pending after each byte, so the 32-bit buffer never loses needed
        // bits; older bits are masked off by & 31.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            text += kAlphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    // Leftover bits are padded on the right with zeros.
    if (bits > 0) text += kAlphabet[(buffer << (5 - bits)) & 31];
    return text;
}

std::optional<Sha1Digest> DecodeSha1Base32(std::string_view text) {
    // 32 characters carry exactly 160 bits, so out ends at 20 and no bits are left over.
    if (text.size() != 32) return std::nullopt;
    Sha1Digest digest{};
    uint32_t buffer = 0;
    int bits = 0;
    size_t out = 0;
    for (char c : text) {
        int value = Base32Value(c);
        if (value < 0) return std::nullopt;
        buffer = (buffer << 5) | static_cast<uint32_t>(value);
        bits += 5;
        if (bits >= 8) {
            digest[out++] = static_cast<uint8_t>(buffer >> (bits - 8));
            bits -= 8;
        }
    }
    return digest;
}

std::string NormalizeSha1Base32(std::string_view text) {
    std::optional<Sha1Digest> digest = DecodeSha1Base32(text);
    return digest ? EncodeBase32(*digest) : std::string();
}

}  // namespace engine
