/*
 * Checks the Gnutella wire formats byte for byte: the 23-byte message header, the reframer that
 * cuts a byte stream into messages, the Pong, Query, Push, Bye and QueryHit payloads, and GGEP
 * extension blocks with their COBS and deflate options. Encoders are compared against hand-built
 * byte strings and then fed back through the matching Decode for a round trip. Decoders are also
 * given truncated, damaged and oversized input; some of those loops assert nothing and only
 * require every call to return. Query hits are followed further, into per-record GGEP data and the
 * trailer's XML document, which is split across the records.
 */
#include "engine/net/GnutellaMessage.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <span>

#include "engine/share/HashText.h"

using namespace engine;
using namespace std::string_literals;

namespace {

// Builds the GUID 00 01 ... 0F, a fixed value whose encoding is kCountingBytes, so headers and
// payloads that contain it can be compared as literal bytes.
Guid16 Counting() {
    Guid16 guid;
    for (size_t i = 0; i < guid.size(); ++i) guid[i] = static_cast<uint8_t>(i);
    return guid;
}

// The s suffix keeps the leading NUL; without it the std::string would end at its first byte and
// be empty.
const std::string kCountingBytes =
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"s;

}  // namespace

TEST(GnutellaMessageTest, HeaderIsTwentyThreeBytesWithALittleEndianLength) {
    GnutellaMessage m;
    m.guid = Counting();
    m.type = GnutellaMessage::kQuery;
    m.ttl = 3;
    m.hops = 1;
    m.payload = std::string(300, 'x');
    std::string bytes = m.Encode();
    // A 300-byte payload plus the fixed 23-byte header.
    ASSERT_EQ(bytes.size(), 23u + 300u);
    // After the 16 GUID bytes come the type byte, ttl 3, hops 1 and the payload length: 300 is
    // 0x012C, written low byte first as 2C 01 00 00.
    EXPECT_EQ(bytes.substr(0, 23), kCountingBytes + "\x80\x03\x01\x2c\x01\x00\x00"s);

    // Fresh GUIDs carry 0xFF at byte 8 and 0x00 at byte 15, and two calls in a row must differ.
    Guid16 fresh = GnutellaMessage::NewGuid();
    EXPECT_EQ(fresh[8], 0xFF);
    EXPECT_EQ(fresh[15], 0x00);
    EXPECT_NE(fresh, GnutellaMessage::NewGuid());
}

TEST(GnutellaMessageTest, ReframerCutsAnyChunkingIntoMessagesAndRefusesOversizedPayloads) {
    GnutellaMessage a, b;
    a.guid = Counting();
    a.type = GnutellaMessage::kPing;
    b.guid = GnutellaMessage::NewGuid();
    b.type = GnutellaMessage::kPong;
    b.payload = "0123456789abcd";
    std::string stream = a.Encode() + b.Encode();
    // The chunk sizes cover one byte at a time, a split inside the first header (5), exactly one
    // header (23), one byte past it (24) and the whole 60-byte stream at once; each must give the
    // same two messages.
    for (size_t chunk : {1u, 5u, 23u, 24u, 1000u}) {
        MessageReframer reframer;
        std::vector<GnutellaMessage> got;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            reframer.Feed(std::string_view(stream).substr(at, chunk));
            // Next is drained after every Feed because one chunk can complete zero, one or two
            // messages.
            GnutellaMessage m;
            while (reframer.Next(m) == MessageReframer::Status::Ready) got.push_back(m);
        }
        ASSERT_EQ(got.size(), 2u) << chunk;
        EXPECT_EQ(got[0].guid, a.guid);
        EXPECT_EQ(got[1].payload, b.payload);
        EXPECT_EQ(got[1].type, GnutellaMessage::kPong);
        // Nothing is left over once both messages are out.
        EXPECT_EQ(reframer.Buffered(), 0u);
    }
    // A header announcing more than 64 KiB ends the stream for good.
    MessageReframer reframer;
    // Type 0x00, ttl 1 and hops 0, then the length bytes 01 00 01 00, read little-endian as 65537,
    // which is one more than 64 KiB.
    reframer.Feed(kCountingBytes + "\x00\x01\x00\x01\x00\x01\x00"s);
    GnutellaMessage m;
    EXPECT_EQ(reframer.Next(m), MessageReframer::Status::Error);
    // Valid data fed after the error still yields Error: the reframer does not resynchronise.
    reframer.Feed(a.Encode());
    EXPECT_EQ(reframer.Next(m), MessageReframer::Status::Error);
}

TEST(GnutellaMessageTest, PayloadsMatchHandBuiltBytes) {
    // Port 6346 is 0x18CA, so CA 18 comes first. The address keeps the network order that
    // inet_addr gives it, and 1 and 2 follow as four-byte little-endian values.
    Pong pong{6346, inet_addr("192.0.2.133"), 1, 2};
    EXPECT_EQ(pong.Encode(), "\xca\x18\xc0\x00\x02\x85\x01\x00\x00\x00\x02\x00\x00\x00"s);

    // A text query ends with its text, a NUL, then the bare urn: marker and a closing NUL.
    Query text;
    text.text = "Gnutella Protocol";
    EXPECT_EQ(text.Encode(), "\x80\x00Gnutella Protocol\0urn:\0"s);
    Query hash;
    hash.text = "";
    hash.sha1 = "PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB";
    // Adding kFirewalled turns the first flag byte from 0x80 to 0xC0. With empty text, the
    // urn:sha1 extension follows the empty string's NUL.
    hash.speedFlags = Query::kFlags | Query::kFirewalled;
    EXPECT_EQ(hash.Encode(), "\xc0\x00\0urn:sha1:PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB\0"s);

    // Servent GUID, then file index 7 little-endian, the address in network order, and port 6347
    // as CB 18.
    Push push{Counting(), 7, inet_addr("10.0.0.1"), 6347};
    EXPECT_EQ(push.Encode(), kCountingBytes + "\x07\x00\x00\x00\x0a\x00\x00\x01\xcb\x18"s);

    // Code 503 is 0x01F7, sent as F7 01, with the reason text NUL-terminated.
    Bye bye{503, "Full"};
    EXPECT_EQ(bye.Encode(),
              "\xf7\x01"
              "Full\0"s);

    QueryHit hit;
    hit.port = 6346;
    hit.address = inet_addr("127.0.0.1");
    hit.speed = 1000;
    hit.records.push_back({2468, 78835, "Foobar.mp3", "PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB", ""});
    hit.busy = true;
    hit.servent = Counting();
    // Hit count 1, port, address, and speed 1000 as E8 03 00 00. Then the record's index 2468 (A4
    // 09 00 00) and size 78835 (F3 33 01 00), with its name and URN each ending in NUL. Last come
    // the vendor code with its trailer bytes and the servent GUID.
    EXPECT_EQ(hit.Encode(),
              "\x01\xca\x18\x7f\x00\x00\x01\xe8\x03\x00\x00"
              "\xa4\x09\x00\x00\xf3\x33\x01\x00"
              "Foobar.mp3\0urn:sha1:PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB\0"
              "KORV\x02\x04\x05"s +
                  kCountingBytes);
}

TEST(GnutellaMessageTest, DecodersReadWhatPeersSendAndRejectShortPayloads) {
    // A URN given in lower case comes back in upper case, and the 0x1C byte separates the URN from
    // the XML that follows it.
    std::optional<Query> query =
        Query::Decode("\x00\x00\0urn:sha1:plsthipqgsszts5fjupakuzwugyqypfb\x1c<audios/>\0"s);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->text, "");
    EXPECT_EQ(query->sha1, "PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB");
    EXPECT_EQ(query->xml, "<audios/>");
    // Plain words without urn: leave wantsUrns false.
    std::optional<Query> words = Query::Decode("\x00\x00hello world\0"s);
    ASSERT_TRUE(words);
    EXPECT_EQ(words->text, "hello world");
    EXPECT_FALSE(words->wantsUrns);

    // A round trip with two records, one without a hash, and the firewalled flag set; busy is
    // never set and must read back false.
    QueryHit hit;
    hit.address = inet_addr("10.1.2.3");
    hit.port = 1234;
    hit.firewalled = true;
    hit.records = {{1, 10, "a.txt", "", ""},
                   {2, 20, "b.txt", "PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB", ""}};
    hit.servent = Counting();
    std::optional<QueryHit> back = QueryHit::Decode(hit.Encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->address, hit.address);
    EXPECT_EQ(back->port, 1234);
    EXPECT_TRUE(back->firewalled);
    EXPECT_FALSE(back->busy);
    ASSERT_EQ(back->records.size(), 2u);
    EXPECT_EQ(back->records[1].name, "b.txt");
    EXPECT_EQ(back->records[1].sha1, hit.records[1].sha1);
    EXPECT_EQ(back->records[0].sha1, "");
    EXPECT_EQ(back->servent, hit.servent);

    // Every truncation of a valid hit is refused or read without going past its end.
    std::string bytes = hit.Encode();
    // There is no expectation inside: this loop passes as long as Decode returns for every prefix.
    for (size_t length = 0; length < bytes.size(); ++length)
        QueryHit::Decode(bytes.substr(0, length));
    // 20 bytes cannot hold the 11-byte head of the hit plus the 16-byte servent GUID.
    EXPECT_FALSE(QueryHit::Decode(bytes.substr(0, 20)));
    EXPECT_FALSE(Pong::Decode("\x01\x02"s));
    // 25 bytes is one short of a push payload's 16 + 4 + 4 + 2 = 26 bytes.
    EXPECT_FALSE(Push::Decode(std::string(25, 'x')));
    // The search text must end in NUL.
    EXPECT_FALSE(Query::Decode("\x00\x00no terminator"s));
    // Hex text round-trips to the same GUID; a four-digit string is too short to be one.
    EXPECT_EQ(GuidFromHex(GuidHex(Counting())), Counting());
    EXPECT_FALSE(GuidFromHex("0011"));
}

namespace {

// Compresses with zlib's one-shot compress into a buffer sized by compressBound, then trims it to
// the length that compress reports back.
std::string Deflated(std::string_view text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
    out.resize(size);
    return out;
}

// Accepts a block only if Decode consumed all of it. Bytes left over count as failure, which
// Decode alone would not report.
std::optional<std::vector<GgepExtension>> DecodeWhole(std::string_view block) {
    size_t used = 0;
    auto extensions = Ggep::Decode(block, used);
    if (extensions && used != block.size()) return std::nullopt;
    return extensions;
}

}  // namespace

TEST(GgepTest, BlocksMatchHandBuiltBytesAndReadBack) {
    // Flags 0x81 mark the last extension with a one-byte id, and length byte 0x49 is 0x40 (final
    // length byte) plus 9, the size of <audios/>. For H, 0x81 0x64 is 1 * 64 + 36 = 100. The COBS
    // data 02 61 02 62 decodes to a, NUL, b.
    struct Case {
        std::vector<GgepExtension> extensions;
        std::string bytes;
    } cases[] = {
        {{{"<", "<audios/>"}}, "\xc3\x81<\x49<audios/>"s},
        // Data with NUL bytes is COBS-encoded: no NUL reaches the wire.
        {{{"AB", "a\0b"s}},
         "\xc3\xc2"
         "AB\x44\x02\x61\x02\x62"s},
        {{{"DU", ""}, {"H", std::string(100, 'h')}},
         "\xc3\x02"
         "DU\x40\x81H\x81\x64"s +
             std::string(100, 'h')},
    };
    // Each case is encoded, compared byte for byte, then decoded back to the same ids and data in
    // the same order.
    for (const Case& c : cases) {
        std::string encoded = Ggep::Encode(c.extensions);
        EXPECT_EQ(encoded, c.bytes);
        auto back = DecodeWhole(encoded);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->size(), c.extensions.size());
        for (size_t i = 0; i < back->size(); ++i) {
            EXPECT_EQ((*back)[i].id, c.extensions[i].id);
            EXPECT_EQ((*back)[i].data, c.extensions[i].data);
        }
    }
    // Long runs without NUL and NUL-only data survive COBS.
    for (std::string data : {std::string(300, 'x') + '\0' + "y"s, std::string(3, '\0'),
                             std::string(254, 'z'), std::string(5000, '\0')}) {
        // The data sits around COBS block edges: a NUL after 300 bytes, only NULs, exactly 254
        // bytes without a NUL, and 5000 NULs.
        std::string encoded = Ggep::Encode({{"X", data}});
        // No NUL may appear in an encoded block, because NUL ends the fields of the payloads that
        // carry these blocks.
        EXPECT_EQ(encoded.find('\0'), std::string::npos);
        auto back = DecodeWhole(encoded);
        ASSERT_TRUE(back);
        EXPECT_EQ((*back)[0].data, data);
    }
    // No extensions give no block at all, not even the 0xC3 magic byte.
    EXPECT_EQ(Ggep::Encode({}), "");
}

TEST(GgepTest, DeflatedDataIsInflatedWithinItsLimitAndBrokenBlocksAreRefused) {
    // Flags 0xA1 mark deflated data for id <. The packed data is under 64 bytes, so a single 0x40
    // length byte holds its size.
    std::string packed = Deflated("<audios><audio title=\"x\"/></audios>");
    ASSERT_LT(packed.size(), 64u);
    auto back = DecodeWhole("\xc3\xa1<"s + static_cast<char>(0x40 | packed.size()) + packed);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0].data, "<audios><audio title=\"x\"/></audios>");

    // This inflates to kMaxData + 1 bytes, one over the limit, so decoding must refuse it even
    // though the compressed block is small.
    std::string bomb = Deflated(std::string(Ggep::kMaxData + 1, 'a'));
    ASSERT_LT(bomb.size(), 4096u);
    // Two length bytes: the high bits with 0x80 for more to come, then the low six bits with 0x40
    // for the last byte. For example, 1000 bytes gives 0x80|15 then 0x40|40.
    std::string length{static_cast<char>(0x80 | (bomb.size() >> 6)),
                       static_cast<char>(0x40 | (bomb.size() & 0x3F))};
    EXPECT_FALSE(DecodeWhole("\xc3\xa1<"s + length + bomb));

    const std::string broken[] = {
        "",
        "\xc3"s,
        "\xc4\x81<\x40"s,  // wrong magic
        "\xc3\x80\x40"s,   // no id
        "\xc3\x91<\x40"s,  // reserved bit
        "\xc3\x81<\x45"
        "abc"s,  // data shorter than its length
        "\xc3\x81<\x05"
        "abcde"s,                      // length byte without "last" or "more"
        "\xc3\x81<\x81\x81\x81\x41"s,  // more than three length bytes
        "\xc3\x01<\x40"s,              // not marked last and nothing follows
        "\xc3\xc1<\x43\x05xy"s,        // COBS run past the end
        "\xc3\xa1<\x43xyz"s,           // not deflate data
    };
    // Decode is called directly, so each failure is the decoder's own refusal and not
    // DecodeWhole's leftover check.
    for (const std::string& block : broken) {
        size_t used = 0;
        EXPECT_FALSE(Ggep::Decode(block, used)) << testing::PrintToString(block);
    }
}

TEST(GnutellaMessageTest, HitRecordsCarryTheirXmlInAGgepBlock) {
    const std::string xml = "<audios><audio title=\"Song\"/></audios>";
    QueryHit hit;
    hit.port = 6346;
    hit.address = inet_addr("127.0.0.1");
    hit.speed = 1000;
    hit.records.push_back({5, 10, "Song.mp3", "PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB", xml});
    hit.records.push_back({6, 20, "Plain.txt", "", xml});
    hit.records.push_back({7, 30, "None.txt", "", ""});
    hit.servent = Counting();
    std::string bytes = hit.Encode();
    // Flags 0x81 and a single length byte 0x40 | size, since the 38-byte XML fits below 64.
    std::string ggep = "\xc3\x81<"s + static_cast<char>(0x40 | xml.size()) + xml;
    // With a URN, the GGEP block follows a 0x1C separator. Without one, it comes right after the
    // name's NUL, and a record with neither leaves an empty field.
    EXPECT_NE(bytes.find("Song.mp3\0urn:sha1:PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB\x1c"s + ggep + '\0'),
              std::string::npos);
    EXPECT_NE(bytes.find("Plain.txt\0"s + ggep + '\0'), std::string::npos);
    EXPECT_NE(bytes.find("None.txt\0\0"s), std::string::npos);

    // Each record gets back its own XML, and only the first keeps a hash.
    std::optional<QueryHit> back = QueryHit::Decode(bytes);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->records.size(), 3u);
    EXPECT_EQ(back->records[0].xml, xml);
    EXPECT_EQ(back->records[0].sha1, "PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB");
    EXPECT_EQ(back->records[1].xml, xml);
    EXPECT_EQ(back->records[1].sha1, "");
    EXPECT_EQ(back->records[2].xml, "");
    EXPECT_EQ(back->servent, hit.servent);

    // Damage anywhere is refused or read without leaving the payload.
    for (size_t length = 0; length < bytes.size(); ++length)
        QueryHit::Decode(bytes.substr(0, length));
    // Every byte is overwritten in turn with NUL, the separator, the GGEP magic, 0xFF and a plain
    // letter. As in the truncation loop, only a return from each call is required.
    for (size_t at = 0; at < bytes.size(); ++at)
        for (char value : {'\0', '\x1c', '\xc3', '\xff', '\x41'}) {
            std::string damaged = bytes;
            damaged[at] = value;
            QueryHit::Decode(damaged);
        }
}

TEST(GnutellaMessageTest, HitsFromPeersGiveHashesAndTheTrailerDocumentToTheirRecords) {
    // Two records: one with a GGEP "H" hash, one with an unknown GGEP extension beside its URN.
    std::string digest(20, '\0');
    // The digest bytes run from 01 to 14 hex, so the expected Base32 text is computed from them
    // rather than written out.
    for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<char>(i + 1);
    // Record one carries only a GGEP H extension (a 0x01 byte, then the 20-byte digest). Record
    // two has a URN, then 0x1C and an unknown ZZ extension whose own data holds 0x1C bytes that
    // must not split the field.
    std::string records = "\x01\x00\x00\x00\x0a\x00\x00\x00one.mp3\0"s +
                          Ggep::Encode({{"H", "\x01"s + digest}}) + '\0' +
                          "\x02\x00\x00\x00\x14\x00\x00\x00two.mp3\0"s +
                          "urn:sha1:PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB\x1c"s +
                          Ggep::Encode({{"ZZ", "\x1c\x1c"}}) + '\0';
    std::string head = "\x02\xca\x18\x0a\x00\x00\x01\x10\x00\x00\x00"s;
    // Wraps one document into a payload: vendor LIME, the trailer bytes, the document size as two
    // little-endian bytes, the text private, the document, and finally the servent GUID.
    auto payload = [&](const std::string& document) {
        std::string trailer = "LIME\x04\x1c\x19"s;
        trailer += static_cast<char>(document.size() & 0xFF);
        trailer += static_cast<char>(document.size() >> 8);
        return head + records + trailer + "private" + document + kCountingBytes;
    };
    // The index attributes pick records by their position in the hit, not by the file indexes 1
    // and 2. Index 9 has no record and is dropped, and the attribute itself is removed from each
    // record's XML.
    const std::string collection =
        "<audios><audio title=\"second\" index=\"1\"/><audio title=\"first\" index=\"0\"/>"
        "<audio title=\"nobody\" index=\"9\"/></audios>";
    // The same collection arrives as {plaintext} text with a trailing NUL, bare, and as {deflate}
    // zlib data; each form must split the same way.
    for (const std::string& document :
         {"{plaintext}" + collection + '\0', collection, "{deflate}" + Deflated(collection)}) {
        std::optional<QueryHit> hit = QueryHit::Decode(payload(document));
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->vendor, "LIME");
        ASSERT_EQ(hit->records.size(), 2u);
        // The H digest is turned into the same Base32 form that a urn:sha1 carries.
        EXPECT_EQ(hit->records[0].sha1,
                  EncodeBase32(std::span(reinterpret_cast<const uint8_t*>(digest.data()), 20)));
        EXPECT_EQ(hit->records[1].sha1, "PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB");
        EXPECT_EQ(hit->records[0].xml, "<audios><audio title=\"first\"/></audios>");
        EXPECT_EQ(hit->records[1].xml, "<audios><audio title=\"second\"/></audios>");
        EXPECT_EQ(hit->servent, Counting());
    }
    // A document size reaching past the private area, or XML that does not parse, gives nothing.
    std::string tooLong = payload(collection);
    // Trailer byte 7 is the low byte of the document size. The 115-byte collection's size becomes
    // 255, more than all the bytes that follow it.
    tooLong[head.size() + records.size() + 7] = '\xff';
    // Both cases still decode the hit and its records; only the XML is given up.
    for (const std::string& bytes : {tooLong, payload("<audios><audio title='x'>")}) {
        std::optional<QueryHit> hit = QueryHit::Decode(bytes);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->records[0].xml, "");
        EXPECT_EQ(hit->records[1].xml, "");
    }
}

TEST(GnutellaMessageTest, QueriesCarryXmlBesideTheirUrnAndSkipGgepBlocks) {
    Query query;
    query.text = "band";
    // Adding kWantsXml turns the first flag byte from 0x80 to 0xA0.
    query.speedFlags = Query::kFlags | Query::kWantsXml;
    query.xml = "<audios><audio artist=\"band\"/></audios>";
    EXPECT_EQ(query.Encode(),
              "\xa0\x00"
              "band\0urn:\x1c<audios><audio artist=\"band\"/></audios>\0"s);
    std::optional<Query> back = Query::Decode(query.Encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->xml, query.xml);
    EXPECT_TRUE(back->speedFlags & Query::kWantsXml);

    // A GGEP block whose data holds the separator and a "<" does not yield XML or a URN.
    std::optional<Query> ggep = Query::Decode(
        "\x80\x00x\0"s +
        Ggep::Encode({{"Z", "\x1c<no>\x1curn:sha1:PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB"}}) +
        "\x1c<audios/>\0"s);
    // The GGEP block between the text and the 0x1C is skipped as a whole. The separator, < and URN
    // inside its data are ignored, and only the XML after the block counts.
    ASSERT_TRUE(ggep);
    EXPECT_EQ(ggep->xml, "<audios/>");
    EXPECT_EQ(ggep->sha1, "");
}
