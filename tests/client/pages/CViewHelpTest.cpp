/*
 * Tests the help page view. It takes its title from the help tooltip setting, holds the help slot
 * in the document until OnDestroy, and loads the help template. It treats no navigation as a
 * command, so "wyn:" addresses pass through, no main-window command runs and the loaded page's
 * script is never taken.
 */
#include "client/pages/CViewHelp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/support/PageTest.h"
#include "platform/BrowserControl.h"
#include "platform/Paths.h"

using testing::IsEmpty;

class CViewHelpTest : public testing_support::PageTest {};

TEST_F(CViewHelpTest, ShowsTheHelpTemplateInItsSlot) {
    GuiSettings settings;
    settings.HelpTooltip = "Manual";
    app.SetSettings(settings);
    {
        CViewHelp view(*doc, browser);
        view.OnInitialUpdate();
        EXPECT_EQ(browser.windowText, "Manual");
        EXPECT_EQ(doc->GetPageWindow(PageSlot::Help), &view);
        EXPECT_EQ(browser.navigations,
                  std::vector<std::string>{platform::FileUrl(
                      platform::ToHostPath(programFolder + "Gui\\Templates\\help.html"))});
        view.OnDestroy();
        // Unlike the home page, the help view leaves its slot on OnDestroy.
        EXPECT_EQ(doc->GetPageWindow(PageSlot::Help), nullptr);
    }
}

TEST_F(CViewHelpTest, LinksAreNotCommandsAndTheScriptIsNeverTaken) {
    CViewHelp view(*doc, browser);
    view.OnInitialUpdate();
    LoadPage();
    // Send reports that the address was not cancelled.
    EXPECT_FALSE(Send({"ShowHome"}));
    // Even an address containing "wyn:" goes through untouched.
    EXPECT_FALSE(browser.FireBeforeNavigate("https://example.org/help/wyn:topic"));
    EXPECT_FALSE(view.PageScript().HasScript());
    EXPECT_THAT(mainWindow.pageCommands, IsEmpty());
    // Nothing is sent to the loaded page.
    EXPECT_THAT(page->calls, IsEmpty());
}
