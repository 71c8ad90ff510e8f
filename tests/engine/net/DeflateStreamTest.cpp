#include "engine/net/DeflateStream.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/net/InflateStream.h"

using namespace engine;

namespace {

// Everything the inflater yields for the bytes, read in pieces of `piece`.
std::string InflateAll(InflateStream& in, const std::string& bytes, size_t piece = 1000) {
    in.Feed(bytes);
    std::string out;
    for (;;) {
        size_t before = out.size();
        EXPECT_EQ(in.Read(out, piece), InflateStream::Status::Ok);
        EXPECT_LE(out.size() - before, piece);
        if (out.size() == before) return out;
    }
}

}  // namespace

TEST(DeflateStreamTest, EachFlushedBatchInflatesCompletelyOnTheOtherSide) {
    DeflateStream out;
    InflateStream in;
    std::string sent, received;
    for (int batch = 0; batch < 5; ++batch) {
        std::string wire;
        for (int message = 0; message <= batch; ++message) {
            std::string text = "batch " + std::to_string(batch) + " message " +
                               std::to_string(message) + std::string(200, 'x');
            sent += text;
            wire += out.Write(text);
        }
        EXPECT_TRUE(out.Pending());
        wire += out.Flush();
        EXPECT_FALSE(out.Pending());
        EXPECT_EQ(out.Flush(), "");  // nothing new: nothing to send
        // Everything sent so far is readable without waiting for more.
        received += InflateAll(in, wire);
        EXPECT_EQ(received, sent) << "after batch " << batch;
        EXPECT_LT(wire.size(), (batch + 1) * 230u);  // it did compress
    }
}

TEST(DeflateStreamTest, ABombIsReadInBoundedPiecesAndBrokenStreamsFail) {
    DeflateStream out;
    std::string wire = out.Write(std::string(64 * 1024 * 1024, '\0'));
    wire += out.Flush();
    ASSERT_LT(wire.size(), 200 * 1024u);
    InflateStream in;
    in.Feed(wire);
    std::string piece;
    ASSERT_EQ(in.Read(piece, 16 * 1024), InflateStream::Status::Ok);
    EXPECT_EQ(piece.size(), 16 * 1024u);  // the rest stays compressed until asked for
    EXPECT_GT(in.Buffered(), 0u);

    InflateStream corrupt;
    corrupt.Feed("this is not a zlib stream");
    std::string ignored;
    EXPECT_EQ(corrupt.Read(ignored, 1000), InflateStream::Status::Error);
    EXPECT_EQ(corrupt.Read(ignored, 1000), InflateStream::Status::Error);  // and stays failed

    // A stream that ended may not be followed by more bytes.
    std::string ended("x\x9c\x03\x00\x00\x00\x00\x01", 8);  // zlib of nothing, finished
    InflateStream after;
    after.Feed(ended);
    EXPECT_EQ(after.Read(ignored, 1000), InflateStream::Status::Ok);
    after.Feed("more");
    EXPECT_EQ(after.Read(ignored, 1000), InflateStream::Status::Error);
}
