#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/app/GuiSettings.h"
#include "client/app/PageWindow.h"
#include "client/pages/CHtmlView.h"

// The main window's page commands: which page each one shows, whether it
// has a host slot (every page but search, which always opens a new one), its
// tab icon, and its tooltip and status-line prompt (the look settings).

inline constexpr uint32_t kCommandToggleTabBar = 32776;
inline constexpr uint32_t kCommandNextWindow = 32779;
inline constexpr uint32_t kCommandPreviousWindow = 32780;
inline constexpr uint32_t kCommandCloseAll = 32781;
inline constexpr uint32_t kCommandWindowList = 32783;
inline constexpr uint32_t kCommandCloseTab = 32785;
inline constexpr uint32_t kCommandRestore = 32787;
inline constexpr uint32_t kCommandExit = 32788;

struct PageCommand {
    uint32_t id;
    PageKind kind;
    std::optional<PageSlot> slot;  // none: every command opens a new page
    std::string GuiSettings::*tooltip;
    const char* icon;  // under Gui\TabIcons
};

// The six page commands in toolbar order.
inline constexpr size_t kPageCommandCount = 6;
const PageCommand& PageCommandAt(size_t index);

// The page command of an id, or null.
const PageCommand* FindPageCommand(uint32_t id);

// The page command that shows a kind of page.
const PageCommand& PageCommandOf(PageKind kind);

// The tooltip of a command: the page commands' look settings (cut to what an
// 80-character tooltip buffer holds), the prompt's first line for the
// others, "" for unknown ids.
std::string CommandTooltip(const GuiSettings& settings, uint32_t id);

// The status-line prompt of a command ("Ready" while none).
std::string CommandPrompt(const GuiSettings& settings, uint32_t id);
inline constexpr char kIdlePrompt[] = "Ready";

// With HelpInTab off the help command opens program folder + HelpFile with
// the shell (the folder itself when HelpFile is empty) instead of a page.
std::optional<std::string> HelpFileToOpen(const GuiSettings& settings,
                                          std::string_view programFolder);
