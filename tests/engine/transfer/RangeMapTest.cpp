/*
 * Tests RangeMap, a set of half-open byte spans, each tagged with the sender that supplied it. An
 * empty sender is a valid tag of its own. Adding over held bytes hands them to the newer sender,
 * and adjacent spans from one sender join. Queries report coverage from byte 0, per-sender totals,
 * how far held bytes run on from a point, and the first span still to fetch given a file size,
 * spans already being fetched and a chunk limit.
 */
#include "engine/transfer/RangeMap.h"

#include <gtest/gtest.h>

using namespace engine;
using Piece = RangeMap::Piece;
using Span = RangeMap::Span;

TEST(RangeMapTest, PiecesKeepTheirSenderWhenAddedOverlappingAndRemoved) {
    RangeMap map;
    map.Add(0, 100, "a");
    map.Add(100, 200, "a");  // joins its neighbour
    map.Add(150, 300, "b");  // replaces the end of a's piece
    // A piece with an empty sender splits a's span in two rather than being absorbed into it.
    map.Add(50, 60, "");
    EXPECT_EQ(map.Pieces(),
              (std::vector<Piece>{{0, 50, "a"}, {50, 60, ""}, {60, 150, "a"}, {150, 300, "b"}}));
    // Total sums the piece lengths: 50 + 10 + 90 + 150 = 300.
    EXPECT_EQ(map.Total(), 300u);
    // Covers(n) asks whether [0, n) is held. An empty map covers nothing, not even 0, as the last
    // check shows.
    EXPECT_TRUE(map.Covers(300));
    EXPECT_FALSE(map.Covers(301));
    EXPECT_EQ(map.BytesBySource(),
              (std::map<std::string, uint64_t>{{"", 10}, {"a", 140}, {"b", 150}}));

    // RemoveSource returns the spans it freed, which are the bytes that would have to be fetched
    // again.
    EXPECT_EQ(map.RemoveSource("a"), (std::vector<Span>{{0, 50}, {60, 150}}));
    EXPECT_EQ(map.Pieces(), (std::vector<Piece>{{50, 60, ""}, {150, 300, "b"}}));
    EXPECT_FALSE(map.Covers(300));
    // Removing [200, 250) from inside b's piece leaves b two spans.
    map.Remove(200, 250);
    EXPECT_EQ(map.Of("b"), (std::vector<Span>{{150, 200}, {250, 300}}));
    EXPECT_FALSE(RangeMap().Covers(0));
}

TEST(RangeMapTest, HeldBytesRunOnAcrossSendersUntilAHole) {
    RangeMap map;
    map.Add(0, 100, "a");
    map.Add(100, 150, "b");
    map.Add(150, 200, "");
    map.Add(300, 400, "a");
    struct Case {
        uint64_t at;
        uint64_t end;
    } cases[] = {{0, 200}, {120, 200}, {150, 200}, {200, 200}, {250, 250}, {300, 400}, {400, 400}};
    // HeldFrom returns the end of the unbroken held run that starts at at, whatever its senders.
    // At a hole it returns at itself: 250 gives 250, while 300 runs on to 400.
    for (const Case& c : cases) EXPECT_EQ(map.HeldFrom(c.at), c.end) << c.at;
    EXPECT_EQ(RangeMap().HeldFrom(0), 0u);
}

TEST(RangeMapTest, GapsSkipHeldAndBusySpansAndAreCutToAChunk) {
    RangeMap map;
    map.Add(0, 10, "a");
    map.Add(40, 50, "b");
    struct Case {
        uint64_t size;
        std::vector<Span> busy;
        uint64_t most;
        std::optional<Span> gap;
    } cases[] = {
        {100, {}, 100, Span{10, 40}},
        {100, {}, 5, Span{10, 15}},
        {100, {{10, 40}}, 100, Span{50, 100}},
        {100, {{10, 20}, {25, 40}}, 100, Span{20, 25}},
        {100, {{5, 45}, {50, 100}}, 100, std::nullopt},
        {45, {{10, 40}}, 100, std::nullopt},  // the held piece runs past the end
        {0, {}, 8, Span{10, 18}},             // unknown size: after what is held
        {0, {{10, 40}}, 8, Span{50, 58}},
    };
    // FirstGap skips held and busy spans and cuts the gap to most bytes and to size. With size 45,
    // the held piece [40, 50) runs past the end and leaves no gap. With size 0, the gap starts
    // after the held and busy prefix and is cut only by most.
    for (const Case& c : cases)
        EXPECT_EQ(map.FirstGap(c.size, c.busy, c.most), c.gap)
            << c.size << " busy " << c.busy.size() << " most " << c.most;
}
