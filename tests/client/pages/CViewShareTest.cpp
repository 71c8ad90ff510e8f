/*
 * Checks CViewShare, the shared-files page, against a fake engine whose file records are served by
 * field number and a fake page that records every SetData and OnUpdate call. Open builds the view,
 * runs OnInitialUpdate, loads the page and sends the header, row and footer templates; the page
 * then drives the view with commands such as LoadSharedList, the paging moves and the sorts. The
 * file-type cache and the sort state are static and outlive each view, so the fixture resets both
 * when it is built and again when it is torn down. Open clears the engine log last, so each test's
 * log holds only the reads made after the page asks.
 */
#include "client/pages/CViewShare.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/app/CLocalSettings.h"
#include "client/app/Cwynp2pDoc.h"
#include "client/support/EngineRecords.h"
#include "client/support/FakeShell.h"
#include "client/support/PageTest.h"
#include "platform/FileTypes.h"

namespace {

using platform::Variant;

// Each reply and list is the target name, this separator, then the value; the tests compare
// against the spelling as the view writes it.
const std::string S = "|SEPERATOR|";

// What the engine knows of one shared file.
struct File {
    std::string name;
    // Bytes; rows show whole KB rounded down, so 1536000 shows as 1500 and 1023 shows as 0.
    int32_t size = 0;
    int32_t searched = 0;
    int32_t uploaded = 0;
    // Empty means the file still waits for its hash: the row shows No, and a hashed file shows
    // Yes.
    std::string hash{};
    // Non-empty by default because the view drops a file whose path is empty from its kept list
    // and from every total.
    std::string path = "C:\\Share\\x";
};

class CViewShareTest : public testing_support::PageTest {
  protected:
    CViewShareTest() {
        // No system database: type texts are the shell's fallback, the same everywhere.
        platform::SetMimeDatabaseFolder(machine_.Scratch() / "no-mime");
        // Type texts are cached per extension across views; without this, a text cached by an
        // earlier test would hide the fallback text.
        CViewShare::FileTypeCache().clear();
        // The sort state is shared by every view in the process, and the sorting tests assume it
        // starts at name, descending.
        CViewShare::ProcessSortState() = {};
        doc->LocalSettings()->Paging = 50;

        auto& share = engine.Share();
        // Ids come from engine field 1; each ServeField below maps an engine field number to a
        // member, which is what makes log lines like "share 4(7)" read the file's name.
        files.ServeIds(share, 1);
        files.ServeField(share, 3, &File::path);
        files.ServeField(share, 4, &File::name);
        files.ServeField(share, 5, &File::size);
        files.ServeField(share, 6, &File::searched);
        files.ServeField(share, 7, &File::uploaded);
        // The view calls field 12 with a second argument of 0, as the log shows "share 12(7, 0)".
        files.ServeField(share, 12, &File::hash);
    }
    ~CViewShareTest() override {
        // The view goes first, while the document and browser it was built on still exist; then
        // the MIME folder and the statics are put back for the next test.
        view.reset();
        platform::SetMimeDatabaseFolder({});
        CViewShare::FileTypeCache().clear();
        CViewShare::ProcessSortState() = {};
    }

    // Assigning by id replaces any earlier record with the same id.
    void Add(int32_t id, File file) { files[id] = std::move(file); }

    // Opened, loaded, with a row template that shows every tag.
    void Open(const std::string& row =
                  "<TR><fileid>|<filename>|<filesize>|<filetype>|"
                  "<filesearhced>|<fileuploaded>|<filehashed></TR>") {
        view = std::make_unique<CViewShare>(*doc, browser);
        view->OnInitialUpdate();
        LoadPage();
        Send({"SetSharedFilesHeaderTemplate", "<TABLE>"});
        Send({"SetSharedFilesTemplate", row});
        Send({"SetSharedFilesFooterTemplate", "</TABLE>"});
        // The view reads nothing from the engine until the page asks, so after this the log starts
        // empty.
        engine.ClearLog();
    }

    // The list that the last command sent.
    std::string List() {
        const auto items = page->SetDataItems();
        return items.empty() ? "<none>" : items.back();
    }

    std::string Reply(std::initializer_list<std::string> tokens) {
        // Clearing first means only the replies to this command are counted.
        page->calls.clear();
        Send(tokens);
        const auto items = page->SetDataItems();
        // A missing or doubled reply yields a count marker such as "<0 replies>", so it can never
        // equal an expected value.
        return items.size() == 1 ? items[0] : "<" + std::to_string(items.size()) + " replies>";
    }

    // A MIME database of one type, its glob and its comment (as XML text).
    void UseMimeDatabase(const std::string& type, const std::string& glob,
                         const std::string& comment) {
        const auto folder = machine_.Scratch() / "mime";
        // The globs2 line is weight, type and glob joined by colons; the comment goes in as XML
        // text, so entities in it are decoded when read.
        testing_support::WriteFile(folder / "globs2", "50:" + type + ":" + glob + "\n");
        testing_support::WriteFile(
            folder / (type + ".xml"),
            "<mime-type type=\"" + type + "\"><comment>" + comment + "</comment></mime-type>");
        platform::SetMimeDatabaseFolder(folder);
    }

    // The names of the listed files, in list order.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        // Files() is the view's kept list in its current order, so this follows every sort.
        for (const auto& file : view->Files()) names.push_back(file.name);
        return names;
    }

    testing_support::EngineRecords<File> files;
    std::unique_ptr<CViewShare> view;
};

TEST_F(CViewShareTest, LoadSharedListSendsTheRowsAndCallsOnUpdate) {
    Add(7, {.name = "Song <1>.MP3",
            .size = 1536000,
            .searched = 1234,
            .uploaded = 5,
            .hash = "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5"});
    Add(8, {.name = "notes", .size = 1023});
    Open();
    EXPECT_TRUE(engine.LogLines().empty()) << "nothing is read before the page asks";
    page->calls.clear();

    Send({"LoadSharedList", "SharedList"});
    EXPECT_EQ(page->FunctionsCalled(), (std::vector<std::string>{"SetData", "OnUpdate"}));
    // Templates come back lower-cased and names are HTML-escaped; 1536000 bytes is 1500 KB, 1234
    // gets a thousands separator, and the types fall back to "MP3 File" and, with no extension,
    // "File".
    EXPECT_EQ(List(), "SharedList" + S +
                          "<table>"
                          "<tr>7|Song &lt;1&gt;.MP3|1500|MP3 File|1,234|5|Yes</tr>"
                          "<tr>8|notes|0|File|0|0|No</tr>"
                          "</table>");
    // For each file the path is read first, then the name, hash, size, searched and uploaded
    // counts, in engine id order.
    EXPECT_EQ(engine.LogLines("share"),
              (std::vector<std::string>{"share 1()", "share 3(7)", "share 4(7)", "share 12(7, 0)",
                                        "share 5(7)", "share 6(7)", "share 7(7)", "share 3(8)",
                                        "share 4(8)", "share 12(8, 0)", "share 5(8)", "share 6(8)",
                                        "share 7(8)"}));
    // OnUpdate is called with no arguments after the list is set.
    EXPECT_TRUE(page->CallsTo("OnUpdate")[0].empty());
}

TEST_F(CViewShareTest, TotalsAndCounts) {
    Add(1, {.name = "a.avi", .size = 1536000, .searched = 1000, .uploaded = 2});
    Add(2, {.name = "b.avi", .size = 614400, .searched = 500, .uploaded = 3});
    // The empty path leaves gone.avi out of the count, the size, the searched total and the ending
    // number.
    Add(3, {.name = "gone.avi", .size = 999999999, .searched = 7, .path = ""});
    Open();
    Send({"LoadSharedList", "L"});
    EXPECT_EQ(Reply({"GetTotalFilesShared", "n"}), "n" + S + "2");
    // The reply is in MB: 1500 KB + 600 KB = 2100 KB, and 2100 / 1024 rounds down to 2.
    EXPECT_EQ(Reply({"GetTotalSharedSize", "mb"}), "mb" + S + "2");  // 2100 KB
    EXPECT_EQ(Reply({"GetTotalSearched", "s"}), "s" + S + "1,500");
    EXPECT_EQ(Reply({"GetTotalUploaded", "u"}), "u" + S + "5");
    // Two files fit in one page of 50, so the list is not paged and the range is 0 to 2.
    EXPECT_EQ(Reply({"IsPaged", "p"}), "p" + S + "0");
    EXPECT_EQ(Reply({"GetStartingFileNumber", "f"}), "f" + S + "0");
    EXPECT_EQ(Reply({"GetEndingFileNumber", "e"}), "e" + S + "2");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.avi", "b.avi"}));
    // Wrong counts are ignored.
    EXPECT_EQ(Reply({"GetTotalFilesShared"}), "<0 replies>");
    EXPECT_EQ(Reply({"IsPaged", "p", "q"}), "<0 replies>");
}

TEST_F(CViewShareTest, AFileWithoutAPathStillTakesItsPlaceInPaging) {
    doc->LocalSettings()->Paging = 2;
    Add(1, {.name = "one"});
    Add(2, {.name = "two", .path = ""});
    Add(3, {.name = "three"});
    Add(4, {.name = "four"});
    Open("<fileid>,");
    Send({"LoadSharedList", "L"});
    // The first render pages over the engine's ids: page 0 with two per page holds ids 1 and 2,
    // and 2 has no path, so only one row shows.
    EXPECT_EQ(List(), "L" + S + "<table>1,</table>");
    EXPECT_EQ(view->Files().size(), 3u) << "the file without a path is not kept";
    // Refreshing pages through the kept files only: page 1 is position 2 of 1, 3, 4.
    Send({"GoToNextPage"});
    EXPECT_EQ(List(), "L" + S + "<table>4,</table>");
}

TEST_F(CViewShareTest, PagingTable) {
    // 120 files at 50 per page give pages 0, 1 and 2; the last page covers positions 100 to 120.
    for (int32_t id = 1; id <= 120; ++id) Add(id, {.name = "f" + std::to_string(id)});
    Open("<fileid>,");
    Send({"LoadSharedList", "L"});
    EXPECT_EQ(Reply({"IsPaged", "p"}), "p" + S + "1");

    struct Step {
        std::string command;
        int32_t page;
        std::string start, end;
    };
    // Each step gives the page the command lands on and its start and end positions: Prev on page
    // 0 and Next on the last page stay put, and command names match without regard to case.
    const Step steps[] = {
        {"GoToPrevPage", 0, "0", "50"},    {"GoToNextPage", 1, "50", "100"},
        {"GoToNextPage", 2, "100", "120"}, {"GoToNextPage", 2, "100", "120"},
        {"GoToPrevPage", 1, "50", "100"},  {"GoToLastPage", 2, "100", "120"},
        {"gotofirstpage", 0, "0", "50"},
    };
    for (const Step& step : steps) {
        Send({step.command});
        EXPECT_EQ(view->CurrentPage(), step.page) << step.command;
        EXPECT_EQ(Reply({"GetStartingFileNumber", "s"}), "s" + S + step.start) << step.command;
        EXPECT_EQ(Reply({"GetEndingFileNumber", "e"}), "e" + S + step.end) << step.command;
    }
    Send({"GoToLastPage"});
    std::string lastRows;
    for (int32_t id = 101; id <= 120; ++id) lastRows += std::to_string(id) + ",";
    EXPECT_EQ(List(), "L" + S + "<table>" + lastRows + "</table>");
}

TEST_F(CViewShareTest, PagingEdges) {
    for (int32_t id = 1; id <= 50; ++id) Add(id, {.name = "f"});
    Open("<fileid>,");
    Send({"LoadSharedList", "L"});
    // 50 files fill exactly one page, so IsPaged is 0 and GoToLastPage stays on page 0.
    EXPECT_EQ(Reply({"IsPaged", "p"}), "p" + S + "0") << "exactly one full page";
    Send({"GoToLastPage"});
    EXPECT_EQ(view->CurrentPage(), 0);

    // Records per page below 1 counts as 50.
    Add(51, {.name = "f"});
    doc->LocalSettings()->Paging = 0;
    // With Paging at 0 the view uses 50 per page, so file 51 opens a second page holding only that
    // file.
    Send({"LoadSharedList", "L"});
    EXPECT_EQ(Reply({"IsPaged", "p"}), "p" + S + "1");
    Send({"GoToLastPage"});
    EXPECT_EQ(view->CurrentPage(), 1);
    EXPECT_EQ(List(), "L" + S + "<table>51,</table>");
}

TEST_F(CViewShareTest, SortingTable) {
    Add(1, {.name = "beta.mp3", .size = 3000, .searched = 5, .uploaded = 1, .hash = "H"});
    Add(2, {.name = "Alpha.txt", .size = 1000, .searched = 9, .uploaded = 1});
    Add(3, {.name = "alpha.TXT", .size = 500, .searched = 5, .uploaded = 0, .hash = "H"});
    Add(4, {.name = "gamma.avi", .size = 2000, .searched = 0, .uploaded = 7});
    Open("<filename>,");
    Send({"LoadSharedList", "L"});

    struct Step {
        std::string command;
        std::vector<std::string> names;
    };
    const Step steps[] = {
        // The state starts at name, descending: the first name sort toggles to ascending.
        // Names equal without regard to case are ordered by size.
        {"SortByName", {"alpha.TXT", "Alpha.txt", "beta.mp3", "gamma.avi"}},
        {"SortByName", {"gamma.avi", "beta.mp3", "Alpha.txt", "alpha.TXT"}},
        {"SortBySize", {"beta.mp3", "gamma.avi", "Alpha.txt", "alpha.TXT"}},
        {"SortBySize", {"alpha.TXT", "Alpha.txt", "gamma.avi", "beta.mp3"}},
        // Types: "AVI File" < "MP3 File" < "TXT File"; equal types by sort name.
        {"SortByType", {"gamma.avi", "beta.mp3", "alpha.TXT", "Alpha.txt"}},
        // Searched, largest first; equal counts by sort name.
        {"SortBySearched", {"Alpha.txt", "beta.mp3", "alpha.TXT", "gamma.avi"}},
        {"SortByUploaded", {"gamma.avi", "beta.mp3", "Alpha.txt", "alpha.TXT"}},
        // Files still waiting for their hash first.
        {"SortByHashed", {"Alpha.txt", "gamma.avi", "alpha.TXT", "beta.mp3"}},
        {"SortByHashed", {"beta.mp3", "alpha.TXT", "gamma.avi", "Alpha.txt"}},
    };
    for (const Step& step : steps) {
        Send({step.command});
        EXPECT_EQ(Names(), step.names) << step.command;
        std::string rows;
        for (const std::string& name : step.names) rows += name + ",";
        EXPECT_EQ(List(), "L" + S + "<table>" + rows + "</table>") << step.command;
    }
    // After two hashed sorts the shared state is hashed, descending; it is kept after the view's
    // list is rebuilt.
    EXPECT_EQ(CViewShare::ProcessSortState().key, CViewShare::kSortByHashed);
    EXPECT_TRUE(CViewShare::ProcessSortState().descending);

    // A reload brings back the engine's order; the sort state stays.
    Send({"LoadSharedList", "L"});
    // The engine's id order comes back, and the saved sort is not applied again on reload.
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"beta.mp3", "Alpha.txt", "alpha.TXT", "gamma.avi"}));
}

TEST_F(CViewShareTest, DescendingPutsEqualFilesInReverseOfTheirOrder) {
    std::vector<CViewShare::SharedFile> list;
    for (int32_t id = 1; id <= 5; ++id) {
        CViewShare::SharedFile file;
        file.fileId = id;
        file.name = file.sortName = "n";
        file.size = id % 2 ? 10u : 20u;
        list.push_back(file);
    }
    // A stable ascending sort by size gives 1, 3, 5, 2, 4; descending is the exact reverse of
    // that, 4, 2, 5, 3, 1.
    CViewShare::SortFiles(list, {CViewShare::kSortBySize, true});
    std::vector<int32_t> ids;
    for (const auto& file : list) ids.push_back(file.fileId);
    EXPECT_EQ(ids, (std::vector<int32_t>{4, 2, 5, 3, 1}));

    // Sorting ascending from 4, 2, 5, 3, 1 keeps equal sizes in their current order, giving 5, 3,
    // 1, 4, 2.
    CViewShare::SortFiles(list, {CViewShare::kSortBySize, false});
    ids.clear();
    for (const auto& file : list) ids.push_back(file.fileId);
    EXPECT_EQ(ids, (std::vector<int32_t>{5, 3, 1, 4, 2})) << "ascending keeps the order of equals";
}

TEST_F(CViewShareTest, RefreshShowsCurrentValuesButSortsOnThoseOfTheLastReload) {
    Add(1, {.name = "a", .size = 1024, .searched = 1});
    Add(2, {.name = "b", .size = 2048, .searched = 2});
    Open("<filename>:<filesearhced>:<filehashed>,");
    Send({"LoadSharedList", "L"});

    files[1].searched = 50;
    files[1].hash = "H";
    // Event 1 carries the changed file's id; the row and the totals read current values, so
    // searched becomes 50 and the total 1 + ... is now 50 + 2 = 52.
    engine.Share().FireEvent(1, {Variant(int32_t{1})});  // a file changed
    EXPECT_EQ(List(), "L" + S + "<table>a:50:Yes,b:2:No,</table>");
    EXPECT_EQ(Reply({"GetTotalSearched", "t"}), "t" + S + "52");

    Send({"SortBySearched"});  // largest first, by the values of the last reload
    // The sort key is still the searched counts from the last reload, 1 and 2, so b, with 2, comes
    // first.
    EXPECT_EQ(List(), "L" + S + "<table>b:2:No,a:50:Yes,</table>");

    engine.Share().FireEvent(2, {});  // the engine reloaded its files
    Send({"SortBySearched"});         // toggled to ascending, now on the reloaded values
    // After the reload, a has 50 and b has 2, so ascending puts b first.
    EXPECT_EQ(List(), "L" + S + "<table>b:2:No,a:50:Yes,</table>");
    Send({"SortBySearched"});
    EXPECT_EQ(List(), "L" + S + "<table>a:50:Yes,b:2:No,</table>");
}

TEST_F(CViewShareTest, BeforeTheListIsLoadedEventsOnlyCallOnUpdate) {
    Add(1, {.name = "a"});
    Open();
    page->calls.clear();
    // With no list loaded yet, both the file-changed event and the reload event only call
    // OnUpdate.
    engine.Share().FireEvent(1, {Variant(int32_t{1})});
    engine.Share().FireEvent(2, {});
    EXPECT_EQ(page->FunctionsCalled(), (std::vector<std::string>{"OnUpdate", "OnUpdate"}));
    // The reload event still read the files, so the count is known without a LoadSharedList.
    EXPECT_EQ(Reply({"GetTotalFilesShared", "n"}), "n" + S + "1") << "the reload read the files";
}

TEST_F(CViewShareTest, WithoutARowTemplateNothingHappens) {
    Add(1, {.name = "a"});
    view = std::make_unique<CViewShare>(*doc, browser);
    view->OnInitialUpdate();
    LoadPage();
    engine.ClearLog();
    Send({"LoadSharedList", "L"});
    engine.Share().FireEvent(2, {});
    // With no row template sent, neither the load command nor the reload event reaches the page or
    // the engine.
    EXPECT_TRUE(page->calls.empty());
    EXPECT_TRUE(engine.LogLines("share").empty());
}

TEST_F(CViewShareTest, TypeTextsAreAskedOncePerExtension) {
    EXPECT_EQ(CViewShare::FileTypeText("a.mp3"), "MP3 File");
    EXPECT_EQ(CViewShare::FileTypeText("no extension"), "File");
    // Only the last extension counts, and the cache key keeps its case, so ".Mp3" is a new entry.
    EXPECT_EQ(CViewShare::FileTypeText("a.b.Mp3"), "MP3 File") << "a new extension: .Mp3";

    // A database that appears later does not change extensions already asked about.
    UseMimeDatabase("audio/mpeg", "*.mp3", "MP3 audio");
    EXPECT_EQ(CViewShare::FileTypeText("b.mp3"), "MP3 File");
    EXPECT_EQ(CViewShare::FileTypeText("b.MP3"), "MP3 audio");
    // The four cached keys are mp3, the no-extension case, Mp3 and MP3; only MP3, asked about
    // after the database appeared, got the database comment.
    EXPECT_EQ(CViewShare::FileTypeCache().size(), 4u);
}

TEST_F(CViewShareTest, TypeTextIsEscapedInRows) {
    UseMimeDatabase("x/odd", "*.odd", "A &lt;b&gt; &amp; c");
    Add(1, {.name = "f.odd"});
    Open("<filetype>");
    Send({"LoadSharedList", "L"});
    // The XML decodes the comment to "A <b> & c", and the row escapes it again.
    EXPECT_EQ(List(), "L" + S + "<table>A &lt;b&gt; &amp; c</table>");
}

TEST_F(CViewShareTest, RunFileOpensTheFilesPath) {
    testing_support::FakeShell shell;
    Add(4, {.name = "a.mp3", .path = "C:\\Music\\a.mp3"});
    Add(5, {.name = "gone", .path = ""});
    Open();
    // RunFile reads the path, field 3, and opens it through the shell; file 5's empty path is read
    // but nothing is opened.
    Send({"RunFile", "4"});
    Send({"RunFile", "5"});
    // With no id token the command is dropped before any engine read.
    Send({"RunFile"});
    EXPECT_EQ(shell.opened,
              (std::vector<testing_support::FakeShell::Opened>{{"open", "C:\\Music\\a.mp3"}}));
    EXPECT_EQ(engine.LogLines(), (std::vector<std::string>{"share 3(4)", "share 3(5)"}));
}

TEST_F(CViewShareTest, DestroyClearsTheSlot) {
    Open();
    EXPECT_EQ(doc->GetPageWindow(PageSlot::Shared), view.get());
    EXPECT_TRUE(browser.navigations.at(0).ends_with("/Gui/Templates/shared.html"));
    view->OnDestroy();
    // OnDestroy removes the view from the document's Shared slot.
    EXPECT_EQ(doc->GetPageWindow(PageSlot::Shared), nullptr);
}

}  // namespace
