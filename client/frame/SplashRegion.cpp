/*
 * Computes the splash window's region as horizontal runs of opaque pixels, and the top-left corner
 * that centres it.
 */
#include "client/frame/SplashRegion.h"

std::vector<SplashRun> SplashRegionRuns(const uint32_t* pixels, int width, int height,
                                        size_t stride, uint32_t transparentRgb) {
    std::vector<SplashRun> runs;
    if (!pixels || width <= 0 || height <= 0) return runs;
    transparentRgb &= 0xFFFFFF;
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + static_cast<size_t>(y) * stride;
        int x = 0;
        while (x < width) {
            while (x < width && (row[x] & 0xFFFFFF) == transparentRgb) ++x;
            const int start = x;
            while (x < width && (row[x] & 0xFFFFFF) != transparentRgb) ++x;
            // A row T A A T A (T transparent) gives the runs {1, y, 2} and {4, y, 1}.
            if (x > start) runs.push_back({start, y, x - start});
        }
    }
    return runs;
}

SplashPoint CentredIn(int areaX, int areaY, int areaWidth, int areaHeight, int width, int height) {
    // Halves truncate toward zero: 500 wide in a 1920 area at x 0 starts at 710. A picture larger
    // than the area gets a negative offset.
    return {areaX + (areaWidth - width) / 2, areaY + (areaHeight - height) / 2};
}
