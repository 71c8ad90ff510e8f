// The five event sinks: what each engine event reaches, through the engine
// host's page slots and its list of open search pages.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/app/CAutDownloadSink.h"
#include "client/app/CAutNetworkSink.h"
#include "client/app/CAutSearchSink.h"
#include "client/app/CAutShareSink.h"
#include "client/app/CAutUploadSink.h"
#include "client/app/Cwynp2pApp.h"
#include "client/app/Cwynp2pDoc.h"
#include "client/app/PageWindow.h"
#include "client/support/FakeEngine.h"
#include "platform/automation/SafeArray.h"
#include "support/TempPlatformRoot.h"

using platform::Variant;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::FakeEngine;
using testing_support::Int;
using testing_support::PlatformTest;

namespace {

// A page that writes down every entry that reaches it.
class RecordingPage : public PageWindow {
  public:
    // The default of -1 is for pages that run no search. Pages that share an id receive the same
    // search events.
    explicit RecordingPage(int32_t searchId = -1) : searchId_(searchId) {}

    // Each override appends a fixed entry, so tests can compare which calls reached a page and in
    // what order.
    void OnNetworkChange() override { entries.push_back("network change"); }
    int32_t SearchId() const override { return searchId_; }
    void OnResultAdded(int32_t id) override { entries.push_back("added " + std::to_string(id)); }
    void OnResultUpdated(int32_t id) override {
        entries.push_back("updated " + std::to_string(id));
    }
    void OnSearchProgress() override { entries.push_back("progress"); }
    void OnSharedFilesUpdate() override { entries.push_back("shared update"); }
    void OnSharedFilesReload() override { entries.push_back("shared reload"); }
    void OnDownloadUpdate(int32_t id) override {
        entries.push_back("download " + std::to_string(id));
    }

    std::vector<std::string> entries;

  private:
    int32_t searchId_;
};

}  // namespace

// The document is built in the constructor, so every test starts with the sinks advised on the
// fake. doc_ is declared last and so is destroyed before app_ and engine_.
class EngineSinksTest : public PlatformTest {
  protected:
    EngineSinksTest() {
        const std::string folder = (machine_.Scratch() / "engine").string() + "/";
        std::filesystem::create_directories(folder);
        engine_.SetEngineFolder(folder);
        doc_ = std::make_unique<Cwynp2pDoc>(&app_, engine_.Creator());
    }

    FakeEngine engine_;
    Cwynp2pApp app_;
    std::unique_ptr<Cwynp2pDoc> doc_;
};

// Search events carry the search id first. The document forwards each one to every page in
// SearchPages whose SearchId matches. So both pages with id 7 get result 100, and an event for id
// 9 reaches no page.
TEST_F(EngineSinksTest, SearchEventsReachOnlyThePagesRunningThatSearch) {
    RecordingPage first(7), other(8), second(7);
    // SearchPages returns the document's list by reference, so this assignment replaces the pages
    // it iterates.
    doc_->SearchPages() = {&first, &other, &second};

    engine_.Search().FireEvent(2, {Int(7), Int(100)});  // OnResult
    engine_.Search().FireEvent(1, {Int(7), Int(100)});  // OnUpdate
    engine_.Search().FireEvent(5, {Int(8)});            // OnProgress
    engine_.Search().FireEvent(2, {Int(9), Int(101)});  // a search no page runs

    EXPECT_THAT(first.entries, ElementsAre("added 100", "updated 100"));
    EXPECT_THAT(second.entries, ElementsAre("added 100", "updated 100"));
    EXPECT_THAT(other.entries, ElementsAre("progress"));
}

// Network, share and download events go to the page in the matching slot, and are dropped quietly
// when the slot is empty. The upload event reaches no page, not even transfers, and the search
// page gets none of these events.
TEST_F(EngineSinksTest, SinglePageEventsReachTheOpenPageOfTheirKind) {
    RecordingPage home, shared, transfers, search(1);
    doc_->SearchPages() = {&search};

    // Nothing open: every event is dropped.
    engine_.Network().FireEvent(1, {Int(3)});
    engine_.Share().FireEvent(1, {Int(3)});
    engine_.Share().FireEvent(2, {});
    engine_.Download().FireEvent(1, {Int(3)});

    // Slots are filled only now, so the four events fired above must leave no entry on any page.
    doc_->SetPageWindow(PageSlot::Home, &home);
    doc_->SetPageWindow(PageSlot::Shared, &shared);
    doc_->SetPageWindow(PageSlot::Transfers, &transfers);
    engine_.Network().FireEvent(1, {Int(3)});
    engine_.Share().FireEvent(1, {Int(4)});
    engine_.Share().FireEvent(2, {});
    engine_.Download().FireEvent(1, {Int(5)});
    engine_.Upload().FireEvent(1, {Int(6)});

    EXPECT_THAT(home.entries, ElementsAre("network change"));
    EXPECT_THAT(shared.entries, ElementsAre("shared update", "shared reload"));
    EXPECT_THAT(transfers.entries, ElementsAre("download 5"));
    EXPECT_THAT(search.entries, IsEmpty());
}

// The ignored events are fired with argument lists shaped like real ones, including a safe array
// passed by reference. This shows the sinks accept them and forward nothing.
TEST_F(EngineSinksTest, EventsTheClientDoesNotUseAreAcceptedAndDropped) {
    RecordingPage home, transfers, search(1);
    doc_->SetPageWindow(PageSlot::Home, &home);
    doc_->SetPageWindow(PageSlot::Transfers, &transfers);
    doc_->SearchPages() = {&search};
    Variant packet(platform::SafeArray(std::vector<int32_t>{1, 2, 3}));

    engine_.Network().FireEvent(4, {Int(1)});
    engine_.Network().FireEvent(5, {Int(1), Variant("challenge")});
    engine_.Network().FireEvent(6, {Int(1), Variant(true), Variant(uint32_t{2}), Int(3),
                                    Variant::Ref(&packet), Int(4), Variant(false), Int(5)});
    engine_.Network().FireEvent(7, {Int(1), Variant(true), Variant(uint32_t{2}), Int(3),
                                    Variant::Ref(&packet), Int(4), Variant(false)});
    engine_.Search().FireEvent(3, {Int(1)});
    engine_.Search().FireEvent(4, {Int(1), Int(2), Int(3)});
    engine_.Search().FireEvent(6, {Int(1)});
    engine_.Upload().FireEvent(1, {Int(1)});

    EXPECT_THAT(home.entries, IsEmpty());
    EXPECT_THAT(transfers.entries, IsEmpty());
    EXPECT_THAT(search.entries, IsEmpty());
    // core 12 in the log shows start-up ran to its end, so the empty pages are not the result of a
    // failed start.
    EXPECT_THAT(engine_.LogLines(), testing::Contains("core 12()"));  // started normally
}

// Destroying the document unadvises its sinks. So later events reach neither the slot page nor the
// search page, even though both pages are still alive.
TEST_F(EngineSinksTest, AfterTeardownNoEventReachesAPage) {
    RecordingPage home, search(1);
    doc_->SetPageWindow(PageSlot::Home, &home);
    doc_->SearchPages() = {&search};
    doc_.reset();
    engine_.Network().FireEvent(1, {Int(1)});
    engine_.Search().FireEvent(2, {Int(1), Int(2)});
    EXPECT_THAT(home.entries, IsEmpty());
    EXPECT_THAT(search.entries, IsEmpty());
}

// Each sink resolves its event names to the ids the other tests fire with. For example, the search
// sink maps OnResult to 2, the id used for results above.
TEST_F(EngineSinksTest, SinksAnswerTheEventNamesOfTheirTables) {
    CAutNetworkSink network(doc_.get());
    CAutShareSink share(doc_.get());
    CAutSearchSink search(doc_.get());
    CAutDownloadSink download(doc_.get());
    CAutUploadSink upload(doc_.get());
    struct Case {
        platform::Dispatch* sink;
        const char* name;
        platform::DispId id;
    } const cases[] = {
        {&network, "OnChange", 1},
        {&network, "OnAuthenticate", 4},
        {&network, "OnChallenge", 5},
        {&network, "OnPacketIncoming2", 6},
        {&network, "OnPacketOutgoing2", 7},
        {&share, "OnUpdate", 1},
        {&share, "OnReload", 2},
        {&search, "OnUpdate", 1},
        {&search, "OnResult", 2},
        {&search, "OnRefresh", 3},
        {&search, "OnBrowseUpdate", 4},
        {&search, "OnProgress", 5},
        {&search, "OnPaused", 6},
        {&download, "OnUpdate", 1},
        {&upload, "OnUpdate", 1},
    };
    for (const Case& c : cases) {
        // The -1 start makes an unchanged id visible when a lookup fails.
        platform::DispId id = -1;
        EXPECT_EQ(c.sink->GetIDsOfNames(c.name, id), platform::S_OK) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
}
