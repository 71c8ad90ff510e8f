/*
 * Tests QueryRouteTable: its keyword hash against known slot values, and building RESET and PATCH
 * messages from one table and rebuilding it on the receiving side. It covers fragmented and
 * compressed patches, and checks that any broken message leaves the table unknown until a new
 * RESET arrives. Helpers build zlib data and PATCH messages by hand, so the receiver is tested
 * apart from the sender.
 */
#include "engine/net/QueryRouteTable.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

using namespace engine;
using namespace std::string_literals;

namespace {

// Feeds every payload; returns the last outcome.
QueryRouteTable::Update ReceiveAll(QueryRouteTable& table, const std::vector<std::string>& in) {
    // Starts at Bad, so an empty list reports Bad.
    QueryRouteTable::Update last = QueryRouteTable::Update::Bad;
    for (const std::string& payload : in) last = table.Receive(payload);
    return last;
}

// zlib one-shot compression into a compressBound-sized buffer, trimmed to the length compress
// reports.
std::string Zlib(const std::string& bytes) {
    std::string out(compressBound(bytes.size()), '\0');
    uLongf length = out.size();
    compress(reinterpret_cast<Bytef*>(out.data()), &length,
             reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    out.resize(length);
    return out;
}

// RESET of 64 slots with infinity 7.
const std::string kReset64 = "\x00\x40\x00\x00\x00\x07"s;

// A PATCH message: variant byte 1, sequence number, sequence size, compressor (0 plain, 1 zlib in
// these tests) and bits per entry, then the data.
std::string Patch(uint8_t sequence, uint8_t size, uint8_t compressor, uint8_t bits,
                  const std::string& data) {
    std::string out = "\x01"s;
    out += static_cast<char>(sequence);
    out += static_cast<char>(size);
    out += static_cast<char>(compressor);
    out += static_cast<char>(bits);
    return out + data;
}

}  // namespace

TEST(QueryRouteTableTest, KeywordHashMatchesThePublishedValues) {
    struct Case {
        const char* word;
        int bits;
        uint32_t slot;
    };
    // The hash ignores case, as the three spellings of 3nja9 show, and the empty word maps to slot
    // 0 at both 13 and 16 bits.
    const Case cases[] = {
        {"", 13, 0},
        {"eb", 13, 6791},
        {"ebc", 13, 7082},
        {"ebck", 13, 6698},
        {"ebckl", 13, 3179},
        {"ebcklm", 13, 3235},
        {"ebcklme", 13, 6438},
        {"ebcklmen", 13, 1062},
        {"ebcklmenq", 13, 3527},
        {"", 16, 0},
        {"n", 16, 65003},
        {"nd", 16, 54193},
        {"ndf", 16, 4953},
        {"ndfl", 16, 58201},
        {"ndfla", 16, 34830},
        {"ndflal", 16, 36910},
        {"ndflale", 16, 34586},
        {"ndflalem", 16, 37658},
        {"ndflaleme", 16, 45559},
        {"ol2j34lj", 10, 318},
        {"asdfas23", 10, 503},
        {"9um3o34fd", 10, 758},
        {"a234d", 10, 281},
        {"a3f", 10, 767},
        {"3nja9", 10, 581},
        {"3NJA9", 10, 581},
        {"3nJa9", 10, 581},
        {"2459345938032343", 10, 146},
        {"7777a88a8a8a8", 10, 342},
        {"asdfjklkj3k", 10, 861},
        {"adfk32l", 10, 1011},
        {"zzzzzzzzzzz", 10, 944},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QueryRouteTable::Hash(c.word, c.bits), c.slot) << c.word << " / " << c.bits;
}

TEST(QueryRouteTableTest, ATableSentAsResetAndPatchIsRebuiltByTheReceiverAndLaterPatchesChangeIt) {
    QueryRouteTable leaf;
    for (const char* word : {"alpha", "txt", "urn:sha1:PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB"})
        leaf.Add(word);
    // With no previous table to compare against, the update is a RESET followed by a full patch.
    std::vector<std::string> first = leaf.UpdateFrom(nullptr);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], "\x00\x00\x00\x01\x00\x07"s);           // RESET, 65536 slots, infinity 7
    EXPECT_EQ(first[1].substr(0, 5), "\x01\x01\x01\x01\x04"s);  // whole zlib 4-bit patch

    QueryRouteTable up;
    EXPECT_FALSE(up.Known());
    // Known turns true once the RESET and the patch have been received.
    EXPECT_EQ(ReceiveAll(up, first), QueryRouteTable::Update::Complete);
    EXPECT_TRUE(up.Known());
    EXPECT_TRUE(up.MayContainAll({"alpha", "txt"}));
    // URN words match regardless of the case of the Base32 text.
    EXPECT_TRUE(up.MayContain("urn:sha1:plsthipqgsszts5fjupakuzwugyqypfb"));
    EXPECT_FALSE(up.MayContain("beta"));
    EXPECT_FALSE(up.MayContainAll({"alpha", "beta"}));
    // An empty word list is not a match.
    EXPECT_FALSE(up.MayContainAll({}));

    // The same size again: a patch alone, taking words out as well as adding them.
    QueryRouteTable changed;
    changed.Add("beta");
    changed.Add("txt");
    // Against leaf's table of the same size, only a patch is sent, with deltas that remove alpha
    // and add beta.
    std::vector<std::string> second = changed.UpdateFrom(&leaf);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0][0], '\x01');
    EXPECT_EQ(ReceiveAll(up, second), QueryRouteTable::Update::Complete);
    EXPECT_TRUE(up.MayContainAll({"beta", "txt"}));
    EXPECT_FALSE(up.MayContain("alpha"));
    EXPECT_EQ(changed.UpdateFrom(&changed).size(), 1u);  // no RESET for a table of the same size
}

TEST(QueryRouteTableTest, ALargeTableTravelsInFragmentsJoinedInOrder) {
    // kMaxBits with 40000 distinct words gives a patch too large for one message, so it is split
    // into fragments of at most kPatchFragment data bytes.
    QueryRouteTable leaf(QueryRouteTable::kMaxBits);
    std::vector<std::string> words;
    for (int i = 0; i < 40000; ++i) words.push_back("word" + std::to_string(i * 7919));
    for (const std::string& word : words) leaf.Add(word);
    std::vector<std::string> messages = leaf.UpdateFrom(nullptr);
    // A RESET plus at least three fragments.
    ASSERT_GT(messages.size(), 3u);
    size_t fragments = messages.size() - 1;
    for (size_t i = 1; i < messages.size(); ++i) {
        // Byte 1 is the fragment's sequence number, counting from 1, and byte 2 is the total
        // number of fragments.
        EXPECT_EQ(static_cast<uint8_t>(messages[i][1]), i);
        EXPECT_EQ(static_cast<uint8_t>(messages[i][2]), fragments);
        EXPECT_LE(messages[i].size(), 5 + QueryRouteTable::kPatchFragment);
    }
    QueryRouteTable up;
    // The RESET completes at once, and the fragments stay Pending until the last one.
    EXPECT_EQ(up.Receive(messages[0]), QueryRouteTable::Update::Complete);
    for (size_t i = 1; i + 1 < messages.size(); ++i)
        EXPECT_EQ(up.Receive(messages[i]), QueryRouteTable::Update::Pending);
    EXPECT_EQ(up.Receive(messages.back()), QueryRouteTable::Update::Complete);
    EXPECT_TRUE(up.MayContainAll(words));
    // The rebuilt table equals the sender's.
    EXPECT_EQ(up, leaf);
}

TEST(QueryRouteTableTest, HandBuiltPatchesOfFourAndEightBitsPlainAndCompressed) {
    // Slots 0 and 3 present: deltas -6 (4 bits: 0xA, high nibble first) or -6 (8 bits: 0xFA).
    std::string four(32, '\0');
    four[0] = '\xA0';  // slot 0 = -6, slot 1 = 0
    four[1] = '\x0A';  // slot 2 = 0, slot 3 = -6
    // A slot that starts at infinity 7 and gets -6 drops to 1 and counts as present. A delta of 0
    // leaves a slot at 7, which is absent.
    std::string eight(64, '\0');
    eight[0] = '\xFA';
    eight[3] = '\xFA';
    struct Case {
        const char* name;
        std::string patch;
    };
    const Case cases[] = {
        {"4-bit plain", Patch(1, 1, 0, 4, four)},
        {"4-bit zlib", Patch(1, 1, 1, 4, Zlib(four))},
        {"8-bit plain", Patch(1, 1, 0, 8, eight)},
        {"8-bit zlib", Patch(1, 1, 1, 8, Zlib(eight))},
    };
    // Words that fall into slots 0 to 3 of a 64-slot table.
    std::string inSlot[4];
    // Finds by trial, over w0 to w4999, one word for each of slots 0 to 3 of a 6-bit table, so the
    // test relies on no particular words.
    for (int i = 0; i < 5000; ++i) {
        std::string word = "w" + std::to_string(i);
        uint32_t slot = QueryRouteTable::Hash(word, 6);
        if (slot < 4 && inSlot[slot].empty()) inSlot[slot] = word;
    }
    // Fails if any slot found no word.
    for (const std::string& word : inSlot) ASSERT_FALSE(word.empty());
    for (const Case& c : cases) {
        QueryRouteTable up;
        ASSERT_EQ(up.Receive(kReset64), QueryRouteTable::Update::Complete) << c.name;
        // 0x40, read little-endian from kReset64, gives 64 slots.
        EXPECT_EQ(up.Size(), 64u);
        ASSERT_EQ(up.Receive(c.patch), QueryRouteTable::Update::Complete) << c.name;
        EXPECT_TRUE(up.MayContain(inSlot[0])) << c.name;
        EXPECT_FALSE(up.MayContain(inSlot[1])) << c.name;
        EXPECT_FALSE(up.MayContain(inSlot[2])) << c.name;
        EXPECT_TRUE(up.MayContain(inSlot[3])) << c.name;
    }
    // Two fragments of a plain patch.
    QueryRouteTable up;
    up.Receive(kReset64);
    // The first 10 bytes and the remaining 22 are joined before the patch applies, so only the
    // second fragment completes it.
    EXPECT_EQ(up.Receive(Patch(1, 2, 0, 4, four.substr(0, 10))), QueryRouteTable::Update::Pending);
    EXPECT_EQ(up.Receive(Patch(2, 2, 0, 4, four.substr(10))), QueryRouteTable::Update::Complete);
    EXPECT_TRUE(up.MayContain(inSlot[3]));
}

TEST(QueryRouteTableTest, BrokenMessagesEmptyTheTableUntilTheNextReset) {
    // A valid 64-slot 4-bit patch, used after each failure to show that patches stay refused.
    std::string four(32, '\0');
    // Inflates far beyond the 32 bytes a 64-slot 4-bit patch holds.
    std::string bomb = Zlib(std::string(512 * 1024, '\0'));
    struct Case {
        const char* name;
        std::vector<std::string> messages;
    };
    // Sizes are read little-endian: 0x41 is 65, not a power of two; 00 00 20 00 is 2097152, over
    // the limit; 0x10 is 16, under it. Fragments must start at 1 and skip none, and their sequence
    // size may not change or be zero. The plain patches are 31 and 33 bytes where 32 are needed.
    const std::vector<Case> cases = {
        {"patch before any reset", {Patch(1, 1, 0, 4, four)}},
        {"empty message", {kReset64, ""}},
        {"unknown variant", {kReset64, "\x05\x01"s}},
        {"reset too short", {"\x00\x40\x00\x00"s}},
        {"size not a power of two", {"\x00\x41\x00\x00\x00\x07"s}},
        {"size over the limit", {"\x00\x00\x00\x20\x00\x07"s}},
        {"size under the limit", {"\x00\x10\x00\x00\x00\x07"s}},
        {"infinity zero", {"\x00\x40\x00\x00\x00\x00"s}},
        {"first fragment numbered 2", {kReset64, Patch(2, 2, 0, 4, four)}},
        {"fragment skipped",
         {kReset64, Patch(1, 3, 0, 4, four.substr(0, 8)), Patch(3, 3, 0, 4, four.substr(8))}},
        {"sequence size changes",
         {kReset64, Patch(1, 2, 0, 4, four.substr(0, 8)), Patch(2, 3, 0, 4, four.substr(8))}},
        {"sequence size zero", {kReset64, Patch(1, 0, 0, 4, four)}},
        {"unknown compressor", {kReset64, Patch(1, 1, 2, 4, four)}},
        {"one-bit entries", {kReset64, Patch(1, 1, 0, 1, four.substr(0, 8))}},
        {"plain patch too short", {kReset64, Patch(1, 1, 0, 4, four.substr(1))}},
        {"plain patch too long", {kReset64, Patch(1, 1, 0, 4, four + "x")}},
        {"zlib patch inflating too far", {kReset64, Patch(1, 1, 1, 4, bomb)}},
        {"zlib patch corrupt", {kReset64, Patch(1, 1, 1, 4, "not zlib at all")}},
    };
    for (const Case& c : cases) {
        QueryRouteTable up;
        // Each broken sequence ends Bad and leaves the table unknown.
        EXPECT_EQ(ReceiveAll(up, c.messages), QueryRouteTable::Update::Bad) << c.name;
        EXPECT_FALSE(up.Known()) << c.name;
        // Even a valid patch is refused after a failure; only a fresh RESET brings back Complete.
        EXPECT_EQ(up.Receive(Patch(1, 1, 0, 4, four)), QueryRouteTable::Update::Bad) << c.name;
        EXPECT_EQ(up.Receive(kReset64), QueryRouteTable::Update::Complete) << c.name;
    }
}
