/*
 * Table-driven tests of ParseLink and its helpers over magnet, gnutella, gnet, shareaza, http and
 * ftp links. Each Expected row gives whether the link is recognised and what the record then
 * holds. Check parses into a fresh LinkRecord and compares every field, printing the SHA-1 back
 * through Sha1ToBase32. The kind numbers match the LinkRecord names used elsewhere: 0 is kNothing,
 * 1 kWebLink, 2 kContent, 3 kNameOnly and 4 kHost. The last tests cover reparsing an
 * already-filled record, and URL decoding and text cleaning on their own.
 */
#include "client/frame/LinkParser.h"

#include <gtest/gtest.h>

#include <string>

#include "client/frame/ContentId.h"

namespace {

constexpr char kAbc[] = "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5";    // SHA-1 of "abc"
constexpr char kEmpty[] = "3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ";  // SHA-1 of ""
constexpr char kTiger[] = "LWPNACQDBZRYXW3VHJVCJ64QBZNGHOHHHZWCLNQ";
constexpr char kAbcMd5[] = "900150983cd24fb0d6963f7d28e17f72";

std::string Lower(std::string text) {
    // The cast to unsigned char keeps bytes above 127 inside the range tolower accepts.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct Expected {
    std::string link;
    bool recognised;
    int32_t kind;
    std::string sha1;  // Base32, empty when the link has none
    bool md5;
    std::string name;
    std::string sources;
    // Rows that leave the port out expect 6346.
    int32_t port = 6346;
};

void Check(const Expected& e) {
    LinkRecord record;
    EXPECT_EQ(ParseLink(record, e.link), e.recognised) << e.link;
    EXPECT_EQ(record.kind, e.kind) << e.link;
    EXPECT_EQ(record.hasSha1 != 0, !e.sha1.empty()) << e.link;
    // The hash is compared only when the record claims one. Rows whose link has a lower-case hash
    // still expect the upper-case form here.
    if (record.hasSha1) {
        EXPECT_EQ(Sha1ToBase32(record.sha1, false), e.sha1) << e.link;
    }
    EXPECT_EQ(record.hasMd5 != 0, e.md5) << e.link;
    EXPECT_EQ(record.name, e.name) << e.link;
    EXPECT_EQ(record.sources, e.sources) << e.link;
    EXPECT_EQ(record.port, e.port) << e.link;
}

const std::string A(kAbc);
const std::string E(kEmpty);

// The scheme and parameter names match without regard to case. A later valid SHA-1 replaces an
// earlier one, while an invalid one leaves the earlier hash in place. An md5 alone still gives
// kind 2 with hasMd5 set. A bitprint with a cut-short tiger part rejects the whole link, but a
// tiger tree alone leaves only the name. A kt after xt drops the hash and gives kind 3.
TEST(LinkParserTest, MagnetLinks) {
    // In names, + is a space, an escape cut off at the end is dropped, and %00 or %zz ends the
    // name. Tabs and newlines become _ inside the name and are trimmed at its ends, and the last
    // dn wins. Sources list an xt URL first, marked with @, then as and xs in the order given,
    // decoded with spaces escaped as %20. The double-escaped xs is decoded twice. A link with only
    // tr and xl, or only a gnutella xs, is not recognised.
    const Expected cases[] = {
        {"magnet:?xt=urn:sha1:" + A + "&dn=Some+File.mp3", true, 2, A, false, "Some File.mp3", ""},
        {"magnet:?xt=urn:sha1:" + Lower(A) + "&dn=Some+File.mp3", true, 2, A, false,
         "Some File.mp3", ""},
        {"MAGNET:?XT=URN:SHA1:" + A + "&DN=Loud", true, 2, A, false, "Loud", ""},
        {"magnet:?dn=Some+File", true, 3, "", false, "Some File", ""},
        {"magnet:?xt=urn:sha1:" + A + "&kt=word", true, 3, "", false, "word", ""},
        {"magnet:?kt=word&xt=urn:sha1:" + A, true, 2, A, false, "word", ""},
        {"magnet:?xt=urn:sha1:" + std::string(32, 'A') + "&dn=x", true, 3, "", false, "x", ""},
        {"magnet:?xt=urn:bitprint:" + A + "." + kTiger + "&dn=bp", true, 2, A, false, "bp", ""},
        {"magnet:?xt=urn:bitprint:" + A + "." + std::string(kTiger).substr(3), false, 0, "", false,
         "", ""},
        {"magnet:?xt=urn:tree:tiger/:" + std::string(kTiger) + "&dn=t", true, 3, "", false, "t",
         ""},
        {"magnet:?xt=urn:md5:" + std::string(kAbcMd5), true, 2, "", true, "", ""},
        // Two identifiers: the later good SHA-1 replaces the first; a bad one keeps it.
        {"magnet:?xt=urn:sha1:" + A + "&xt=urn:sha1:" + E, true, 2, E, false, "", ""},
        {"magnet:?xt=urn:sha1:" + A + "&xt=urn:sha1:" + A.substr(0, 31) + "1", true, 2, A, false,
         "", ""},
        {"magnet:?xt=urn:sha1:" + A + "&xt=urn:md5:" + kAbcMd5, true, 2, A, true, "", ""},
        // Names: escapes, "+", the "%" rules, control characters, white space.
        {"magnet:?dn=caf%C3%A9%20au%2Blait", true, 3, "", false, "caf\xC3\xA9 au+lait", ""},
        {"magnet:?dn=abc%2", true, 3, "", false, "abc", ""},
        {"magnet:?dn=a%00b", true, 3, "", false, "a", ""},
        {"magnet:?dn=a%zzb", true, 3, "", false, "a", ""},
        {"magnet:?dn=a%4gb", true, 3, "", false, "a_b", ""},
        {"magnet:?dn=%09+tab%09name+", true, 3, "", false, "tab_name", ""},
        {"magnet:?dn=line%0Abreak", true, 3, "", false, "line_break", ""},
        {"magnet:?dn=first&dn=second", true, 3, "", false, "second", ""},
        // Parameters without "=" or with an empty side are skipped.
        {"magnet:?dn&=x&dn=&dn=+&xt=", false, 0, "", false, "", ""},
        {"magnet:?", false, 0, "", false, "", ""},
        {"magnet:?tr=udp://tracker:80&xl=12345", false, 0, "", false, "", ""},
        {"magnet:?xl=1024&dn=sized", true, 3, "", false, "sized", ""},
        // Sources: xt first and marked, xs/as after, spaces escaped.
        {"magnet:?xs=http://1.2.3.4:6346/uri-res/N2R?urn:sha1:" + A, true, 2, "", false, "",
         "http://1.2.3.4:6346/uri-res/N2R?urn:sha1:" + A},
        {"magnet:?as=http%3A%2F%2Fweb.example%2Fa+b.mp3&xs=ftp://f.example/c&xt=http://x.example/"
         "d&dn=d",
         true, 2, "", false, "d",
         "@http://x.example/d, http://web.example/a%20b.mp3, ftp://f.example/c"},
        {"magnet:?xs=http%253A//h.example/e", true, 2, "", false, "", "http://h.example/e"},
        {"magnet:?xs=gnutella://1.2.3.4/", false, 0, "", false, "", ""},
        {"magnet:?xt=urn:sha1:" + A + "&xs=http://1.2.3.4/f&dn=f", true, 2, A, false, "f",
         "http://1.2.3.4/f"},
    };
    for (const Expected& e : cases) Check(e);
}

TEST(LinkParserTest, GnutellaAndGnetLinks) {
    // Host links keep the host as text and read the port in C bases: 0x18CB gives 6347 and 010
    // gives 8. A port that is not a number keeps 6346. gnet hosts are trimmed of spaces, and the
    // port stops at the backslash. An empty host fails but still sets kind 4, and browse gives
    // kind 5. A source with no name is dropped, so that link is not recognised.
    const Expected cases[] = {
        {"gnutella://1.2.3.4:6346/", true, 4, "", false, "1.2.3.4", "", 6346},
        {"gnutella://1.2.3.4:6348/get/12/song.mp3", true, 4, "", false, "1.2.3.4", "", 6348},
        {"gnutella:1.2.3.4", true, 4, "", false, "1.2.3.4", "", 6346},
        {"gnutella://0x7f.0.0.1:0x18CB", true, 4, "", false, "0x7f.0.0.1", "", 6347},
        {"gnutella://010.0.0.1:010", true, 4, "", false, "010.0.0.1", "", 8},
        {"gnutella://1.2.3.4:abc/", true, 4, "", false, "1.2.3.4", "", 6346},
        {"gnet:host:10.0.0.5:6346", true, 4, "", false, "10.0.0.5", "", 6346},
        {"gnet://host:peer.example:7000", true, 4, "", false, "peer.example", "", 7000},
        {"gnet:node: peer.example :6350\\x", true, 4, "", false, "peer.example", "", 6350},
        {"gnet:hub:hub.example", true, 4, "", false, "hub.example", "", 6346},
        {"gnet:server:srv.example:81", true, 4, "", false, "srv.example", "", 81},
        {"gnet:browse:1.2.3.4:6346", true, 5, "", false, "1.2.3.4", "", 6346},
        {"gnet:host::6346", false, 4, "", false, "", "", 6346},
        {"gnutella:urn:sha1:" + A + "/name:song.mp3", true, 2, A, false, "song.mp3", ""},
        {"gnutella://urn:sha1:" + A + "/song.mp3", true, 2, A, false, "song.mp3", ""},
        {"shareaza://sha1:" + Lower(A) + "|file:My%20Song.mp3", true, 2, A, false, "My Song.mp3",
         ""},
        {"gnet:urn:bitprint:" + A + "." + kTiger + "/urn:md5:" + kAbcMd5, true, 2, A, true, "", ""},
        {"gnutella:source:1.2.3.4%3A6346/name:a.mp3", true, 2, "", false, "a.mp3", "1.2.3.4:6346"},
        // Sources without a name are dropped, and then nothing is left.
        {"gnutella:source:1.2.3.4%3A6346", false, 0, "", false, "", ""},
        {"gnutella:just+a+name", true, 3, "", false, "just a name", ""},
        {"gnutella:other:thing/ /", false, 0, "", false, "", ""},
        {"gnutella:", false, 0, "", false, "", ""},
    };
    for (const Expected& e : cases) Check(e);
}

TEST(LinkParserTest, WebAndUnknownLinks) {
    // Only http and ftp count as web links. The scheme matches without regard to case and the link
    // is kept verbatim, space included. https, mailto, empty text and a magnet link without ? are
    // not recognised.
    const Expected cases[] = {
        {"http://web.example/file.zip", true, 1, "", false, "", "http://web.example/file.zip"},
        {"FTP://files.example/a b", true, 1, "", false, "", "FTP://files.example/a b"},
        {"https://web.example/file.zip", false, 0, "", false, "", ""},
        {"mailto:someone@example.org", false, 0, "", false, "", ""},
        {"", false, 0, "", false, "", ""},
        {"magnet:xt=urn:sha1:" + A, false, 0, "", false, "", ""},
    };
    for (const Expected& e : cases) Check(e);
}

// A failed parse still resets hasSha1, hasMd5, kind and port, but the name from the earlier host
// link stays.
TEST(LinkParserTest, ParsingResetsFlagsKindAndPortButAddsToNameAndSources) {
    LinkRecord record;
    ASSERT_TRUE(ParseLink(record, "gnet:host:peer.example:7000"));
    record.hasSha1 = 1;
    record.hasMd5 = 1;
    EXPECT_FALSE(ParseLink(record, "mailto:x"));
    EXPECT_EQ(record.hasSha1, 0u);
    EXPECT_EQ(record.hasMd5, 0u);
    EXPECT_EQ(record.kind, LinkRecord::kNothing);
    EXPECT_EQ(record.port, 6346);
    EXPECT_EQ(record.name, "peer.example");
}

TEST(LinkParserTest, UrlDecodingAndCleaning) {
    // %41%62c gives Abc. A % that is not followed by two hex digits ends the text there, so %4 and
    // %%41 give nothing, 50%+off gives 50 and x% gives x. CleanLinkText trims white space at both
    // ends and turns control bytes into _, while DEL and UTF-8 bytes stay.
    const std::pair<std::string, std::string> decoded[] = {
        {"a+b", "a b"},   {"%41%62c", "Abc"}, {"%4", ""},        {"x%", "x"},
        {"%2F%2f", "//"}, {"%FF", "\xFF"},    {"50%+off", "50"}, {"%%41", ""},
    };
    for (const auto& [text, expected] : decoded)
        EXPECT_EQ(UrlDecodeLinkText(text), expected) << text;
    EXPECT_EQ(CleanLinkText(" \t a\x01"
                            "b\x7F\xC3\xA9 \n"),
              "a_b\x7F\xC3\xA9");
}

}  // namespace
