/*
 * Tests the base32 text form of SHA-1 digests. EncodeBase32 encodes any bytes. DecodeSha1Base32
 * turns a 32-character text in either case into a digest. NormalizeSha1Base32 gives the upper-case
 * text, or an empty string when the text is refused.
 */
#include "engine/share/HashText.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace engine;

namespace {

// Copies the characters of the text as bytes, to feed EncodeBase32.
std::vector<uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace

TEST(HashTextTest, Base32FollowsTheRfcAlphabetWithoutPadding) {
    struct Case {
        std::string_view bytes;
        std::string_view text;
    } cases[] = {{"", ""}, {"f", "MY"}, {"fooba", "MZXW6YTB"}, {"\xff", "74"}};
    // Without padding, one byte (8 bits) takes two 5-bit characters and five bytes (40 bits) take
    // exactly eight.
    for (const Case& c : cases) EXPECT_EQ(EncodeBase32(Bytes(c.bytes)), c.text) << c.text;
}

TEST(HashTextTest, Sha1TextsDecodeInEitherCaseAndRoundTrip) {
    const std::string text = "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5";  // SHA-1 of "abc"
    std::optional<Sha1Digest> digest = DecodeSha1Base32("vgmt4nsha2awvor6evyxqugcnsonbwe5");
    ASSERT_TRUE(digest);
    // These are the first and last of the 20 digest bytes.
    EXPECT_EQ((*digest)[0], 0xA9);
    EXPECT_EQ((*digest)[19], 0x9D);
    EXPECT_EQ(EncodeBase32(*digest), text);
    EXPECT_EQ(NormalizeSha1Base32("vgmt4nsha2awvor6evyxqugcnsonbwe5"), text);
}

TEST(HashTextTest, TextsThatAreNotSha1AreRefused) {
    for (std::string_view bad :
         {"", "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE", "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE55",
          "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE1", "VGMT4NSHA2AWVOR6EVYXQUGCNSONBW=5"}) {
        // Refused texts: empty, one character short, one too many, a character outside the
        // alphabet, and a padding sign.
        EXPECT_FALSE(DecodeSha1Base32(bad)) << bad;
        EXPECT_EQ(NormalizeSha1Base32(bad), "") << bad;
    }
}
