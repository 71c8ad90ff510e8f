#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "installer/TFontRecord.h"

// The byte-level pieces of a setup package, shared by the builder and by
// tests that assemble packages by hand.
namespace mkpackage {

// zlib's default level; `tar -cf - | gzip -6` compresses alike.
constexpr int kDefaultLevel = 6;

void PutByte(std::string& out, uint8_t value);
void PutWord(std::string& out, uint16_t value);
void PutDword(std::string& out, uint32_t value);
// One length byte and the text; longer texts raise std::runtime_error naming `what`.
void PutShortString(std::string& out, std::string_view text, std::string_view what);

// A zlib stream (with header and Adler-32) of `content`.
std::string Deflate(std::string_view content, int level = kDefaultLevel);
// A 32-bit length and the zlib stream of `content`.
std::string PackedBlock(std::string_view content, int level = kDefaultLevel);

// The 39-byte font record.
std::string FontRecordBytes(const TFontRecord& font);

// The start of volume 1: a shell prologue that runs `setup` on the package
// itself (KORVANA_SETUP, else `setup` beside the package, else `setup` on
// PATH), padded so that the next byte is byte 144, where DataOffset goes.
std::string ShellPrologue();

}  // namespace mkpackage
