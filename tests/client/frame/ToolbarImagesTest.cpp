/*
 * Tests the toolbar image helpers against hand-built BMP bytes. ToolbarButtonSize pads a picture
 * size. ToolbarImageCount divides a strip width by the picture size. BitmapFirstStoredPixel reads
 * the colour of the first pixel in storage order, through the palette for indexed bitmaps, as the
 * mask colour. Bmp24 and the Put helpers write the little-endian header fields the parser reads,
 * and the last test runs the shipped strip files through the same helpers.
 */
#include "client/frame/ToolbarImages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/TempPlatformRoot.h"

namespace {

// Writes the low 16 bits little-endian, as BMP headers store them. For example, 0x0136 becomes the
// bytes 0x36 then 0x01.
void Put16(std::string& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}
// The low half goes first, so 54 is stored as 36 00 00 00.
void Put32(std::string& bytes, size_t at, uint32_t value) {
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

// A 2 x 2 BMP with a 40-byte header. `rows` are the pixel rows in storage
// order (0xRRGGBB); a negative height stores them top-down.
std::string Bmp24(int32_t height, const std::vector<std::vector<uint32_t>>& rows) {
    // A 14-byte file header plus the 40-byte info header. Every field left unset stays zero, so
    // compression is none and the palette is empty.
    std::string bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    // Pixel data starts straight after the two headers.
    Put32(bytes, 10, 54);
    // Info header fields: size 40 at 14, width at 18, signed height at 22, planes at 26 and bits
    // per pixel at 28.
    Put32(bytes, 14, 40);
    Put32(bytes, 18, 2);
    // The cast keeps the bit pattern, so -2 is written as its two's complement and read back as a
    // top-down bitmap.
    Put32(bytes, 22, static_cast<uint32_t>(height));
    Put16(bytes, 26, 1);
    Put16(bytes, 28, 24);
    // Each row of two 3-byte pixels takes 6 bytes, so two zero bytes round it up to 8.
    for (const auto& row : rows) {
        for (uint32_t rgb : row) {
            // Each stored pixel is blue, green, red: the reverse of the 0xRRGGBB argument.
            bytes += static_cast<char>(rgb & 0xFF);
            bytes += static_cast<char>(rgb >> 8 & 0xFF);
            bytes += static_cast<char>(rgb >> 16 & 0xFF);
        }
        bytes += std::string(2, '\0');  // rows are padded to 4 bytes
    }
    // The file size is filled in last, once every row has been appended.
    Put32(bytes, 2, static_cast<uint32_t>(bytes.size()));
    return bytes;
}

TEST(ToolbarImagesTest, ButtonsAreSevenWiderAndSixHigherThanTheirPictures) {
    // 32 + 7 = 39 wide and 32 + 6 = 38 high. 48 gives 55 by 54 the same way.
    EXPECT_EQ(ToolbarButtonSize(32), (PixelSize{39, 38}));
    EXPECT_EQ(ToolbarButtonSize(48), (PixelSize{55, 54}));
}

TEST(ToolbarImagesTest, AStripHoldsAsManyPicturesAsWholeSizesFitInItsWidth) {
    struct Case {
        int width, size, count;
    } cases[] = {{192, 32, 6}, {288, 48, 6}, {300, 48, 6}, {47, 48, 0}, {192, 0, 0}, {192, -4, 0}};
    // 300 / 48 = 6 with 12 pixels left over. A size larger than the width, zero or negative gives
    // 0.
    for (const Case& c : cases)
        EXPECT_EQ(ToolbarImageCount(c.width, c.size), c.count) << c.width << " / " << c.size;
}

TEST(ToolbarImagesTest, TheMaskColourIsTheFirstStoredPixel) {
    // Bottom-up: the first stored row is the picture's bottom row.
    EXPECT_EQ(BitmapFirstStoredPixel(Bmp24(2, {{0xFF00FF, 0x010203}, {0x112233, 0x445566}})),
              0xFF00FFu);
    // Top-down: the first stored row is the top row; still the first stored.
    EXPECT_EQ(BitmapFirstStoredPixel(Bmp24(-2, {{0x00FF00, 0x010203}, {0x112233, 0x445566}})),
              0x00FF00u);
}

TEST(ToolbarImagesTest, PaletteBitmapsGiveTheColourOfTheFirstPixelsIndex) {
    // 8 bits per pixel, two palette entries, pixel data "1, 0 ...".
    std::string bytes(54 + 8, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    // The pixels start after the two 4-byte palette entries: 54 + 8 = 62.
    Put32(bytes, 10, 62);
    Put32(bytes, 14, 40);
    Put32(bytes, 18, 2);
    Put32(bytes, 22, 1);
    Put16(bytes, 26, 1);
    Put16(bytes, 28, 8);
    Put32(bytes, 54, 0x00102030);  // index 0: B 30 G 20 R 10
    Put32(bytes, 58, 0x00A0B0C0);  // index 1
    // Index 1 is the first stored byte, padded to a 4-byte row. Entry 1 is stored C0 B0 A0 as
    // blue, green, red, so the colour is 0xA0B0C0.
    bytes += std::string("\x01\x00\x00\x00", 4);
    EXPECT_EQ(BitmapFirstStoredPixel(bytes), 0xA0B0C0u);
}

TEST(ToolbarImagesTest, FilesWithoutPixelsGiveNothing) {
    const std::string good = Bmp24(2, {{1, 2}, {3, 4}});
    EXPECT_FALSE(BitmapFirstStoredPixel(""));
    // A file that does not start with "BM" is refused however long it is.
    EXPECT_FALSE(BitmapFirstStoredPixel("GIF89a" + std::string(60, '\0')));
    EXPECT_FALSE(BitmapFirstStoredPixel(good.substr(0, 54)));  // headers only
    std::string noWidth = good;
    Put32(noWidth, 18, 0);
    // A header that is otherwise valid but has width zero still counts as having no pixels.
    EXPECT_FALSE(BitmapFirstStoredPixel(noWidth));
}

TEST(ToolbarImagesTest, TheShippedStripsHoldSixPicturesOfTheDefaultSize) {
    for (const char* file : {"Toolbar_Enabled.bmp", "Toolbar_Hot.bmp"}) {
        const std::string bytes = testing_support::ReadFile(std::string(KORVANA_SOURCE_DIR) +
                                                            "/client/Gui/Toolbar/" + file);
        ASSERT_GT(bytes.size(), 54u) << file;
        // The width comes from offset 18, read little-endian from its low two bytes.
        const int width = static_cast<uint8_t>(bytes[18]) | static_cast<uint8_t>(bytes[19]) << 8;
        // Each shipped strip must hold exactly six pictures of size 48.
        EXPECT_EQ(ToolbarImageCount(width, 48), 6) << file;
        EXPECT_TRUE(BitmapFirstStoredPixel(bytes)) << file;
    }
}

}  // namespace
