/*
 * Tests parsing and writing content identifiers. SHA-1 digests are read as Base32 in urn:sha1,
 * sha1, urn:bitprint and bitprint forms, and MD5 digests as hex in urn:md5 and md5 forms. Base32
 * output is written with or without the urn prefix. The parsers return whether the text was
 * accepted. The SHA-1 table checks with a sentinel byte that a refused text leaves the digest
 * untouched.
 */
#include "client/frame/ContentId.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// SHA-1 and MD5 of "abc" and of the empty file, with their well-known texts.
constexpr char kAbcBase32[] = "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5";
constexpr Sha1Digest kAbcSha1 = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                 0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
constexpr char kEmptyBase32[] = "3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ";
constexpr char kEmptyTiger[] = "LWPNACQDBZRYXW3VHJVCJ64QBZNGHOHHHZWCLNQ";
constexpr Md5Digest kAbcMd5 = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                               0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};

// The unsigned char cast keeps tolower defined for bytes above 127.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Decoding accepts either case, and encoding writes upper case. The flag on Sha1ToBase32 adds the
// "urn:sha1:" prefix.
TEST(ContentIdTest, Base32RoundTripsTheDigest) {
    Sha1Digest digest{};
    ASSERT_TRUE(Base32ToSha1(kAbcBase32, digest));
    EXPECT_EQ(digest, kAbcSha1);
    EXPECT_EQ(Sha1ToBase32(digest, false), kAbcBase32);
    EXPECT_EQ(Sha1ToBase32(digest, true), std::string("urn:sha1:") + kAbcBase32);

    Sha1Digest lower{};
    ASSERT_TRUE(Base32ToSha1(Lower(kAbcBase32), lower));
    EXPECT_EQ(lower, kAbcSha1);
}

// Prefixes match in any case. A bitprint must carry the full Tiger part after the dot, even though
// the digest comes from the SHA-1 part alone. A Base32 part one character short is refused under
// every prefix.
TEST(ContentIdTest, Sha1TextForms) {
    const std::string bitprint = std::string(kAbcBase32) + "." + kEmptyTiger;
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {std::string("urn:sha1:") + kAbcBase32, true},
        {std::string("URN:SHA1:") + Lower(kAbcBase32), true},
        {std::string("sha1:") + kAbcBase32, true},
        {"urn:bitprint:" + bitprint, true},
        {"bitprint:" + bitprint, true},
        // Too short for the form, although the Base32 part alone would do.
        {"urn:bitprint:" + std::string(kAbcBase32) + "." + std::string(kEmptyTiger).substr(1),
         false},
        {"bitprint:" + std::string(kAbcBase32), false},
        {std::string("urn:sha1:") + std::string(kAbcBase32).substr(1), false},
        {std::string("sha1:") + std::string(kAbcBase32).substr(1), false},
        // Characters outside the alphabet: 0, 1, 8, 9 and punctuation.
        {"urn:sha1:0GMT4NSHA2AWVOR6EVYXQUGCNSONBWE5", false},
        {"urn:sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE1", false},
        {"urn:sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBW-5", false},
        // The all-zero digest in either case.
        {"urn:sha1:" + std::string(32, 'A'), false},
        {"urn:sha1:" + std::string(32, 'a'), false},
        {std::string("urn:md5:") + kAbcBase32, false},
        {std::string("urn:tree:tiger/:") + kEmptyTiger, false},
        {"", false},
    };
    for (const Case& c : cases) {
        Sha1Digest digest{};
        // A non-zero first byte acts as a sentinel, showing whether a refused text wrote to the
        // digest.
        digest[0] = 0x5a;
        const bool accepted = Sha1FromText(c.text, digest);
        EXPECT_EQ(accepted, c.accepted) << c.text;
        if (accepted) {
            EXPECT_EQ(digest, kAbcSha1) << c.text;
        } else {
            EXPECT_EQ(digest[0], 0x5a) << "a refused text must leave the digest: " << c.text;
        }
    }
}

// Only the 32 Base32 characters after the prefix are read, so text that follows, such as further
// magnet parameters, is ignored.
TEST(ContentIdTest, ExtraCharactersAfterTheDigestAreIgnored) {
    Sha1Digest digest{};
    ASSERT_TRUE(Sha1FromText(std::string("urn:sha1:") + kAbcBase32 + "XYZ&dn=x", digest));
    EXPECT_EQ(digest, kAbcSha1);
}

// MD5 needs 32 hex digits, which may be in either case. Thirty-one digits or non-hex characters
// are refused, and so is the urn:sha1 prefix.
TEST(ContentIdTest, Md5TextForms) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"urn:md5:900150983cd24fb0d6963f7d28e17f72", true},
        {"URN:MD5:900150983CD24FB0D6963F7D28E17F72", true},
        {"md5:900150983cd24fb0d6963f7d28e17f72", true},
        {"md5:900150983cd24fb0d6963f7d28e17f7", false},
        {"urn:md5:900150983cd24fb0d6963f7d28e17f7", false},
        {"urn:md5:900150983cd24fb0d6963f7d28e17fzz", false},
        {"urn:sha1:900150983cd24fb0d6963f7d28e17f72", false},
    };
    for (const Case& c : cases) {
        Md5Digest digest{};
        EXPECT_EQ(Md5FromText(c.text, digest), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(digest, kAbcMd5) << c.text;
        }
    }
}

// The SHA-1 of empty input must encode to its known Base32 text.
TEST(ContentIdTest, EmptyFileDigestWritesItsKnownText) {
    const Sha1Digest empty = {0xda, 0x39, 0xa3, 0xee, 0x5e, 0x6b, 0x4b, 0x0d, 0x32, 0x55,
                              0xbf, 0xef, 0x95, 0x60, 0x18, 0x90, 0xaf, 0xd8, 0x07, 0x09};
    EXPECT_EQ(Sha1ToBase32(empty, false), kEmptyBase32);
    EXPECT_EQ(Sha1ToBase32(Sha1Digest{}, false), std::string(32, 'A'));
}

}  // namespace
