/*
 * Holds the table of the six page commands and answers lookups by toolbar position, command id and
 * page kind. Page commands take their tooltip and status prompt from the look settings; the window
 * commands use fixed text. Where the help command opens is decided from HelpInTab.
 */
#include "client/frame/PageCommands.h"

#include "client/app/IMainWindow.h"
#include "platform/Format.h"

namespace {

constexpr size_t kTooltipBuffer = 80;

// PageCommandOf indexes this table by the numeric PageKind, so entry i must be the command whose
// kind has value i. PageCommandAt's index must be below kPageCommandCount, since neither function
// checks its index.
const PageCommand kPageCommands[kPageCommandCount] = {
    {kCommandHome, PageKind::Home, PageSlot::Home, &GuiSettings::HomeTooltip, "home.ico"},
    {kCommandSearch, PageKind::Search, std::nullopt, &GuiSettings::SearchTooltip, "search.ico"},
    {kCommandTransfers, PageKind::Transfers, PageSlot::Transfers, &GuiSettings::TransferTooltip,
     "transfers.ico"},
    {kCommandShared, PageKind::Shared, PageSlot::Shared, &GuiSettings::SharedTooltip, "shared.ico"},
    {kCommandPreferences, PageKind::Preferences, PageSlot::Preferences,
     &GuiSettings::PreferenceTooltip, "preference.ico"},
    {kCommandHelp, PageKind::Help, PageSlot::Help, &GuiSettings::HelpTooltip, "help.ico"},
};

// First lines of the prompts of the window commands.
const char* OtherPrompt(uint32_t id) {
    switch (id) {
        case kCommandToggleTabBar:
            return "Toggle open file tabs on and off";
        case kCommandNextWindow:
            return "Activate the next window";
        case kCommandPreviousWindow:
            return "Activate the previous window";
        case kCommandCloseAll:
            return "Close all open pages";
        case kCommandCloseTab:
            return "Close the active page";
        case kCommandRestore:
            return "Restore the main window";
        case kCommandExit:
            return "Quit the application";
        default:
            return nullptr;
    }
}

}  // namespace

const PageCommand& PageCommandAt(size_t index) {
    return kPageCommands[index];
}

const PageCommand* FindPageCommand(uint32_t id) {
    for (const PageCommand& command : kPageCommands)
        if (command.id == id) return &command;
    return nullptr;
}

const PageCommand& PageCommandOf(PageKind kind) {
    return kPageCommands[static_cast<size_t>(kind)];
}

std::string CommandTooltip(const GuiSettings& settings, uint32_t id) {
    if (const PageCommand* command = FindPageCommand(id))
        return std::string(platform::Utf8Prefix(settings.*command->tooltip, kTooltipBuffer - 1));
    const char* prompt = OtherPrompt(id);
    return prompt ? prompt : "";
}

std::string CommandPrompt(const GuiSettings& settings, uint32_t id) {
    // The prompt takes the whole setting, uncut, unlike the tooltip.
    if (const PageCommand* command = FindPageCommand(id)) return settings.*command->tooltip;
    const char* prompt = OtherPrompt(id);
    // kCommandWindowList has no prompt text, so it shows kIdlePrompt here and an empty tooltip.
    return prompt ? prompt : kIdlePrompt;
}

std::optional<std::string> HelpFileToOpen(const GuiSettings& settings,
                                          std::string_view programFolder) {
    if (settings.HelpInTab != 0) return std::nullopt;
    // Plain concatenation: no separator is added between folder and file name.
    return std::string(programFolder) + settings.HelpFile;
}
