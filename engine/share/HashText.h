#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Hash texts as the networks and our files write them: SHA-1 digests in
// Base32 (RFC 4648 alphabet, upper case, no padding: 32 characters).

namespace engine {

using Sha1Digest = std::array<uint8_t, 20>;

// Base32 of any bytes, upper case, without padding.
std::string EncodeBase32(std::span<const uint8_t> bytes);

// A SHA-1 Base32 text: exactly 32 characters of the alphabet in either case.
std::optional<Sha1Digest> DecodeSha1Base32(std::string_view text);

// The canonical (upper-case) form of a SHA-1 Base32 text, or "" when the text is not one.
std::string NormalizeSha1Base32(std::string_view text);

}  // namespace engine
