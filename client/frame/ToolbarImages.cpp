/*
 * Computes toolbar button sizes and image counts, and reads the colour of the first stored pixel
 * of a BMP held in memory. The file header and either the 12-byte core header or a header of 40
 * bytes or more are read little-endian. The pixel is decoded by bit depth: directly for 24 and 32
 * bits, through the palette for 1, 4 and 8 bits. It is returned as 0xRRGGBB.
 */
#include "client/frame/ToolbarImages.h"

namespace {

uint32_t Read16(std::string_view bytes, size_t at) {
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
}

uint32_t Read32(std::string_view bytes, size_t at) {
    return Read16(bytes, at) | Read16(bytes, at + 2) << 16;
}

uint32_t Bgr(std::string_view bytes, size_t at) {
    // Stored order is blue, green, red, so the bytes 10 20 30 give 0x302010.
    return static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint8_t>(bytes[at + 1]) << 8 |
           static_cast<uint8_t>(bytes[at]);
}

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kBitfields = 3;

}  // namespace

PixelSize ToolbarButtonSize(int imageSize) {
    // A 16-pixel image gives a 23 by 22 button.
    return {imageSize + 7, imageSize + 6};
}

int ToolbarImageCount(int bitmapWidth, int imageSize) {
    if (imageSize < 1 || bitmapWidth < 0) return 0;
    // Whole images only: a 100-pixel strip of 16-pixel images holds 6.
    return bitmapWidth / imageSize;
}

std::optional<uint32_t> BitmapFirstStoredPixel(std::string_view bmp) {
    if (bmp.size() < kFileHeaderSize + kCoreHeaderSize || bmp.substr(0, 2) != "BM")
        return std::nullopt;
    // Byte 10 of the file header gives where the pixel data starts; the info header begins at byte
    // 14 with its own size.
    const uint32_t pixelOffset = Read32(bmp, 10);
    const uint32_t headerSize = Read32(bmp, kFileHeaderSize);
    if (headerSize < kCoreHeaderSize || kFileHeaderSize + headerSize > bmp.size())
        return std::nullopt;

    int64_t width = 0, height = 0;
    uint32_t bitCount = 0, compression = 0, paletteEntry = 4;
    if (headerSize == kCoreHeaderSize) {
        width = Read16(bmp, kFileHeaderSize + 4);
        height = Read16(bmp, kFileHeaderSize + 6);
        bitCount = Read16(bmp, kFileHeaderSize + 10);
        paletteEntry = 3;
    } else {
        if (headerSize < 40) return std::nullopt;
        // Width and height are signed 32-bit here but 16-bit unsigned in the core header.
        width = static_cast<int32_t>(Read32(bmp, kFileHeaderSize + 4));
        height = static_cast<int32_t>(Read32(bmp, kFileHeaderSize + 8));
        bitCount = Read16(bmp, kFileHeaderSize + 14);
        compression = Read32(bmp, kFileHeaderSize + 16);
    }
    // The first stored pixel is the first one in the file whichever way the
    // rows run, so the height's sign does not matter here.
    if (width <= 0 || height == 0 || pixelOffset >= bmp.size()) return std::nullopt;
    const size_t first = pixelOffset;

    switch (bitCount) {
        case 24:
            if (compression != 0 || first + 3 > bmp.size()) return std::nullopt;
            return Bgr(bmp, first);
        case 32:
            if (compression != 0 && compression != kBitfields) return std::nullopt;
            if (first + 4 > bmp.size()) return std::nullopt;
            if (compression == kBitfields) {
                // Masks follow a 40-byte header, or sit inside a larger one.
                const size_t masks = kFileHeaderSize + 40;
                if (masks + 12 > bmp.size()) return std::nullopt;
                const uint32_t pixel = Read32(bmp, first);
                uint32_t rgb = 0;
                for (int channel = 0; channel < 3; ++channel) {
                    const uint32_t mask = Read32(bmp, masks + 4 * channel);
                    if (mask == 0) return std::nullopt;
                    // The mask was checked for zero first, because counting the trailing zeros of
                    // 0 is undefined.
                    const int shift = __builtin_ctz(mask);
                    const uint32_t max = mask >> shift;
                    // Each channel is scaled to 0..255: a 5-bit channel of 31 gives 31 * 255 / 31
                    // = 255, and an 8-bit one passes unchanged.
                    const uint32_t value = ((pixel & mask) >> shift) * 255 / max;
                    rgb |= value << (16 - 8 * channel);
                }
                return rgb;
            }
            return Bgr(bmp, first);
        case 1:
        case 4:
        case 8: {
            if (compression != 0) return std::nullopt;
            if (first >= bmp.size()) return std::nullopt;
            const uint8_t byte = static_cast<uint8_t>(bmp[first]);
            // The shift keeps the top bitCount bits: 1 bit shifts by 7, 4 bits by 4, 8 bits by 0.
            const uint32_t index = byte >> (8 - bitCount);  // leftmost pixel of the byte
            const size_t palette = kFileHeaderSize + headerSize;
            const size_t entry = palette + index * paletteEntry;
            // The palette entry must end before the pixel data and within the file.
            if (entry + 3 > pixelOffset || entry + 3 > bmp.size()) return std::nullopt;
            return Bgr(bmp, entry);
        }
        default:
            return std::nullopt;
    }
}
