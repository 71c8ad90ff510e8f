/*
 * Checks CViewTransfers, the page listing downloads and uploads, against fake engine records
 * served by field number and a fake page that records SetData calls. Open builds the view with a
 * link handler that records the links it is given, runs OnInitialUpdate and loads the page;
 * SendTemplates then supplies the row templates and the target ids the lists are sent to. The
 * lists are built on each firing of the refresh timer, and only once templates, targets and an
 * active main window are all present; a download event for an unseen id also sends the download
 * list at once. Single-value commands answer through Reply, and other commands call the engine,
 * some followed by a fresh list.
 */
#include "client/pages/CViewTransfers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/app/Cwynp2pDoc.h"
#include "client/support/EngineRecords.h"
#include "client/support/FakeShell.h"
#include "client/support/PageTest.h"
#include "platform/automation/Date.h"

namespace {

using platform::Variant;

// Each reply and list is the target name, this separator, then the value.
const std::string S = "|SEPERATOR|";

// What the engine knows of one download.
struct Download {
    // Codes as the status texts map them: 1 waiting, 2 pending, 3 searching or connecting, 6
    // receiving, 8 closed, 9 completed, 10 waiting to retry, 11 remotely queued; any other code is
    // Unknown.
    int32_t status = 1;
    std::string name = "file.bin";
    // Bytes received; the percent is done times 100 over size, rounded down.
    int32_t done = 0;
    int32_t size = 0;
    int32_t hosts = 0;
    bool searching = false;
    bool retrying = false;
    int32_t retryIn = 0;
    // Number of hosts sending; above 1 the receiving text adds "from N Hosts".
    int32_t from = 0;
    // A non-empty reason replaces "Closed" for status 8, HTML-escaped.
    std::string reason{};
    int32_t speed = 0;
    int32_t secondsLeft = 0;
    // The host number being tried, shown as "Host tried of hosts" while connecting or retrying.
    int32_t tried = 0;
};

struct Upload {
    // 5 shows as Sending and 4 as Connected; 11 shows the queue position, and uploads with status
    // 8 or 9 are left out of the list.
    int32_t status = 5;
    std::string name = "up.bin";
    // Shown as a 12-hour time of day; a date the calendar cannot show, such as NaN, leaves the
    // time empty.
    platform::Date started{};
    int32_t sent = 0;
    int32_t speed = 0;
    int32_t secondsLeft = 0;
    std::string closedText{};
    int32_t queuePosition = 0;
};

class CViewTransfersTest : public testing_support::PageTest {
  protected:
    CViewTransfersTest() {
        auto& download = engine.Download();
        downloads.ServeIds(download, 1);
        downloads.ServeField(download, 2, &Download::status);
        downloads.ServeField(download, 4, &Download::name);
        downloads.ServeField(download, 5, &Download::done);
        downloads.ServeField(download, 6, &Download::size);
        downloads.ServeField(download, 7, &Download::hosts);
        downloads.ServeField(download, 8, &Download::searching);
        downloads.ServeField(download, 9, &Download::retrying);
        downloads.ServeField(download, 10, &Download::retryIn);
        downloads.ServeField(download, 11, &Download::from);
        downloads.ServeField(download, 12, &Download::reason);
        downloads.ServeField(download, 13, &Download::speed);
        downloads.ServeField(download, 14, &Download::secondsLeft);
        downloads.ServeField(download, 15, &Download::tried);

        auto& upload = engine.Upload();
        // Upload ids come from field 8, while field 1 is the upload's status; the view reads each
        // status when it takes the ids.
        uploads.ServeIds(upload, 8);
        uploads.ServeField(upload, 1, &Upload::status);
        uploads.ServeField(upload, 2, &Upload::name);
        uploads.ServeField(upload, 3, &Upload::started);
        uploads.ServeField(upload, 4, &Upload::sent);
        uploads.ServeField(upload, 6, &Upload::speed);
        uploads.ServeField(upload, 7, &Upload::secondsLeft);
        uploads.ServeField(upload, 11, &Upload::closedText);
        uploads.ServeField(upload, 17, &Upload::queuePosition);
    }
    // The view goes first, while the fakes it was built on still exist.
    ~CViewTransfersTest() override { view.reset(); }

    // The view opened and its page loaded; the engine log starts empty.
    void Open() {
        // The handler stands in for the application's link opener: it records each link and
        // reports it as taken.
        view = std::make_unique<CViewTransfers>(*doc, browser, [this](std::string_view link) {
            links.emplace_back(link);
            return true;
        });
        view->OnInitialUpdate();
        LoadPage();
        engine.ClearLog();
    }

    // The page's row templates and targets, as the template sends them.
    void SendTemplates() {
        // Downloads with status 9 use the completed template and the rest use the incomplete one;
        // the two IDs name the page elements the lists are sent to.
        Send({"SetDownloadFilesHeaderTemplate", "<TABLE>"});
        Send({"SetCompletedDownloadFilesTemplate",
              "<TR class=Done><downloadid>:<downloadname>:<downloadstatus></TR>"});
        Send({"SetIncompleteDownloadFilesTemplate",
              "<TR><downloadid>:<downloadname>:<downloadstatus>:<downloadsize>:"
              "<downloadcomplete>:<downloadspeed>:<downloadeta></TR>"});
        Send({"SetDownloadFilesFooterTemplate", "</TABLE>"});
        Send({"SetDownloadID", "DownList"});
        Send({"SetUploadFilesHeaderTemplate", "<UL>"});
        Send({"SetUploadFilesTemplate",
              "<LI><uploadid>:<uploadname>:<uploadtime>:<uploadstatus>:<uploadbytessent>:"
              "<uploadestimatedtime>:<uploadspeed>"});
        Send({"SetUploadFilesFooterTemplate", "</UL>"});
        Send({"SetUploadID", "UpList"});
    }

    // The single reply to one command.
    std::string Reply(std::initializer_list<std::string> tokens) {
        page->calls.clear();
        Send(tokens);
        const auto items = page->SetDataItems();
        return items.size() == 1 ? items[0] : "<" + std::to_string(items.size()) + " replies>";
    }

    testing_support::EngineRecords<Download> downloads;
    testing_support::EngineRecords<Upload> uploads;
    std::vector<std::string> links;
    std::unique_ptr<CViewTransfers> view;
};

TEST_F(CViewTransfersTest, InitialUpdateShowsTheTemplateAndStartsTheTimer) {
    downloads[3] = {};
    uploads[4] = {};
    // A null link handler is accepted when no link is sent.
    view = std::make_unique<CViewTransfers>(*doc, browser, nullptr);
    view->OnInitialUpdate();
    ASSERT_EQ(browser.navigations.size(), 1u);
    EXPECT_TRUE(browser.navigations[0].ends_with("/Gui/Templates/transfers.html"))
        << browser.navigations[0];
    EXPECT_EQ(browser.windowText, "Transfers");
    EXPECT_EQ(doc->GetPageWindow(PageSlot::Transfers), view.get());
    EXPECT_EQ(browser.timers.at(CViewTransfers::kRefreshTimer), 1000u);
    // Initial update reads the download ids, the upload ids and each upload's status, in that
    // order.
    EXPECT_EQ(engine.LogLines(),
              (std::vector<std::string>{"download 1()", "upload 8()", "upload 1(4)"}));
    EXPECT_EQ(view->DownloadIds(), std::vector<int32_t>{3});
    EXPECT_EQ(view->UploadIds(), std::vector<int32_t>{4});

    view->OnDestroy();
    EXPECT_EQ(doc->GetPageWindow(PageSlot::Transfers), nullptr);
    // OnDestroy both clears the Transfers slot and stops the refresh timer.
    EXPECT_TRUE(browser.timers.empty());
}

TEST_F(CViewTransfersTest, DownloadStatusTexts) {
    Open();
    struct Case {
        Download download;
        std::string expected;
    };
    Download receiving;
    receiving.status = 6;
    receiving.size = 1000000;
    receiving.done = 333333;
    receiving.from = 1;
    Download fromThree = receiving;
    fromThree.from = 3;
    Download sizeZero = receiving;
    sizeZero.size = 0;
    Download nearlyDone = receiving;
    nearlyDone.done = 999999;
    Download large = receiving;
    large.size = 2000000000;
    large.done = 1999999999;

    // Status 3 shows searching whenever the searching flag is set, even while retrying; without
    // it, retrying picks "Retrying" over "Connecting", and one host is singular.
    const Case cases[] = {
        {{.status = 1}, "Waiting, more hosts needed"},
        {{.status = 2, .hosts = 1}, "Pending, 1 Host Found"},
        {{.status = 2, .hosts = 3}, "Pending, 3 Hosts Found"},
        {{.status = 2, .hosts = 0}, "Pending, 0 Hosts Found"},
        {{.status = 3, .hosts = 0, .searching = true}, "Searching... 0 Hosts Found"},
        {{.status = 3, .hosts = 1, .searching = true, .retrying = true},
         "Searching... 1 Host Found"},
        {{.status = 3, .hosts = 5, .retrying = true, .tried = 2}, "Retrying Host 2 of 5"},
        {{.status = 3, .hosts = 5, .tried = 1}, "Connecting to Host 1 of 5"},
        {receiving, "Receiving, 33%"},
        {fromThree, "Receiving, 33% from 3 Hosts"},
        {sizeZero, "Receiving, 0% Complete"},
        {nearlyDone, "Receiving, 99%"},
        {large, "Receiving, 99%"},
        {{.status = 8}, "Closed"},
        {{.status = 8, .reason = "Disk <full> & \"gone\""},
         "Disk &lt;full&gt; &amp; &quot;gone&quot;"},
        {{.status = 9}, "Completed"},
        {{.status = 10, .retryIn = 30}, "Waiting to Retry in 30"},
        {{.status = 11}, "Remotely Queued..."},
        {{.status = 4}, "Unknown"},
        {{.status = 5}, "Unknown"},
        {{.status = 7}, "Unknown"},
        {{.status = 0}, "Unknown"},
    };
    for (const Case& c : cases) {
        downloads[7] = c.download;
        // Every case overwrites download 7, so each reply reads only that case's record.
        EXPECT_EQ(Reply({"GetDownloadStatus", "7", "st"}), "st" + S + c.expected) << c.expected;
    }
}

TEST_F(CViewTransfersTest, SizeSpeedAndTimeReplies) {
    Open();
    downloads[2] = {.status = 6, .done = 1536, .size = 2097152, .speed = 1536, .secondsLeft = 3599};
    // 2097152 / 1024 = 2048 KB with a thousands separator; 1536 bytes done rounds down to 1 KB; a
    // speed of 1536 bytes/s is 1.50 KB/s.
    EXPECT_EQ(Reply({"GetDownloadSize", "2", "sz"}), "sz" + S + "2,048 KB");
    EXPECT_EQ(Reply({"GetDownloadCompleted", "2", "c"}), "c" + S + "1 KB");
    EXPECT_EQ(Reply({"GetDownloadSpeed", "2", "sp"}), "sp" + S + "1.50 KB/s");
    EXPECT_EQ(Reply({"GetDownloadETA", "2", "eta"}), "eta" + S + "59 min, 59 sec");

    downloads[2].speed = 0;
    EXPECT_EQ(Reply({"GetDownloadSpeed", "2", "sp"}), "sp" + S + "0.00 KB/s");
    // A zero speed gives 0.00 KB/s and no time left: "Undetermined".
    EXPECT_EQ(Reply({"GetDownloadETA", "2", "eta"}), "eta" + S + "Undetermined");

    downloads[2].status = 2;
    downloads[2].speed = 5000;
    // Outside status 6 the speed and the time left are n/a whatever the engine reports.
    EXPECT_EQ(Reply({"GetDownloadSpeed", "2", "sp"}), "sp" + S + "n/a");
    EXPECT_EQ(Reply({"GetDownloadETA", "2", "eta"}), "eta" + S + "n/a");

    downloads[2].size = 1023;
    EXPECT_EQ(Reply({"GetDownloadSize", "2", "sz"}), "sz" + S + "0 KB");
    downloads[2].size = 2147483647;
    // The largest int32, 2147483647 bytes, rounds down to 2,097,151 KB.
    EXPECT_EQ(Reply({"GetDownloadSize", "2", "sz"}), "sz" + S + "2,097,151 KB");

    downloads[2].name = "a<b>&'c'.mp3";
    // Apostrophes are escaped as well, as &apos;.
    EXPECT_EQ(Reply({"GetDownloadName", "2", "n"}), "n" + S + "a&lt;b&gt;&amp;&apos;c&apos;.mp3");
    // Ids read as a decimal prefix: " 2x" is download 2.
    EXPECT_EQ(Reply({"GetDownloadName", " 2x", "n"}), "n" + S + "a&lt;b&gt;&amp;&apos;c&apos;.mp3");
}

TEST_F(CViewTransfersTest, TimeTexts) {
    // Under a minute shows seconds; under an hour, minutes and seconds; from 3600 on, hours and
    // minutes with seconds dropped: 7265 is 2 h 1 min 5 s, shown as "2 hr, 1 min", and hours are
    // not folded into days.
    const std::pair<int32_t, std::string> cases[] = {
        {0, "0 sec"},          {59, "59 sec"},           {60, "1 min, 0 sec"},
        {61, "1 min, 1 sec"},  {3599, "59 min, 59 sec"}, {3600, "1 hr, 0 min"},
        {7265, "2 hr, 1 min"}, {90061, "25 hr, 1 min"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(CViewTransfers::TimeText(seconds), text);
}

TEST_F(CViewTransfersTest, IsStoppedOnlyForStatusEight) {
    Open();
    for (int32_t status = 0; status <= 12; ++status) {
        downloads[1] = {.status = status};
        // Status 8 alone answers 1, across codes 0 to 12.
        EXPECT_EQ(Reply({"IsStopped", "1", "stopped"}), "stopped" + S + (status == 8 ? "1" : "0"))
            << status;
    }
}

TEST_F(CViewTransfersTest, TickSendsBothListsBuiltFromTheTemplates) {
    downloads[5] = {.status = 9, .name = "Done & Dusted", .size = 4096};
    downloads[6] = {.status = 6,
                    .name = "<b>",
                    .done = 512000,
                    .size = 1024000,
                    .from = 2,
                    .speed = 2048,
                    .secondsLeft = 75};
    platform::Date started{};
    ASSERT_TRUE(platform::Date::FromParts({2024, 3, 9, 17, 5, 0}, started));
    uploads[1] = {.status = 5,
                  .name = "song.mp3",
                  .started = started,
                  .sent = 10240,
                  .speed = 512,
                  .secondsLeft = 61};
    uploads[2] = {.status = 9, .name = "finished"};               // completed: not listed
    uploads[3] = {.status = 8, .name = "closed"};                 // stopped: not listed
    uploads[4] = {.status = 11, .name = "", .queuePosition = 2};  // no name: no row
    uploads[5] = {
        .status = 11, .name = "queued", .started = started, .secondsLeft = 61, .queuePosition = 2};
    Open();
    SendTemplates();
    page->calls.clear();

    ASSERT_TRUE(browser.FireTimer(CViewTransfers::kRefreshTimer));
    // Download 6: 512000 of 1024000 is 50%, 1000 KB in size, 500 KB done, 2048 bytes/s is 2.00
    // KB/s and 75 s is "1 min, 15 sec"; tags and attributes come out lower-cased.
    EXPECT_EQ(page->SetDataItems(),
              (std::vector<std::string>{
                  "DownList" + S +
                      "<table>"
                      "<tr class=done>5:Done &amp; Dusted:Completed</tr>"
                      "<tr>6:&lt;b&gt;:Receiving, 50% from 2 Hosts:1,000 KB:500 KB:2.00 KB/s:"
                      "1 min, 15 sec</tr>"
                      "</table>",
                  "UpList" + S +
                      "<ul>"
                      "<li>1:song.mp3:05:05 PM:Sending:10 KB:1 min, 1 sec:0.50 KB/s"
                      "<li>5:queued:05:05 PM:Number 2 in Queue:0 KB:Undetermined:0.00 KB/s"
                      "</ul>",
              }));
    // Completed and closed uploads are dropped from the ids, but the nameless one stays listed and
    // only its row is skipped.
    EXPECT_EQ(view->UploadIds(), (std::vector<int32_t>{1, 4, 5}));
}

TEST_F(CViewTransfersTest, ListsWaitForTemplatesTargetsAndAnActiveWindow) {
    downloads[5] = {.status = 9};
    uploads[1] = {};
    Open();
    page->calls.clear();
    // No templates yet.
    browser.FireTimer(CViewTransfers::kRefreshTimer);
    EXPECT_TRUE(page->SetDataItems().empty());

    Send({"SetCompletedDownloadFilesTemplate", "<c>"});
    Send({"SetIncompleteDownloadFilesTemplate", "<i>"});
    Send({"SetUploadFilesTemplate", "<u>"});
    browser.FireTimer(CViewTransfers::kRefreshTimer);
    // Templates alone are not enough: without the target ids, nothing is sent.
    EXPECT_TRUE(page->SetDataItems().empty()) << "no targets yet";

    Send({"SetDownloadID", "D"});
    Send({"SetUploadID", "U"});
    mainWindow.active = false;
    browser.FireTimer(CViewTransfers::kRefreshTimer);
    EXPECT_TRUE(page->SetDataItems().empty()) << "main window not active";

    mainWindow.active = true;
    browser.FireTimer(CViewTransfers::kRefreshTimer);
    // Templates without tags are sent as they stand, one item per list.
    EXPECT_EQ(page->SetDataItems(), (std::vector<std::string>{"D" + S + "<c>", "U" + S + "<u>"}));

    // Every tick sends both lists again, unchanged or not.
    page->calls.clear();
    browser.FireTimer(CViewTransfers::kRefreshTimer);
    EXPECT_EQ(page->SetDataItems().size(), 2u);
}

TEST_F(CViewTransfersTest, AnUploadTimeTheCalendarCannotShowIsLeftEmpty) {
    uploads[1] = {.status = 4, .name = "n", .started = {std::nan("")}};
    Open();
    Send({"SetUploadFilesTemplate", "[<uploadtime>]<uploadstatus>"});
    Send({"SetUploadID", "U"});
    page->calls.clear();
    browser.FireTimer(CViewTransfers::kRefreshTimer);
    // Status 4 reads Connected; the time between the brackets is empty.
    EXPECT_EQ(page->SetDataItems(), std::vector<std::string>{"U" + S + "[]Connected"});
}

TEST_F(CViewTransfersTest, EmptyListsAreSentAsEmptyValues) {
    uploads[1] = {.status = 9};
    Open();
    SendTemplates();
    page->calls.clear();
    browser.FireTimer(CViewTransfers::kRefreshTimer);
    // Empty lists are still sent, as the target and separator with no header or footer.
    EXPECT_EQ(page->SetDataItems(), (std::vector<std::string>{"DownList" + S, "UpList" + S}));
}

TEST_F(CViewTransfersTest, DownloadEventsAddNewDownloadsAtOnce) {
    downloads[1] = {.status = 9, .name = "one"};
    Open();
    SendTemplates();
    page->calls.clear();

    engine.Download().FireEvent(1, {Variant(int32_t{1})});
    // Event 1 carries a download id; for an id already listed, nothing is sent until the next
    // tick.
    EXPECT_TRUE(page->SetDataItems().empty()) << "a listed download waits for the tick";

    downloads[2] = {.status = 9, .name = "two"};
    engine.Download().FireEvent(1, {Variant(int32_t{2})});
    // A new id is appended and the download list alone is sent at once.
    EXPECT_EQ(view->DownloadIds(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(page->SetDataItems(),
              (std::vector<std::string>{"DownList" + S +
                                        "<table><tr class=done>1:one:Completed</tr>"
                                        "<tr class=done>2:two:Completed</tr></table>"}));

    // Gone from the engine without a reload: still listed with what the engine says.
    downloads.Erase(1);
    engine.Download().FireEvent(1, {Variant(int32_t{9})});
    // The listed id 1 is kept though the engine dropped it, and id 9 is added though the engine
    // has no record for it.
    EXPECT_EQ(view->DownloadIds(), (std::vector<int32_t>{1, 2, 9}));
}

TEST_F(CViewTransfersTest, DownloadCommandsCallTheEngine) {
    downloads[1] = {.status = 9, .name = "one"};
    downloads[2] = {.status = 9, .name = "two"};
    Open();
    SendTemplates();
    struct Case {
        std::vector<std::string> tokens;
        std::vector<std::string> engineCalls;
        size_t lists;  // SetData calls that follow
    };
    const Case cases[] = {
        {{"PauseDownload", "1"}, {"download 18(1)"}, 0},
        {{"startdownload", "2"}, {"download 17(2)"}, 0},
        {{"RunFile", "2"}, {"download 20(2)"}, 0},
        {{"FindMoreSources", "1"}, {"download 21(1)"}, 1},
        {{"RemoveDownload", "1"}, {"download 19(1)", "download 1()"}, 1},
        {{"ClearCompleted"}, {"download 16()", "download 1()"}, 1},
        {{"ClearCompleted", "extra", "tokens"}, {"download 16()", "download 1()"}, 1},
        // Wrong token counts are ignored.
        {{"PauseDownload"}, {}, 0},
        {{"RunFile", "1", "2"}, {}, 0},
        {{"IsStopped", "1"}, {}, 0},
        {{"NoSuchCommand", "1"}, {}, 0},
    };
    for (const Case& c : cases) {
        engine.ClearLog();
        page->calls.clear();
        // Commands arrive as a "wyn:" address with each token after the separator; BeforeNavigate
        // returns true in every case here.
        std::string address = "wyn:";
        for (const std::string& token : c.tokens) address += S + token;
        EXPECT_TRUE(browser.FireBeforeNavigate(address));
        // The command's own calls come first; rendering reads the engine after them.
        const std::vector<std::string> log = engine.LogLines();
        // Only the leading log lines belong to the command, because a list that follows reads the
        // engine again.
        const size_t own = std::min(log.size(), c.engineCalls.size());
        EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + own), c.engineCalls)
            << c.tokens[0];
        if (c.lists == 0) {
            // For commands that send no list, the log must hold exactly the command's own calls.
            EXPECT_EQ(log.size(), c.engineCalls.size()) << c.tokens[0];
        }
        EXPECT_EQ(page->SetDataItems().size(), c.lists) << c.tokens[0];
    }
}

TEST_F(CViewTransfersTest, ViewDownloadsExploresTheDownloadsFolder) {
    testing_support::FakeShell shell;
    engine.Prefs().Returns(33, Variant("C:\\Downloads"));
    Open();
    Send({"ViewDownloads"});
    // ViewDownloads reads preference 33 and explores that folder through the shell.
    EXPECT_EQ(engine.LogLines(), std::vector<std::string>{"prefs get 33()"});
    EXPECT_EQ(shell.opened,
              (std::vector<testing_support::FakeShell::Opened>{{"explore", "C:\\Downloads"}}));
}

TEST_F(CViewTransfersTest, DownloadUriHandsTheLinkOn) {
    Open();
    Send({"DownloadURI", "magnet:?xt=urn:sha1:X&dn=a b"});
    Send({"DownloadURI"});
    // The link reaches the handler unchanged, spaces and ampersands included; with no link token
    // the command is dropped.
    EXPECT_EQ(links, std::vector<std::string>{"magnet:?xt=urn:sha1:X&dn=a b"});
    EXPECT_TRUE(engine.LogLines().empty());
}

TEST_F(CViewTransfersTest, TemplatesAreLowerCasedTargetsAreNot) {
    downloads[1] = {.status = 1, .name = "X"};
    Open();
    Send({"SetCompletedDownloadFilesTemplate", "c"});
    Send({"SetIncompleteDownloadFilesTemplate", "<DownloadName>|<DOWNLOADSTATUS>"});
    Send({"SetDownloadID", "MixedCase"});
    page->calls.clear();
    browser.FireTimer(CViewTransfers::kRefreshTimer);
    // Template tags are matched after lower-casing, but the target id keeps its case; status 1
    // uses the incomplete template.
    EXPECT_EQ(page->SetDataItems(),
              std::vector<std::string>{"MixedCase" + S + "X|Waiting, more hosts needed"});
}

}  // namespace
