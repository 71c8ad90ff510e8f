/*
 * Tests how HeaderBlock splits handshake text into a start line and case-insensitive headers, how
 * it serialises them back to CRLF text, and the status Parse returns for incomplete, oversized and
 * malformed input under a byte limit.
 */
#include "engine/net/HeaderBlock.h"

#include <gtest/gtest.h>

using namespace engine;

TEST(HeaderBlockTest, ParsesAHandshakeBlockWithAnyCaseNamesAndLeavesTheRest) {
    std::string input =
        "GNUTELLA CONNECT/0.6\r\nUser-Agent: Peer/2.0\r\nx-ultrapeer:  True \r\nListen-IP: "
        "1.2.3.4:6346\r\n\r\nBINARY";
    HeaderBlock block;
    size_t used = 0;
    // used points just past the blank line, so the bytes after the headers stay for the caller.
    ASSERT_EQ(HeaderBlock::Parse(input, 16384, block, used), HeaderBlock::Status::Done);
    EXPECT_EQ(input.substr(used), "BINARY");
    EXPECT_EQ(block.startLine, "GNUTELLA CONNECT/0.6");
    // Names match in any case, and the value is trimmed of surrounding spaces.
    EXPECT_EQ(block.Get("X-Ultrapeer"), "True");
    EXPECT_TRUE(HeaderTrue(block.Get("X-ULTRAPEER")));
    EXPECT_EQ(block.Get("user-agent"), "Peer/2.0");
    EXPECT_FALSE(block.Get("X-Try"));

    HeaderBlock ours;
    ours.startLine = "GNUTELLA/0.6 503 Busy";
    ours.Add("X-Try-Ultrapeers", "1.2.3.4:6346");
    EXPECT_EQ(ours.Serialize(), "GNUTELLA/0.6 503 Busy\r\nX-Try-Ultrapeers: 1.2.3.4:6346\r\n\r\n");
    EXPECT_EQ(ours.StatusCode(), 503);
}

TEST(HeaderBlockTest, IncompleteOversizedAndMalformedBlocks) {
    struct Case {
        std::string input;
        size_t limit;
        HeaderBlock::Status status;
    } cases[] = {
        {"GNUTELLA/0.6 200 OK\r\nUser-Agent: x", 100, HeaderBlock::Status::NeedMore},
        {"GET / HTTP/1.1\nHost: a\n\n", 100, HeaderBlock::Status::Done},  // bare line feeds
        {std::string(200, 'a'), 100, HeaderBlock::Status::Error},         // no line end in sight
        {"GET / HTTP/1.1\r\n" + std::string(120, 'b') + ": c\r\n\r\n", 100,
         HeaderBlock::Status::Error},
        {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", 100, HeaderBlock::Status::Error},
        {"\r\n\r\n", 100, HeaderBlock::Status::Error},
        {"GET / HTTP/1.1\r\nA: \x01\r\n\r\n", 100, HeaderBlock::Status::Error},
    };
    // Limit 100 fails both 200 bytes with no line end and a single header line of about 125 bytes.
    // An empty start line and a control byte in a value also fail.
    for (const Case& c : cases) {
        HeaderBlock block;
        size_t used = 0;
        EXPECT_EQ(HeaderBlock::Parse(c.input, c.limit, block, used), c.status) << c.input;
    }
}
