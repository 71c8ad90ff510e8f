/*
 * Tests the base page view through CommandView, which records the tokens that reach OnCommand.
 * OnInitialUpdate titles the window, puts the view in its document slot and navigates to the
 * template of its kind. Addresses containing "wyn:" are cancelled and split on "|SEPERATOR|". A
 * page-switching name runs a main-window command at once; other commands reach OnCommand. Replies
 * go to the script of the latest completed document, and OnDestroy stops timers, releases the
 * script and leaves the host.
 */
#include "client/pages/CHtmlView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/IMainWindow.h"
#include "client/support/PageTest.h"
#include "platform/BrowserControl.h"
#include "platform/Paths.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The smallest page view: writes down the commands that reach it.
class CommandView : public CHtmlView {
  public:
    using CHtmlView::CHtmlView;
    using CHtmlView::HandleCommandAddress;
    using CHtmlView::Reply;
    using CHtmlView::StartTimer;

    // Records instead of acting, so the tests see exactly which tokens were decoded.
    void OnCommand(const std::vector<std::string>& tokens) override { commands.push_back(tokens); }
    std::vector<std::vector<std::string>> commands;
};

}  // namespace

class CHtmlViewTest : public testing_support::PageTest {};

TEST_F(CHtmlViewTest, FirstUpdateTitlesRegistersAndLoadsTheTemplate) {
    GuiSettings settings;
    // The tooltip setting, not the built-in title, becomes the window text.
    settings.TransferTooltip = "My Transfers";
    app.SetSettings(settings);
    CommandView view(*doc, browser, PageKind::Transfers);
    // Constructing a view does not register it; only OnInitialUpdate does.
    EXPECT_EQ(doc->GetPageWindow(PageSlot::Transfers), nullptr);

    view.OnInitialUpdate();

    EXPECT_EQ(browser.windowText, "My Transfers");
    EXPECT_EQ(doc->GetPageWindow(PageSlot::Transfers), &view);
    ASSERT_EQ(browser.navigations.size(), 1u);
    // The template path is built under the program folder, converted to a host path and then to a
    // file URL.
    EXPECT_EQ(
        browser.navigations[0],
        platform::FileUrl(platform::ToHostPath(programFolder + "Gui/Templates/transfers.html")));
}

TEST_F(CHtmlViewTest, EachKindHasItsTemplateSlotAndTitle) {
    struct Case {
        PageKind kind;
        const char* file;
        const char* title;
    } const cases[] = {
        {PageKind::Home, "home.html", "Home"},
        {PageKind::Search, "search.html", "Search"},
        {PageKind::Transfers, "transfers.html", "Transfers"},
        {PageKind::Shared, "shared.html", "Shared Files"},
        {PageKind::Preferences, "preferences.html", "Preference"},
        {PageKind::Help, "help.html", "Help"},
    };
    for (const Case& c : cases) {
        CommandView view(*doc, browser, c.kind);
        EXPECT_STREQ(CHtmlView::TemplateFile(c.kind), c.file);
        // TitleText gives each kind's built-in title; the preferences page reads "Preference".
        EXPECT_EQ(view.TitleText(), c.title);
    }
}

TEST_F(CHtmlViewTest, CommandsAreInterceptedDecodedAndSplit) {
    CommandView view(*doc, browser, PageKind::Shared);
    view.OnInitialUpdate();

    // An ordinary address goes through: false means not cancelled.
    EXPECT_FALSE(browser.FireBeforeNavigate("file:///somewhere/page.html"));
    // Everything before the first separator is dropped, here an empty token. Percent escapes are
    // decoded after splitting, so %7C becomes a literal '|' inside the second token.
    EXPECT_TRUE(browser.FireBeforeNavigate("wyn:|SEPERATOR|Find|SEPERATOR|a%20b%7Cc"));
    // The "x" before the first separator is dropped, and so is the empty token between two
    // adjacent separators, leaving Two and 2.
    EXPECT_TRUE(browser.FireBeforeNavigate("wyn:x|SEPERATOR||SEPERATOR|Two|SEPERATOR|2"));
    // Intercepted wherever "wyn:" stands; what follows the first four
    // characters holds no separator here, so no command runs.
    EXPECT_TRUE(browser.FireBeforeNavigate("abcwyn:def"));
    // No separator at all, so even a page-switching name runs nothing.
    EXPECT_TRUE(browser.FireBeforeNavigate("wyn:ShowSearch"));

    EXPECT_THAT(view.commands, ElementsAre(ElementsAre("Find", "a b|c"), ElementsAre("Two", "2")));
    EXPECT_THAT(mainWindow.pageCommands, IsEmpty());
}

TEST_F(CHtmlViewTest, PageSwitchingCommandsRunTheMainWindowCommandAtOnce) {
    CommandView view(*doc, browser, PageKind::Search);
    view.OnInitialUpdate();
    std::vector<uint32_t> seenDuringNavigation;
    // Records each id at the moment it is sent, to show that the command runs during the
    // navigation event.
    mainWindow.onPageCommand = [&](uint32_t id) { seenDuringNavigation.push_back(id); };

    Send({"ShowSearch"});
    Send({"showhome"});
    // Names match without regard to case, and extra tokens are ignored for page switches.
    Send({"ShowTransfers", "extra", "tokens"});
    Send({"ShowShared"});
    Send({"ShowPreference"});
    Send({"ShowHelp"});

    EXPECT_THAT(mainWindow.pageCommands,
                ElementsAre(kCommandSearch, kCommandHome, kCommandTransfers, kCommandShared,
                            kCommandPreferences, kCommandHelp));
    EXPECT_EQ(seenDuringNavigation, mainWindow.pageCommands);
    // Page-switching names never reach OnCommand.
    EXPECT_THAT(view.commands, IsEmpty());
}

TEST_F(CHtmlViewTest, NothingRunsWithoutAMainWindow) {
    CommandView view(*doc, browser, PageKind::Search);
    view.OnInitialUpdate();
    // With the main window gone, addresses are still cancelled but nothing runs, page switch or
    // not.
    app.SetMainWindow(nullptr);
    EXPECT_TRUE(Send({"ShowHome"}));
    EXPECT_TRUE(Send({"Anything", "x"}));
    EXPECT_THAT(mainWindow.pageCommands, IsEmpty());
    EXPECT_THAT(view.commands, IsEmpty());
}

TEST_F(CHtmlViewTest, TheScriptOfEachLoadedDocumentTakesTheReplies) {
    CommandView view(*doc, browser, PageKind::Preferences);
    view.OnInitialUpdate();
    view.Reply("early", 1);  // before the page has loaded: quietly lost
    LoadPage();
    // Each reply calls the page's SetData with "name|SEPERATOR|value": numbers as decimal text,
    // strings unchanged.
    view.Reply("count", -3);
    view.Reply("name", "R&B");
    EXPECT_THAT(page->SetDataItems(), ElementsAre("count|SEPERATOR|-3", "name|SEPERATOR|R&B"));

    auto reloaded = std::make_shared<testing_support::FakePage>();
    browser.script = reloaded;
    // A newly completed document takes the browser's current script, so later replies go only to
    // it and the old page keeps its two calls.
    browser.FireDocumentComplete();
    view.Reply("again", 2);
    EXPECT_EQ(page->calls.size(), 2u);
    EXPECT_THAT(reloaded->SetDataItems(), ElementsAre("again|SEPERATOR|2"));
}

TEST_F(CHtmlViewTest, DestroyStopsTimersAndLeavesTheHost) {
    CommandView view(*doc, browser, PageKind::Transfers);
    view.OnInitialUpdate();
    view.StartTimer(1, 1000);
    // Two timers are running when the view is destroyed.
    view.StartTimer(2, 500);
    LoadPage();

    view.OnDestroy();

    EXPECT_TRUE(browser.timers.empty());
    EXPECT_EQ(doc->GetPageWindow(PageSlot::Transfers), nullptr);
    // The page script is released on destroy.
    EXPECT_FALSE(view.PageScript().HasScript());
}

TEST_F(CHtmlViewTest, SearchPagesJoinAndLeaveTheHostsListInOrder) {
    CommandView first(*doc, browser, PageKind::Search);
    testing_support::FakeBrowser otherBrowser;
    CommandView second(*doc, otherBrowser, PageKind::Search);
    first.OnInitialUpdate();
    second.OnInitialUpdate();
    // Search pages are listed in the order of their first update. A destroyed one is removed
    // without disturbing the rest.
    EXPECT_THAT(doc->SearchPages(), ElementsAre(&first, &second));
    first.OnDestroy();
    EXPECT_THAT(doc->SearchPages(), ElementsAre(&second));
}

TEST_F(CHtmlViewTest, TheHomePageKeepsItsSlotUntilItIsGone) {
    {
        CommandView home(*doc, browser, PageKind::Home);
        home.OnInitialUpdate();
        home.OnDestroy();
        // OnDestroy leaves the home view in its slot; only the view's destruction at the end of
        // this block clears it.
        EXPECT_EQ(doc->GetPageWindow(PageSlot::Home), &home);
    }
    // A view that is gone is never left behind for an event to reach.
    EXPECT_EQ(doc->GetPageWindow(PageSlot::Home), nullptr);
}
