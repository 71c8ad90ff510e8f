/*
 * Checks WordIndex through Add, Remove, Clear and Find. Each name is stored under an id, and
 * queries are split into words with Split. Find returns, in ascending id order, the ids whose name
 * holds every query word as a case-insensitive substring of one of its own words. The last test
 * builds 400 random names and compares Find with running Matches over each name, so the index and
 * the plain matcher must give the same answer.
 */
#include "engine/share/WordIndex.h"

#include <gtest/gtest.h>

#include <random>

namespace engine {
namespace {

TEST(WordIndexTest, FindsNamesHoldingEveryWordAnywhereInAnyCase) {
    WordIndex index;
    index.Add(1, "Alpha Beta.mp3");
    index.Add(2, "alphabet soup.TXT");
    index.Add(3, "Ünïcödé_notes (2).txt");
    index.Add(4, "beta-alpha");
    const struct {
        const char* query;
        std::vector<int32_t> ids;
    } cases[] = {
        {"alpha", {1, 2, 4}},
        {"ALPHA beta", {1, 4}},
        {"lph", {1, 2, 4}},
        {"alphabeta", {}},  // does not span the blank between two words
        {"txt", {2, 3}},
        {"mp3 beta", {1}},
        {"nïc", {3}},
        {"2", {3}},
        {"gamma", {}},
        {"alpha gamma", {}},
        {"", {}},
        {"  ...  ", {}},
    };
    // Each query goes through Split first, so blank and punctuation-only text such as "  ...  "
    // produces no words, and Find must then return nothing rather than every id.
    for (const auto& c : cases) EXPECT_EQ(index.Find(WordIndex::Split(c.query)), c.ids) << c.query;
}

TEST(WordIndexTest, RemovedAndRenamedFilesLoseTheirOldWords) {
    WordIndex index;
    index.Add(7, "old name.txt");
    index.Add(8, "other name.txt");
    // Adding an id that is already present replaces its name: the words of id 7's first name must
    // no longer find it.
    index.Add(7, "new title.txt");
    EXPECT_EQ(index.Find({"old"}), std::vector<int32_t>{});
    EXPECT_EQ(index.Find({"title"}), std::vector<int32_t>{7});
    EXPECT_EQ(index.Find({"name"}), std::vector<int32_t>{8});
    index.Remove(8);
    index.Remove(99);  // never added
    // With 8 removed and the unknown id 99 ignored, "txt" is held only by id 7's new name.
    EXPECT_EQ(index.Find({"txt"}), std::vector<int32_t>{7});
    index.Clear();
    EXPECT_EQ(index.Find({"txt"}), std::vector<int32_t>{});
}

// The index must answer exactly as matching every name one by one does.
TEST(WordIndexTest, AgreesWithMatchingEachName) {
    // A fixed seed gives the same names and queries on every run, so a failing query can be
    // reproduced.
    std::mt19937 random(12345);
    // The alphabet mixes cases, a digit, a blank and punctuation, so both word splitting and case
    // folding are exercised.
    const std::string letters = "abcAB1 .-_";
    auto text = [&](size_t most) {
        // The length runs from 1 to most characters: random() % most gives 0 to most - 1, plus
        // one. For example, text(12) yields 1 to 12 characters.
        std::string s(1 + random() % most, ' ');
        for (char& c : s) c = letters[random() % letters.size()];
        return s;
    };
    WordIndex index;
    std::vector<std::string> names;
    for (int32_t id = 0; id < 400; ++id) {
        names.push_back(text(12));
        index.Add(id, names.back());
    }
    for (int i = 0; i < 400; ++i) {
        // Queries are at most 6 characters and may split into no words at all, so the empty query
        // is compared with Matches too.
        const std::vector<std::string> words = WordIndex::Split(text(6));
        std::vector<int32_t> expected;
        for (int32_t id = 0; id < static_cast<int32_t>(names.size()); ++id)
            if (WordIndex::Matches(words, names[id])) expected.push_back(id);
        ASSERT_EQ(index.Find(words), expected) << ::testing::PrintToString(words);
    }
}

}  // namespace
}  // namespace engine
