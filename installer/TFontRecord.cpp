/*
 * Reads one 39-byte font record: a 32-byte name field, a colour dword, then size, style and
 * charset bytes.
 */
#include "installer/TFontRecord.h"

#include "installer/TByteReader.h"

TFontRecord TFontRecord::Read(TByteReader& in) {
    TFontRecord font;
    // The name field is fixed at 32 bytes: a length byte and up to 31 characters, with any bytes
    // past the length ignored.
    std::string_view name = in.Bytes(32);
    size_t length = static_cast<unsigned char>(name[0]);
    // A length over 31 would reach beyond the name field.
    if (length > 31) in.Fail("has a font name longer than 31 characters");
    font.name = std::string(name.substr(1, length));
    font.color = in.Dword();
    font.size = in.Byte();
    font.style = in.Byte();
    font.charset = in.Byte();
    return font;
}
