/*
 * Tests the page command table, where each page command is found as the same entry by id, by
 * position and by page kind, each with its slot and icon. It also checks that tooltips and status
 * prompts come from GuiSettings with built-in fallbacks, and that HelpFileToOpen picks a help file
 * only when help is not shown in a tab.
 */
#include "client/frame/PageCommands.h"

#include <gtest/gtest.h>

#include "client/app/IMainWindow.h"

namespace {

// Cases are in table order, because PageCommandAt(i) must return the entry FindPageCommand found.
// Search has no page slot, and restore is not a page command.
TEST(PageCommandsTest, EveryPageCommandHasItsPageSlotAndIcon) {
    struct Case {
        uint32_t id;
        PageKind kind;
        std::optional<PageSlot> slot;
        const char* icon;
    } cases[] = {
        {kCommandHome, PageKind::Home, PageSlot::Home, "home.ico"},
        {kCommandSearch, PageKind::Search, std::nullopt, "search.ico"},
        {kCommandTransfers, PageKind::Transfers, PageSlot::Transfers, "transfers.ico"},
        {kCommandShared, PageKind::Shared, PageSlot::Shared, "shared.ico"},
        {kCommandPreferences, PageKind::Preferences, PageSlot::Preferences, "preference.ico"},
        {kCommandHelp, PageKind::Help, PageSlot::Help, "help.ico"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const PageCommand* command = FindPageCommand(c.id);
        ASSERT_NE(command, nullptr) << c.id;
        EXPECT_EQ(&PageCommandAt(i), command);
        EXPECT_EQ(&PageCommandOf(c.kind), command);
        EXPECT_EQ(command->slot, c.slot) << c.id;
        EXPECT_STREQ(command->icon, c.icon);
    }
    EXPECT_EQ(FindPageCommand(kCommandRestore), nullptr);
}

TEST(PageCommandsTest, TooltipsAndPromptsComeFromTheLookSettings) {
    GuiSettings settings;
    settings.SharedTooltip = "My files";
    settings.HelpTooltip = std::string(100, 'h');
    // An unset tooltip falls back to built-in text such as Home. An id with no text gives the
    // prompt Ready and an empty tooltip.
    EXPECT_EQ(CommandTooltip(settings, kCommandHome), "Home");
    EXPECT_EQ(CommandTooltip(settings, kCommandShared), "My files");
    EXPECT_EQ(CommandPrompt(settings, kCommandShared), "My files");
    // A tooltip holds 79 characters; the status line takes the whole text.
    EXPECT_EQ(CommandTooltip(settings, kCommandHelp), std::string(79, 'h'));
    EXPECT_EQ(CommandPrompt(settings, kCommandHelp), std::string(100, 'h'));
    EXPECT_EQ(CommandPrompt(settings, kCommandToggleTabBar), "Toggle open file tabs on and off");
    EXPECT_EQ(CommandPrompt(settings, 1), "Ready");
    EXPECT_EQ(CommandTooltip(settings, 1), "");
}

TEST(PageCommandsTest, HelpOpensTheHelpFileOnlyWhenNotInATab) {
    GuiSettings settings;
    // With default settings no file is opened. Once HelpInTab is 0, HelpFile is appended to the
    // folder as it is, and an empty HelpFile gives the folder alone.
    EXPECT_FALSE(HelpFileToOpen(settings, "/opt/k/"));
    settings.HelpInTab = 0;
    settings.HelpFile = "Help\\index.html";
    EXPECT_EQ(HelpFileToOpen(settings, "/opt/k/"), "/opt/k/Help\\index.html");
    settings.HelpFile = "";
    EXPECT_EQ(HelpFileToOpen(settings, "/opt/k/"), "/opt/k/");
}

}  // namespace
