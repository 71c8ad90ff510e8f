#include "engine/net/GnutellaMessage.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

using namespace engine;
using namespace std::string_literals;

namespace {

Guid16 Counting() {
    Guid16 guid;
    for (size_t i = 0; i < guid.size(); ++i) guid[i] = static_cast<uint8_t>(i);
    return guid;
}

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
    ASSERT_EQ(bytes.size(), 23u + 300u);
    EXPECT_EQ(bytes.substr(0, 23), kCountingBytes + "\x80\x03\x01\x2c\x01\x00\x00"s);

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
    for (size_t chunk : {1u, 5u, 23u, 24u, 1000u}) {
        MessageReframer reframer;
        std::vector<GnutellaMessage> got;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            reframer.Feed(std::string_view(stream).substr(at, chunk));
            GnutellaMessage m;
            while (reframer.Next(m) == MessageReframer::Status::Ready) got.push_back(m);
        }
        ASSERT_EQ(got.size(), 2u) << chunk;
        EXPECT_EQ(got[0].guid, a.guid);
        EXPECT_EQ(got[1].payload, b.payload);
        EXPECT_EQ(got[1].type, GnutellaMessage::kPong);
        EXPECT_EQ(reframer.Buffered(), 0u);
    }
    // A header announcing more than 64 KiB ends the stream for good.
    MessageReframer reframer;
    reframer.Feed(kCountingBytes + "\x00\x01\x00\x01\x00\x01\x00"s);
    GnutellaMessage m;
    EXPECT_EQ(reframer.Next(m), MessageReframer::Status::Error);
    reframer.Feed(a.Encode());
    EXPECT_EQ(reframer.Next(m), MessageReframer::Status::Error);
}

TEST(GnutellaMessageTest, PayloadsMatchHandBuiltBytes) {
    Pong pong{6346, inet_addr("192.0.2.133"), 1, 2};
    EXPECT_EQ(pong.Encode(), "\xca\x18\xc0\x00\x02\x85\x01\x00\x00\x00\x02\x00\x00\x00"s);

    Query text;
    text.text = "Gnutella Protocol";
    EXPECT_EQ(text.Encode(), "\x80\x00Gnutella Protocol\0urn:\0"s);
    Query hash;
    hash.text = "";
    hash.sha1 = "PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB";
    hash.speedFlags = Query::kFlags | Query::kFirewalled;
    EXPECT_EQ(hash.Encode(), "\xc0\x00\0urn:sha1:PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB\0"s);

    Push push{Counting(), 7, inet_addr("10.0.0.1"), 6347};
    EXPECT_EQ(push.Encode(), kCountingBytes + "\x07\x00\x00\x00\x0a\x00\x00\x01\xcb\x18"s);

    Bye bye{503, "Full"};
    EXPECT_EQ(bye.Encode(),
              "\xf7\x01"
              "Full\0"s);

    QueryHit hit;
    hit.port = 6346;
    hit.address = inet_addr("127.0.0.1");
    hit.speed = 1000;
    hit.records.push_back({2468, 78835, "Foobar.mp3", "PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB"});
    hit.busy = true;
    hit.servent = Counting();
    EXPECT_EQ(hit.Encode(),
              "\x01\xca\x18\x7f\x00\x00\x01\xe8\x03\x00\x00"
              "\xa4\x09\x00\x00\xf3\x33\x01\x00"
              "Foobar.mp3\0urn:sha1:PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB\0"
              "KORV\x02\x04\x05"s +
                  kCountingBytes);
}

TEST(GnutellaMessageTest, DecodersReadWhatPeersSendAndRejectShortPayloads) {
    std::optional<Query> query =
        Query::Decode("\x00\x00\0urn:sha1:plsthipqgsszts5fjupakuzwugyqypfb\x1c<audios/>\0"s);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->text, "");
    EXPECT_EQ(query->sha1, "PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB");
    EXPECT_EQ(query->xml, "<audios/>");
    std::optional<Query> words = Query::Decode("\x00\x00hello world\0"s);
    ASSERT_TRUE(words);
    EXPECT_EQ(words->text, "hello world");
    EXPECT_FALSE(words->wantsUrns);

    QueryHit hit;
    hit.address = inet_addr("10.1.2.3");
    hit.port = 1234;
    hit.firewalled = true;
    hit.records = {{1, 10, "a.txt", ""}, {2, 20, "b.txt", "PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB"}};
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
    for (size_t length = 0; length < bytes.size(); ++length)
        QueryHit::Decode(bytes.substr(0, length));
    EXPECT_FALSE(QueryHit::Decode(bytes.substr(0, 20)));
    EXPECT_FALSE(Pong::Decode("\x01\x02"s));
    EXPECT_FALSE(Push::Decode(std::string(25, 'x')));
    EXPECT_FALSE(Query::Decode("\x00\x00no terminator"s));
    EXPECT_EQ(GuidFromHex(GuidHex(Counting())), Counting());
    EXPECT_FALSE(GuidFromHex("0011"));
}
