/*
 * Tests the pure helpers that carry commands between a page's script and the client. An address
 * holding the command scheme is intercepted, percent-decoded through a fixed table and trimmed,
 * then split on the separator into tokens. The tokens are matched against page-switch names or a
 * per-view command table. Further cases cover the text sent back to pages (reply items, filled row
 * templates), percentage strings and paging arithmetic. Each table-driven case streams its input
 * into the failure message, so a failing row names itself.
 */
#include "client/pages/PageCommand.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/IMainWindow.h"

using testing::ElementsAre;
using testing::IsEmpty;

// The scheme is searched anywhere in the address, not only at its start. The command is always the
// text from the fifth character of the whole address, so for "abcwyn:def" it is "yn:def" and not
// the text after the scheme.
TEST(PageCommandTest, InterceptsAnyAddressHoldingTheSchemeAndPassesItFromTheFifthCharacter) {
    struct Case {
        const char* url;
        bool intercepted;
        const char* command;
    } const cases[] = {
        {"wyn:|SEPERATOR|ShowHome", true, "|SEPERATOR|ShowHome"},
        {"abcwyn:def", true, "yn:def"},  // wherever "wyn:" stands, four characters go
        {"wyn:", true, ""},
        {"WYN:|SEPERATOR|ShowHome", false, ""},  // the scheme test is case-sensitive
        {"file:///program/Gui/Templates/home.html", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        // Preset so that a rejected address can be shown to leave the output as it was.
        std::string command = "untouched";
        EXPECT_EQ(InterceptCommand(c.url, command), c.intercepted) << c.url;
        EXPECT_EQ(command, c.intercepted ? c.command : "untouched") << c.url;
    }
}

// Order decides the result. Each entry is replaced over the whole text before the next one runs.
// "%2520" stops at "%20" because "%20" was already done, but "%252f" turns into "%2f" at "%25" and
// then into "/" at "%2f". Escapes outside the table, or in the other letter case, are kept as
// written. Trimming runs after decoding, so decoded spaces go too.
TEST(PageCommandTest, DecodesTheFixedTableInOrderThenTrims) {
    struct Case {
        const char* text;
        const char* decoded;
    } const cases[] = {
        {"a%20%26%3C%3E%23%7B%7D%7C%5C%5E%7E%5B%5D%60%3B%2F%3F%3A%40%3D%24%25%2f",
         "a &<>#{}|\\^~[]`;/?:@=$%/"},
        {"%2520", "%20"},                        // one pass: "%25" comes after "%20"
        {"%252f", "/"},                          // but "%2f" comes after "%25"
        {"%252F", "%2F"},                        // upper-case F was already done
        {"%3c%41%e2%82%ac", "%3c%41%e2%82%ac"},  // only the table, only its case
        {"  %20a b%20 \t", "a b"},               // decoded spaces are trimmed too
        {"%7CSEPERATOR%7C", "|SEPERATOR|"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeCommandAddress(c.text), c.decoded) << c.text;
}

// Only text after each separator becomes a token. Empty pieces are dropped, but whitespace pieces
// are kept, and a trailing partial separator stays inside its token.
TEST(PageCommandTest, SplitsAfterEachSeparatorDroppingEmptyParts) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    } const cases[] = {
        {"|SEPERATOR|ShowSearch", {"ShowSearch"}},
        {"ShowSearch", {}},  // text before the first separator is no token
        {"prefix|SEPERATOR|IsConnected|SEPERATOR|status", {"IsConnected", "status"}},
        {"x|SEPERATOR||SEPERATOR|ShowHome", {"ShowHome"}},
        {"|SEPERATOR|a|SEPERATOR||SEPERATOR|c|SEPERATOR|", {"a", "c"}},
        {"|SEPERATOR| |SEPERATOR|b", {" ", "b"}},  // only empty parts go
        {"|separator|a", {}},                      // the separator is upper case
        {"|SEPERATOR|a|SEPERATOR", {"a|SEPERATOR"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommand(c.text), c.tokens) << c.text;
}

// Names match without regard to case but otherwise exactly. A near miss, or a trailing space,
// gives 0, which stands for no page command.
TEST(PageCommandTest, PageSwitchingCommandsIgnoreCase) {
    EXPECT_EQ(PageSwitchCommand("ShowHome"), kCommandHome);
    EXPECT_EQ(PageSwitchCommand("showhome"), kCommandHome);
    EXPECT_EQ(PageSwitchCommand("SHOWSEARCH"), kCommandSearch);
    EXPECT_EQ(PageSwitchCommand("ShowTransfers"), kCommandTransfers);
    EXPECT_EQ(PageSwitchCommand("ShowShared"), kCommandShared);
    EXPECT_EQ(PageSwitchCommand("ShowPreference"), kCommandPreferences);
    EXPECT_EQ(PageSwitchCommand("ShowHelp"), kCommandHelp);
    EXPECT_EQ(PageSwitchCommand("ShowPreferences"), 0u);
    EXPECT_EQ(PageSwitchCommand("ShowHome "), 0u);
}

// Replies join a name and a value with the separator, writing numbers as decimal text. FillRow
// replaces tags case-sensitively.
TEST(PageCommandTest, RepliesAndRows) {
    EXPECT_EQ(ReplyItem("status", -1), "status|SEPERATOR|-1");
    EXPECT_EQ(ReplyItem("info", "100%"), "info|SEPERATOR|100%");
    EXPECT_EQ(ReplyItem("list", ""), "list|SEPERATOR|");

    EXPECT_EQ(FillRow("<a><b><a>", {{"<a>", "1"}, {"<b>", "2"}}), "121");
    // Each tag in turn over the whole text, so a value may hold a later tag.
    EXPECT_EQ(FillRow("<a>", {{"<a>", "<b>"}, {"<b>", "x"}}), "x");
    EXPECT_EQ(FillRow("<A>", {{"<a>", "1"}}), "<A>");
    EXPECT_EQ(FillRow("no tags", {{"<a>", "1"}}), "no tags");
}

// The results have two decimals and a trailing " %". A part above the total is capped at 100.00,
// and a zero total gives 0.00 instead of a division. The last row, 4000000000 of 4294967295, comes
// out at 93.13, which shows the sum is done wider than 32 bits.
TEST(PageCommandTest, PercentageText) {
    struct Case {
        uint32_t part, total;
        const char* text;
    } const cases[] = {
        {1, 8, "12.50 %"},
        {3, 1000, "0.30 %"},
        {1, 3, "33.33 %"},
        {1, 10000, "0.01 %"},
        {0, 5, "0.00 %"},
        {5, 0, "0.00 %"},
        {7, 5, "100.00 %"},                     // the part is capped at the total
        {4000000000u, 4294967295u, "93.13 %"},  // no 32-bit overflow
    };
    for (const Case& c : cases)
        EXPECT_EQ(PercentageText(c.part, c.total), c.text) << c.part << " of " << c.total;
}

// A page size of zero or less falls back to 50. The cases fit a zero-based index of the page that
// holds the last record. For example, 120 records at 50 per page fill pages 0 to 2, while exactly
// 50 records stay on page 0.
TEST(PageCommandTest, PagingArithmetic) {
    EXPECT_EQ(RecordsPerPage(25), 25);
    EXPECT_EQ(RecordsPerPage(0), 50);
    EXPECT_EQ(RecordsPerPage(-3), 50);

    struct Case {
        int32_t count, perPage, last;
    } const cases[] = {
        {0, 50, 0}, {49, 50, 0}, {50, 50, 0}, {51, 50, 1}, {100, 50, 1}, {120, 50, 2}, {1, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LastPage(c.count, c.perPage), c.last) << c.count << " per " << c.perPage;
}

namespace {

// Records each handler call, so the test can check both which handler ran and which tokens it saw.
struct TableView {
    void Two(const std::vector<std::string>& tokens) { ran.push_back("two:" + tokens[1]); }
    void Any(const std::vector<std::string>& tokens) {
        ran.push_back("any:" + std::to_string(tokens.size()));
    }
    std::vector<std::string> ran;
};

// A count of 2 requires exactly two tokens, the name included. A count of 0 accepts any number of
// tokens, as the "Any" case with four tokens shows.
constexpr PageCommandEntry<TableView> kTable[] = {
    {"Two", 2, &TableView::Two},
    {"Any", 0, &TableView::Any},
};

}  // namespace

// A token count that differs from the entry's, an unknown name or an empty token list each return
// false and run nothing. That is why only two calls are recorded.
TEST(PageCommandTest, CommandTablesMatchNamesWithoutCaseAndCheckTheTokenCount) {
    TableView view;
    EXPECT_TRUE(RunPageCommand(view, kTable, {"two", "x"}));
    EXPECT_FALSE(RunPageCommand(view, kTable, {"Two"}));
    EXPECT_FALSE(RunPageCommand(view, kTable, {"Two", "x", "y"}));
    EXPECT_TRUE(RunPageCommand(view, kTable, {"ANY", "1", "2", "3"}));
    EXPECT_FALSE(RunPageCommand(view, kTable, {"Other"}));
    EXPECT_FALSE(RunPageCommand(view, kTable, {}));
    EXPECT_THAT(view.ran, ElementsAre("two:x", "any:4"));
}
