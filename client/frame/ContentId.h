#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The text forms of the content identifiers that links carry: the SHA-1 of a
// file in Base32 (alone or as the first half of a bitprint) and its MD5 in
// hexadecimal. We never compute these hashes; we only read and write them.

using Sha1Digest = std::array<uint8_t, 20>;
using Md5Digest = std::array<uint8_t, 16>;

// "urn:sha1:<base32>", "sha1:<base32>", "urn:bitprint:<bitprint>" or
// "bitprint:<bitprint>" (prefixes in any case). Only the first 32 characters
// after the prefix are read. `out` changes only on success; an all-zero
// digest is refused.
bool Sha1FromText(std::string_view text, Sha1Digest& out);

// "urn:md5:<hex>" or "md5:<hex>"; the first 32 characters after the prefix
// are read as 16 hexadecimal pairs. `out` changes only on success.
bool Md5FromText(std::string_view text, Md5Digest& out);

// The first 32 characters of `text` as Base32 (either case), most significant
// bit first. `out` changes only on success.
bool Base32ToSha1(std::string_view text, Sha1Digest& out);

// 32 upper-case Base32 characters, or 41 with "urn:sha1:" before them.
std::string Sha1ToBase32(const Sha1Digest& digest, bool withPrefix);

// The value of a hexadecimal digit (either case), or -1.
int HexValue(char c);

// Whether `text` begins with `prefix`, compared without regard to ASCII case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
