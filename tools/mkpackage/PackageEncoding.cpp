/*
 * Serializes the pieces of a package volume: little-endian integers, length-prefixed strings, zlib
 * streams preceded by a 32-bit length, the fixed-size font record and the shell prologue that
 * begins volume 1. Each writer appends to a string the caller passes in. A header is therefore
 * built by calling them in the order the reader expects.
 */
#include "tools/mkpackage/PackageEncoding.h"

#include <zlib.h>

#include <stdexcept>

#include "installer/TSetupPackage.h"

namespace mkpackage {

void PutByte(std::string& out, uint8_t value) {
    out += static_cast<char>(value);
}

// The low byte comes first, and PutDword works the same way, so 0x12345678 is written as the bytes
// 78 56 34 12.
void PutWord(std::string& out, uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void PutDword(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutShortString(std::string& out, std::string_view text, std::string_view what) {
    if (text.size() > 255)
        throw std::runtime_error(std::string(what) + " is longer than 255 characters: " +
                                 std::string(text.substr(0, 40)) + "...");
    PutByte(out, static_cast<uint8_t>(text.size()));
    out += text;
}

std::string Deflate(std::string_view content, int level) {
    // compressBound gives the worst-case output size. compress2 lowers `size` to the number of
    // bytes it actually wrote, and the resize below trims the rest.
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    std::string out(size, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(content.data()),
                       static_cast<uLong>(content.size()), level);
    if (rc != Z_OK) throw std::runtime_error(std::string("zlib: ") + zError(rc));
    out.resize(size);
    return out;
}

std::string PackedBlock(std::string_view content, int level) {
    std::string packed = Deflate(content, level);
    std::string out;
    PutDword(out, static_cast<uint32_t>(packed.size()));
    return out + packed;
}

std::string FontRecordBytes(const TFontRecord& font) {
    if (font.name.size() > 31)
        throw std::runtime_error("font name longer than 31 characters: " + font.name);
    std::string out;
    PutByte(out, static_cast<uint8_t>(font.name.size()));
    out += font.name;
    // The name is padded to 31 bytes, so the record is always 1 + 31 + 4 + 3 = 39 bytes long.
    out.append(31 - font.name.size(), '\0');
    PutDword(out, font.color);
    PutByte(out, font.size);
    PutByte(out, font.style);
    PutByte(out, font.charset);
    return out;
}

std::string ShellPrologue() {
    std::string script =
        "#!/bin/sh\n"
        "d=${0%/*};[ \"$d\" = \"$0\" ]&&d=.\n"
        "s=${KORVANA_SETUP:-$d/setup};[ -x \"$s\" ]&&[ ! -d \"$s\" ]||s=setup\n"
        "exec \"$s\" \"$0\" \"$@\"\n";
    // A comment line of spaces fills the rest; the shell never reads past exec.
    size_t room = TSetupPackage::kDataOffsetPosition - script.size();
    // "#", then room - 2 spaces, then "\n" take exactly `room` bytes, so the returned script ends
    // at kDataOffsetPosition.
    script += "#" + std::string(room - 2, ' ') + "\n";
    return script;
}

}  // namespace mkpackage
