/*
 * Decodes the fixed layout of the background record in stored order.
 */
#include "installer/TBackgroundRecord.h"

#include "installer/TByteReader.h"

TBackgroundRecord TBackgroundRecord::Parse(std::string_view record) {
    TByteReader in(record, "the background record");
    // The length is checked up front: four dwords (16 bytes), three flag bytes and two 39-byte
    // fonts add up to 97.
    if (record.size() < kSize) in.Fail("is shorter than 97 bytes");
    TBackgroundRecord bg;
    bg.gradientColor1 = in.Dword();
    bg.gradientColor2 = in.Dword();
    bg.topShadowColor = in.Dword();
    bg.bottomShadowColor = in.Dword();
    bg.pictureTransparent = in.Byte() != 0;
    bg.topShadowVisible = in.Byte() != 0;
    bg.bottomShadowVisible = in.Byte() != 0;
    bg.topFont = TFontRecord::Read(in);
    bg.bottomFont = TFontRecord::Read(in);
    return bg;
}
