/*
 * Exercises CViewSearch, the search page, against the fake document, browser, engine and main
 * window supplied by the PageTest fixture. A test sends page commands through Send and makes the
 * fake engine announce results through Result. It then reads what the view pushed back to the page
 * script as "SetData" items, either straight after a command or after timer 1 fires. The fixture
 * constructor resets the sort state that all search views share, sets 50 rows per page and makes
 * every new search get id 5. Tests start their searches only after that setup.
 */
#include "client/pages/CViewSearch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/CLocalSettings.h"
#include "client/app/IMainWindow.h"
#include "client/support/PageTest.h"

using platform::Variant;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::Int;

namespace {

// The id the fake engine returns for a started search. All stubbed result answers are keyed on it,
// so an event carrying any other search id finds no stubs.
constexpr int32_t kSearchId = 5;

// Row ids in a rendered text made with the row template "<resultid>,".
std::string Ids(const std::string& item) {
    // Target name, separator and the "[" header that StartSearch sets; a rendered list ends with
    // the "]" footer.
    const std::string prefix = "results|SEPERATOR|[";
    // Returns a readable string instead of failing, so a wrong item shows up whole in the
    // expectation message.
    if (!item.starts_with(prefix) || !item.ends_with("]")) return "not a result list: " + item;
    // Cuts the prefix and the final "]": "results|SEPERATOR|[1,2,]" gives "1,2,".
    return item.substr(prefix.size(), item.size() - prefix.size() - 1);
}

}  // namespace

class CViewSearchTest : public testing_support::PageTest {
  protected:
    CViewSearchTest() : view_(*doc, browser) {
        // ProcessSortState is static and shared by every CViewSearch. Without this reset, a
        // direction toggled in an earlier test would flip the first sort of the next test.
        CViewSearch::ProcessSortState() = {};
        doc->LocalSettings()->Paging = 50;
        // The file-type test names ShowTypes as the script function that receives its lists.
        page->Define("ShowTypes");
        // Adds the view to the document's search pages, navigates to search.html and starts timer
        // 1 at 1000 ms, as the first test checks.
        view_.OnInitialUpdate();
        LoadPage();
        // Tests that need a different id override this answer, as the new-search test does with 6.
        engine.Search().Returns(28, Int(kSearchId));
    }

    // Starts a search whose rows are "<resultid>," between "[" and "]".
    void StartSearch() {
        // The templates are set before StartMETASearch. The timer renders nothing until a row
        // template and a target exist.
        Send({"SetSearchResultsHeaderTemplate", "["});
        Send({"SetSearchResultsTemplate", "<resultid>,"});
        Send({"SetSearchResultsFooterTemplate", "]"});
        Send({"StartMETASearch", "query", "0", "results"});
    }
    // A result as the engine reports it, and its arrival.
    void Result(int32_t id, const std::string& name, int32_t size = 0, int32_t speed = 0,
                int32_t hosts = 1, const std::string& hash = "") {
        // Each field answer is keyed on (search id, result id), and the hash answer takes an extra
        // 0. These stubs must be in place before FireEvent, because the view reads all fields when
        // the result arrives.
        auto& search = engine.Search();
        search.ReturnsFor(10, {Int(kSearchId), Int(id)}, Variant(name));
        search.ReturnsFor(11, {Int(kSearchId), Int(id)}, Int(size));
        search.ReturnsFor(12, {Int(kSearchId), Int(id)}, Int(speed));
        search.ReturnsFor(13, {Int(kSearchId), Int(id)}, Int(hosts));
        search.ReturnsFor(14, {Int(kSearchId), Int(id), Int(0)}, Variant(hash));
        // Event 2 announces a new result. The view reads the fields in the order 10, 14, 11, 12,
        // 13 but sends nothing to the page until the timer fires.
        search.FireEvent(2, {Int(kSearchId), Int(id)});
    }
    void Results(int32_t count) {
        // Result ids run from 1 to count, named "r1" to "rN", with all other fields left at their
        // defaults.
        for (int32_t id = 1; id <= count; ++id) Result(id, "r" + std::to_string(id));
    }
    // What the page got through "SetData" from a command or a timer tick.
    std::vector<std::string> Ask(const std::vector<std::string>& tokens) {
        // Clearing first means the returned items come only from this command.
        page->calls.clear();
        Send(tokens);
        return page->SetDataItems();
    }
    std::vector<std::string> Tick() {
        page->calls.clear();
        // Timer 1 is the one the view starts in OnInitialUpdate.
        browser.FireTimer(1);
        return page->SetDataItems();
    }
    std::string Reply(const std::vector<std::string>& tokens) {
        const auto items = Ask(tokens);
        // Any count other than one becomes "replies: N", so a failed comparison shows how many
        // items arrived.
        return items.size() == 1 ? items[0] : "replies: " + std::to_string(items.size());
    }

    // Built after the PageTest base, so doc and browser already exist when the initializer list
    // uses them.
    CViewSearch view_;
};

TEST_F(CViewSearchTest, LivesInTheHostsSearchListAndEndsItsSearchWhenDestroyed) {
    EXPECT_THAT(doc->SearchPages(), ElementsAre(&view_));
    EXPECT_EQ(browser.windowText, "Search");
    EXPECT_TRUE(browser.navigations.at(0).ends_with("/Gui/Templates/search.html"));
    EXPECT_EQ(browser.timers, (std::map<uint32_t, uint32_t>{{1, 1000}}));

    view_.OnDestroy();
    EXPECT_THAT(doc->SearchPages(), IsEmpty());
    EXPECT_TRUE(browser.timers.empty());
    // OnDestroy ends the search even when none was started, and logs -1 as the id.
    EXPECT_THAT(engine.LogLines(), ElementsAre("search 2(-1)"));  // also with no search
}

// In the third case the command name is lowercase and still accepted, and "2x" is read as 2.
// Tokens with a colon are kept except those ending in one, such as "last:" and "artist:", and
// "plain" is dropped. The last token is always the target. A command with only two tokens starts
// nothing.
TEST_F(CViewSearchTest, StartingASearch) {
    struct Case {
        std::vector<std::string> tokens;
        std::string call;  // empty: no search started
        std::string target;
    } const cases[] = {
        {{"StartMETASearch", "rock", "0", "artist:", "genre:rock", "results"},
         "search 28(\"rock\", 0, &[\"genre:rock\"])",
         "results"},
        {{"StartMETASearch", "rock", "0"}, "search 28(\"rock\", 0, &[])", "0"},
        {{"startmetasearch", "a b", "2x", "x:1", "plain", ":y", "last:", "t"},
         "search 28(\"a b\", 2, &[\"x:1\", \":y\"])",
         "t"},
        {{"StartMETASearch", "rock"}, "", ""},
    };
    // Each case gets its own view, so no target or template carries over from the previous case.
    for (const Case& c : cases) {
        CViewSearch view(*doc, browser);
        view.OnInitialUpdate();
        LoadPage();
        // Drops the log lines from setup, so only the search start is compared.
        engine.ClearLog();
        Send(c.tokens);
        if (c.call.empty()) {
            EXPECT_THAT(engine.LogLines(), IsEmpty());
            EXPECT_EQ(view.SearchId(), -1);
            continue;
        }
        EXPECT_THAT(engine.LogLines(), ElementsAre(c.call));
        EXPECT_EQ(view.SearchId(), kSearchId);
        // The results go to the target named last.
        Send({"SetSearchResultsTemplate", "<resultid>"});
        Result(1, "one");
        page->calls.clear();
        browser.FireTimer(1);
        EXPECT_THAT(page->SetDataItems(), ElementsAre(c.target + "|SEPERATOR|1"));
        // Ends this case's search before the next view is built.
        view.OnDestroy();
    }
}

TEST_F(CViewSearchTest, ANewSearchEndsTheLastAndForgetsItsResults) {
    StartSearch();
    Results(3);
    EXPECT_EQ(view_.TotalResults(), 3);
    engine.ClearLog();
    // The next search gets id 6, so its stubs differ from those of the ended search 5.
    engine.Search().Returns(28, Int(6));
    Send({"StartMETASearch", "next", "1", "results"});
    // The old search is ended, logged as "search 2(5)", before the new one starts, and its rows
    // and count are dropped.
    EXPECT_THAT(engine.LogLines(), ElementsAre("search 2(5)", "search 28(\"next\", 1, &[])"));
    EXPECT_EQ(view_.TotalResults(), 0);
    EXPECT_THAT(view_.Results(), IsEmpty());
    // Results of the old search no longer reach this page.
    engine.Search().FireEvent(2, {Int(kSearchId), Int(9)});
    EXPECT_EQ(view_.TotalResults(), 0);

    engine.ClearLog();
    Send({"StopSearch"});
    // Extra tokens after StopSearch are ignored, and each stop ends the current search again.
    Send({"StopSearch", "any", "tokens"});
    EXPECT_THAT(engine.LogLines(), ElementsAre("search 2(6)", "search 2(6)"));
}

TEST_F(CViewSearchTest, StopSearchWithoutASearchDoesNothing) {
    Send({"StopSearch"});
    EXPECT_THAT(engine.LogLines(), IsEmpty());
}

TEST_F(CViewSearchTest, ResultsAreReadFromTheEngineAndSentByTheTimerWhenChanged) {
    StartSearch();
    engine.ClearLog();
    Result(1, "one", 10, 20, 3, "HASH");
    EXPECT_THAT(engine.LogLines(),
                ElementsAre("search 10(5, 1)", "search 14(5, 1, 0)", "search 11(5, 1)",
                            "search 12(5, 1)", "search 13(5, 1)"));
    EXPECT_THAT(page->calls, IsEmpty());  // nothing is sent on arrival

    EXPECT_THAT(Tick(), ElementsAre("results|SEPERATOR|[1,]"));
    // Every render is a SetData followed by an OnUpdate call.
    EXPECT_THAT(page->FunctionsCalled(), ElementsAre("SetData", "OnUpdate"));
    EXPECT_THAT(Tick(), IsEmpty());  // unchanged

    // Inactive main window: the timer leaves the page alone.
    Result(2, "two");
    // While the main window is inactive, the tick sends nothing but keeps the change. The next
    // active tick sends both rows.
    mainWindow.active = false;
    EXPECT_THAT(Tick(), IsEmpty());
    mainWindow.active = true;
    EXPECT_THAT(Tick(), ElementsAre("results|SEPERATOR|[1,2,]"));
}

TEST_F(CViewSearchTest, TheTimerNeedsARowTemplateAndATarget) {
    Send({"StartMETASearch", "query", "0", "results"});
    Result(1, "one");
    EXPECT_THAT(Tick(), IsEmpty());
    Send({"SetSearchResultsTemplate", "<resultid>"});
    EXPECT_THAT(Tick(), ElementsAre("results|SEPERATOR|1"));
}

// With 50 rows per page, 120 results fill pages 0, 1 and 2 with 50, 50 and 20 rows. Start numbers
// are zero-based and end numbers exclusive, so page 2 reports 100 and 120.
TEST_F(CViewSearchTest, PagingWithOneHundredAndTwentyResults) {
    StartSearch();
    Results(120);
    // Each row ends in a comma, so counting commas counts rows.
    auto rows = [](const std::string& item) {
        const std::string ids = Ids(item);
        return std::count(ids.begin(), ids.end(), ',');
    };

    EXPECT_EQ(rows(Ask({"GoToFirstPage"}).at(0)), 50);
    EXPECT_EQ(Reply({"GetStartingResultNumber", "s"}), "s|SEPERATOR|0");
    EXPECT_EQ(Reply({"GetEndingResultNumber", "e"}), "e|SEPERATOR|50");
    EXPECT_EQ(rows(Ask({"GoToNextPage"}).at(0)), 50);
    EXPECT_EQ(Ids(Ask({"GoToNextPage"}).at(0)).substr(0, 4), "101,");
    EXPECT_EQ(view_.CurrentPage(), 2);
    // Going past the last page keeps page 2 and sends it again.
    EXPECT_EQ(rows(Ask({"GoToNextPage"}).at(0)), 20);  // stays on the last page
    EXPECT_EQ(view_.CurrentPage(), 2);
    EXPECT_EQ(Reply({"GetStartingResultNumber", "s"}), "s|SEPERATOR|100");
    EXPECT_EQ(Reply({"GetEndingResultNumber", "e"}), "e|SEPERATOR|120");
    EXPECT_EQ(Reply({"GetTotalResultNumber", "n"}), "n|SEPERATOR|120");
    EXPECT_EQ(Reply({"IsPaged", "p"}), "p|SEPERATOR|1");

    Send({"GoToPrevPage"});
    EXPECT_EQ(view_.CurrentPage(), 1);
    Send({"GoToFirstPage"});
    // GoToPrevPage on page 0 stays on page 0.
    Send({"GoToPrevPage"});
    EXPECT_EQ(view_.CurrentPage(), 0);
    Send({"GoToLastPage"});
    EXPECT_EQ(view_.CurrentPage(), 2);
}

// Exactly 50 results fit one page, so IsPaged is 0 and the last page is 0. With 100 results the
// last page is 1, not 2.
TEST_F(CViewSearchTest, LastPageAndPagedFlagAtExactMultiples) {
    StartSearch();
    Results(50);
    EXPECT_EQ(Reply({"IsPaged", "p"}), "p|SEPERATOR|0");
    Send({"GoToLastPage"});
    EXPECT_EQ(view_.CurrentPage(), 0);
    for (int32_t id = 51; id <= 100; ++id) Result(id, "r");
    EXPECT_EQ(Reply({"IsPaged", "p"}), "p|SEPERATOR|1");
    Send({"GoToLastPage"});
    EXPECT_EQ(view_.CurrentPage(), 1);
}

TEST_F(CViewSearchTest, WithoutResultsPageCommandsStayOnPageZeroAndSendNothing) {
    StartSearch();
    // With no results, paging commands neither move the page nor send anything.
    EXPECT_THAT(Ask({"GoToNextPage"}), IsEmpty());
    EXPECT_THAT(Ask({"GoToLastPage"}), IsEmpty());
    EXPECT_EQ(view_.CurrentPage(), 0);
    EXPECT_THAT(page->calls, IsEmpty());
}

// The page index survives a new search. With 150 results, page 3 starts at row 150 and holds no
// rows, so only "[" and "]" are sent. Result 151 is row 150 and appears there.
TEST_F(CViewSearchTest, ANewSearchKeepsTheCurrentPage) {
    StartSearch();
    Results(200);
    Send({"GoToLastPage"});
    ASSERT_EQ(view_.CurrentPage(), 3);
    Send({"StartMETASearch", "again", "0", "results"});
    EXPECT_EQ(view_.CurrentPage(), 3);
    for (int32_t id = 1; id <= 150; ++id) Result(id, "r");
    EXPECT_THAT(Tick(), ElementsAre("results|SEPERATOR|[]"));  // header and footer only
    Result(151, "r");
    EXPECT_THAT(Tick(), ElementsAre("results|SEPERATOR|[151,]"));
}

TEST_F(CViewSearchTest, RecordsPerPageComeFromThePreferences) {
    StartSearch();
    Results(7);
    doc->LocalSettings()->Paging = 3;
    // With 3 per page, 7 results make pages 0 to 2, and the last holds only result 7.
    EXPECT_EQ(Ids(Ask({"GoToLastPage"}).at(0)), "7,");
    doc->LocalSettings()->Paging = 0;  // read as 50
    EXPECT_EQ(Ids(Ask({"GoToLastPage"}).at(0)), "1,2,3,4,5,6,7,");
    EXPECT_EQ(Reply({"IsPaged", "p"}), "p|SEPERATOR|0");
}

// Tags are matched whatever their case, and the rendered header, footer and rows come out
// lowercase. Engine texts keep their case and are HTML-escaped. Sizes below 1024 are shown in
// bytes; larger sizes are divided by 1024 and truncated, so 5000000 becomes "4,882 KB". Speeds get
// "KB/s", both with grouped thousands. A hostcount of -1 is shown as is, and the type tag renders
// empty here.
TEST_F(CViewSearchTest, RowsFillEveryTagAndEscapeEngineTexts) {
    Send({"SetSearchResultsHeaderTemplate", "<TABLE>"});
    Send({"SetSearchResultsTemplate",
          "<TR><resultid>|<ResultName>|<resultsize>|<averagespeed>|<hostcount>|<type>|<sha1>"});
    Send({"SetSearchResultsFooterTemplate", "</TABLE>"});
    Send({"StartMETASearch", "q", "0", "results"});
    Result(1, "R&B <live>", 1023, 0, 2, "SHA1TEXT");
    Result(2, "Big", 1024, 1234, 7, "<x>");
    Result(3, "Bigger", 5000000, 5, -1, "");

    EXPECT_THAT(Tick(), ElementsAre("results|SEPERATOR|<table>"
                                    "<tr>1|R&amp;B &lt;live&gt;|1,023 Bytes|0 KB/s|2||SHA1TEXT"
                                    "<tr>2|Big|1 KB|1,234 KB/s|7||&lt;x&gt;"
                                    "<tr>3|Bigger|4,882 KB|5 KB/s|-1||"
                                    "</table>"));
}

// A second arrival of id 1 adds a second row. The update (event 1) rereads only fields 12 and 13
// and applies them to the newer row, so the first row keeps hostcount 1. An update for unknown id
// 77 reads nothing.
TEST_F(CViewSearchTest, ARepeatedResultGetsASecondRowAndUpdatesGoToTheNewerOne) {
    StartSearch();
    Send({"SetSearchResultsTemplate", "<resultid>:<hostcount>,"});
    Result(1, "one", 0, 0, 1);
    Result(1, "one", 0, 0, 2);
    engine.Search().ReturnsFor(13, {Int(kSearchId), Int(1)}, Int(9));
    engine.ClearLog();
    engine.Search().FireEvent(1, {Int(kSearchId), Int(1)});
    engine.Search().FireEvent(1, {Int(kSearchId), Int(77)});  // not a result of this page
    EXPECT_THAT(engine.LogLines(), ElementsAre("search 12(5, 1)", "search 13(5, 1)"));
    EXPECT_EQ(view_.TotalResults(), 2);
    EXPECT_THAT(Tick(), ElementsAre("results|SEPERATOR|[1:1,1:9,]"));
}

TEST_F(CViewSearchTest, ResultUpdatesMarkThePageChanged) {
    StartSearch();
    Result(1, "one");
    Tick();
    engine.Search().FireEvent(1, {Int(kSearchId), Int(1)});
    EXPECT_THAT(Tick(), ElementsAre("results|SEPERATOR|[1,]"));
    // An update for an id with no row does not mark the page changed.
    engine.Search().FireEvent(1, {Int(kSearchId), Int(2)});
    EXPECT_THAT(Tick(), IsEmpty());
}

// The first name sort is ascending, and each repeat flips the direction. The first sort by size is
// descending. Switching to another key starts over at that key's first direction.
TEST_F(CViewSearchTest, SortDirectionsFollowTheProcessWideState) {
    StartSearch();
    Result(1, "b", 300);
    Result(2, "a", 100);
    Result(3, "c", 200);

    EXPECT_EQ(Ids(Ask({"SortByName"}).at(0)), "2,1,3,");  // first name sort: ascending
    EXPECT_EQ(Ids(Ask({"SortByName"}).at(0)), "3,1,2,");  // then descending
    EXPECT_EQ(Ids(Ask({"SortBySize"}).at(0)), "1,3,2,");  // first size sort: largest first
    EXPECT_EQ(Ids(Ask({"SortBySize"}).at(0)), "2,3,1,");
    EXPECT_EQ(Ids(Ask({"SortByName"}).at(0)), "2,1,3,");  // another key: names ascending

    // Another search page shares the state: its first name sort now toggles.
    testing_support::FakeBrowser otherBrowser;
    CViewSearch other(*doc, otherBrowser);
    other.OnInitialUpdate();
    // Commands can also arrive as a navigation to "wyn:|SEPERATOR|<command>". Because the shared
    // state already holds an ascending name sort, this view's first name sort turns descending.
    otherBrowser.FireBeforeNavigate("wyn:|SEPERATOR|SortByName");
    EXPECT_TRUE(CViewSearch::ProcessSortState().descending);
    EXPECT_EQ(CViewSearch::ProcessSortState().key, CViewSearch::kSortByName);
}

// Sizes 10, 10, 5 and 2 sort ascending as 4, 3, 2, 1. Ids 2 and 1 tie on size and are ordered by
// name with case, so "Z" comes before "a". The first speed and host-count sorts are descending.
TEST_F(CViewSearchTest, SortKeysAndTies) {
    StartSearch();
    Result(1, "a", 10, 1, 5);
    Result(2, "Z", 10, 3, 5);
    Result(3, "m", 5, 2, 9);
    Result(4, "a", 2, 1, 5);

    // The first size sort is descending: the reverse of the ascending order.
    EXPECT_EQ(Ids(Ask({"SortBySize"}).at(0)), "1,2,3,4,");
    // Ascending, equal sizes by name with case: "Z" before "a".
    EXPECT_EQ(Ids(Ask({"SortBySize"}).at(0)), "4,3,2,1,");
    // Equal names by size.
    EXPECT_EQ(Ids(Ask({"SortByName"}).at(0)), "2,4,1,3,");
    EXPECT_EQ(Ids(Ask({"SortBySpeed"}).at(0)), "2,3,1,4,");
    EXPECT_EQ(Ids(Ask({"SortByHostCount"}).at(0)), "3,4,1,2,");
}

// A descending sort reverses the order of equal results (1, 2, 3 becomes 3, 2, 1). An ascending
// sort keeps it, so the third call reverses back.
TEST_F(CViewSearchTest, DescendingSortsSwapEqualResults) {
    StartSearch();
    Result(1, "same", 10);
    Result(2, "same", 10);
    Result(3, "same", 10);
    EXPECT_EQ(Ids(Ask({"SortBySize"}).at(0)), "3,2,1,");
    EXPECT_EQ(Ids(Ask({"SortBySize"}).at(0)), "3,2,1,");  // ascending keeps the order
    EXPECT_EQ(Ids(Ask({"SortBySize"}).at(0)), "1,2,3,");
}

TEST_F(CViewSearchTest, ResultsArrivingAfterASortAreAppended) {
    StartSearch();
    Result(1, "b");
    Result(2, "a");
    Send({"SortByName"});
    Result(3, "0");
    // Result "0" would sort first by name, but rows that arrive after a sort are appended
    // unsorted.
    EXPECT_EQ(Ids(Tick().at(0)), "2,1,3,");
}

TEST_F(CViewSearchTest, ProgressIsGroupedAndAnnounced) {
    StartSearch();
    engine.Search().ReturnsFor(35, {Int(kSearchId)}, Int(1234567));
    // A progress event only triggers OnUpdate. GetProgress then reports the value grouped, and a
    // new search clears it to empty.
    engine.Search().FireEvent(5, {Int(kSearchId)});
    EXPECT_THAT(page->FunctionsCalled(), ElementsAre("OnUpdate"));
    EXPECT_EQ(Reply({"GetProgress", "p"}), "p|SEPERATOR|1,234,567");
    Send({"StartMETASearch", "q", "0", "results"});
    EXPECT_EQ(Reply({"GetProgress", "p"}), "p|SEPERATOR|");
}

TEST_F(CViewSearchTest, FileTypesAndAttributesGoToTheNamedFunction) {
    engine.Meta().Returns(2, Variant(std::vector<int32_t>{1, 4, 6}));
    engine.Meta().ReturnsFor(3, {Int(1)}, Variant("audio"));
    engine.Meta().ReturnsFor(3, {Int(4)}, Variant(""));
    engine.Meta().ReturnsFor(3, {Int(6)}, Variant("Video"));
    Send({"LoadFileTypes", "ShowTypes"});
    // All types go to ShowTypes in one call as "Name|SEPERATOR|id". The first letter is
    // capitalized, and an empty name stays empty.
    EXPECT_THAT(page->CallsTo("ShowTypes"),
                ElementsAre(ElementsAre("Audio|SEPERATOR|1", "|SEPERATOR|4", "Video|SEPERATOR|6")));

    page->calls.clear();
    engine.Meta().ReturnsFor(4, {Int(1)}, Variant(std::vector<int32_t>{2}));
    engine.Meta().ReturnsFor(5, {Int(1), Int(2)}, Variant("artist"));
    Send({"GetMetaAttributes", "1", "ShowTypes"});
    EXPECT_THAT(page->CallsTo("ShowTypes"), ElementsAre(ElementsAre("Artist|SEPERATOR|2")));

    page->calls.clear();
    Send({"GetMetaAttributes", "3", "ShowTypes"});  // a type without attributes
    // A type without attributes still calls ShowTypes once, with no entries.
    EXPECT_THAT(page->CallsTo("ShowTypes"), ElementsAre(IsEmpty()));
}

TEST_F(CViewSearchTest, MetadataTextsAreEscapedAndJoined) {
    StartSearch();
    engine.Search().ReturnsFor(17, {Int(kSearchId), Int(3)}, Variant(std::vector<int32_t>{8, 9}));
    engine.Search().ReturnsFor(26, {Int(kSearchId), Int(3), Int(8)},
                               Variant(std::vector<std::string>{"Artist <A>", "2001"}));
    // Each text is escaped, and all texts are joined with single spaces.
    EXPECT_EQ(Reply({"GetMetaData", "3", "m"}), "m|SEPERATOR|Artist &lt;A&gt; 2001");

    engine.ClearLog();
    // A result with no metadata ids gives an empty reply after the single id lookup.
    EXPECT_EQ(Reply({"GetMetaData", "4", "m"}), "m|SEPERATOR|");
    EXPECT_THAT(engine.LogLines(), ElementsAre("search 17(5, 4)"));
}

TEST_F(CViewSearchTest, DownloadingAResult) {
    StartSearch();
    engine.Search().ReturnsFor(16, {Int(kSearchId), Int(3)}, Int(40));
    // The download calls are the same either way. Only a nonzero SwitchToTransfers also sends
    // kCommandTransfers to the main window.
    for (uint8_t switchToTransfers : {0, 1}) {
        doc->LocalSettings()->SwitchToTransfers = switchToTransfers;
        engine.ClearLog();
        mainWindow.pageCommands.clear();
        Send({"DownloadFile", "3"});
        EXPECT_THAT(engine.LogLines(),
                    ElementsAre("search 16(5, 3)", "download 21(40)", "download 17(40)"));
        EXPECT_EQ(mainWindow.pageCommands, switchToTransfers
                                               ? std::vector<uint32_t>{kCommandTransfers}
                                               : std::vector<uint32_t>{});
    }
}

TEST_F(CViewSearchTest, ConnectionStatusAndWrongTokenCounts) {
    engine.Core().Returns(8, Variant(false));
    EXPECT_EQ(Reply({"IsConnected", "c"}), "c|SEPERATOR|2");
    // Commands with the wrong number of tokens are ignored: they send nothing and make no engine
    // calls.
    EXPECT_THAT(Ask({"IsConnected"}), IsEmpty());
    EXPECT_THAT(Ask({"GetTotalResultNumber", "a", "b"}), IsEmpty());
    EXPECT_THAT(Ask({"LoadFileTypes"}), IsEmpty());
    engine.ClearLog();
    Send({"DownloadFile"});
    Send({"GetMetaData", "1"});
    EXPECT_THAT(engine.LogLines(), IsEmpty());
}
