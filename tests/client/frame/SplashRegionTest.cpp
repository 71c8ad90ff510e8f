/*
 * Checks how a splash picture becomes a window shape. SplashRegionRuns scans each row of 32-bit
 * pixels and skips every pixel whose low 24 bits equal the key colour. It returns one run per
 * unbroken stretch of kept pixels, giving the start column, the row and the length. The row stride
 * may be wider than the picture, and a null pointer or a zero size gives no runs. CentredIn gives
 * the top-left point that puts a picture of a given size in the middle of an area.
 */
#include "client/frame/SplashRegion.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Pixels carry alpha in the top byte, which the shape ignores. Only the low 24 bits are compared
// with the key colour.
constexpr uint32_t W = 0xFFFFFFFF;  // white, opaque
constexpr uint32_t R = 0xFFFF0000;
constexpr uint32_t B = 0xFF0000FF;

TEST(SplashRegionTest, AWhiteBorderIsLeftOutOfTheShape) {
    const std::vector<uint32_t> pixels = {
        W, W, W, W,  //
        W, R, B, W,  //
        W, W, W, W,  //
    };
    // Only the red and blue pixels of row 1 survive, as one run starting at column 1 with length
    // 2.
    EXPECT_EQ(SplashRegionRuns(pixels.data(), 4, 3, 4, 0xFFFFFF),
              (std::vector<SplashRun>{{1, 1, 2}}));
}

TEST(SplashRegionTest, EveryRunOfARowIsARectangleOfItsOwn) {
    const std::vector<uint32_t> pixels = {
        R, W, R, R, W, R,  //
        W, W, W, W, W, W,  //
        R, R, R, R, R, R,  //
    };
    // Row 1 is all key colour and gives nothing. Row 0 splits into three runs at the white gaps.
    EXPECT_EQ(SplashRegionRuns(pixels.data(), 6, 3, 6, 0xFFFFFF),
              (std::vector<SplashRun>{{0, 0, 1}, {2, 0, 2}, {5, 0, 1}, {0, 2, 6}}));
}

TEST(SplashRegionTest, OnlyTheColourCountsAndRowsMayBePadded) {
    // Stride 3 for a width of 2; the alpha byte of a white pixel is ignored.
    const std::vector<uint32_t> pixels = {
        0x00FFFFFF, R,          0xDEADBEEF,  //
        B,          0x7FFFFFFF, 0xDEADBEEF,  //
    };
    EXPECT_EQ(SplashRegionRuns(pixels.data(), 2, 2, 3, 0xFFFFFF),
              (std::vector<SplashRun>{{1, 0, 1}, {0, 1, 1}}));
    // With red as the key, both whites (whatever their alpha) and the blue pixel are kept. Row 0
    // keeps only column 0 and row 1 keeps columns 0 to 1. The third stored column is never read.
    EXPECT_EQ(SplashRegionRuns(pixels.data(), 2, 2, 3, 0xFF0000),
              (std::vector<SplashRun>{{0, 0, 1}, {0, 1, 2}}));
}

TEST(SplashRegionTest, AnAllTransparentOrEmptyPictureHasNoShape) {
    const std::vector<uint32_t> white(16, W);
    EXPECT_TRUE(SplashRegionRuns(white.data(), 4, 4, 4, 0xFFFFFF).empty());
    EXPECT_TRUE(SplashRegionRuns(nullptr, 4, 4, 4, 0xFFFFFF).empty());
    // A zero width gives no runs even though the buffer is full of pixels.
    EXPECT_TRUE(SplashRegionRuns(white.data(), 0, 4, 4, 0xFFFFFF).empty());
}

TEST(SplashRegionTest, CentringUsesHalfTheSpareRoom) {
    // The offset is left + (area - size) / 2: (1024 - 400) / 2 = 312 and (768 - 300) / 2 = 234.
    EXPECT_EQ(CentredIn(0, 0, 1024, 768, 400, 300), (SplashPoint{312, 234}));
    // The area's own origin is added: 100 + 50 = 150 and 50 + 50 = 100.
    EXPECT_EQ(CentredIn(100, 50, 500, 400, 400, 300), (SplashPoint{150, 100}));
    // A picture larger than the area gets a negative offset, here (300 - 400) / 2 = -50.
    EXPECT_EQ(CentredIn(0, 0, 300, 200, 400, 300), (SplashPoint{-50, -50}));
}

}  // namespace
