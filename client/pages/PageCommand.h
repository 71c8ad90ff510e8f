#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Command addresses: how a page asks the program for work. The page navigates
// to "wyn:" + prefix + "|SEPERATOR|" + command + ("|SEPERATOR|" + argument)...
// and the program cancels that navigation and runs the command. Also the
// helpers every page's replies and rows are made with.

inline constexpr std::string_view kCommandScheme = "wyn:";
inline constexpr std::string_view kSeparator = "|SEPERATOR|";

// Whether a navigation is a command (it holds "wyn:" anywhere, case
// matters). If so, `command` receives the address from its fifth character
// on — wherever "wyn:" stood — and the navigation must be cancelled.
bool InterceptCommand(std::string_view url, std::string& command);

// The fixed decoding table applied in order, each replacement to the whole
// text before the next (so "%2520" gives "%20" but "%252f" gives "/"), then
// white space trimmed at both ends.
std::string DecodeCommandAddress(std::string_view text);

// The parts after each separator, in order; the text before the first
// separator and empty parts are dropped.
std::vector<std::string> SplitCommand(std::string_view text);

// Command names compare without regard to ASCII case.
bool SameCommand(std::string_view a, std::string_view b);

// The main window command of a page-switching command (ShowHome ... ShowHelp),
// or 0 for any other name.
uint32_t PageSwitchCommand(std::string_view name);

// The reply convention: one item, target + "|SEPERATOR|" + value.
std::string ReplyItem(std::string_view target, int32_t value);
std::string ReplyItem(std::string_view target, std::string_view value);

// Every occurrence of `tag` replaced by `value`, exact match.
void ReplaceAll(std::string& text, std::string_view tag, std::string_view value);

// A copy of a row template with each tag replaced in turn, in the order given.
std::string FillRow(std::string_view rowTemplate,
                    std::initializer_list<std::pair<std::string_view, std::string_view>> tags);

// A part out of a total as "12.50 %": min(part, total) x 10000 / total with
// the point before the last two digits; "0.00 %" for a total of 0.
std::string PercentageText(uint32_t part, uint32_t total);

// Records per page of the list pages from the Paging preference; a value
// below 1 means the default, 50.
int32_t RecordsPerPage(int32_t paging);

// The last page (counted from 0) of `count` records: count / per page, less
// one when that divides evenly; 0 for fewer records than a page.
int32_t LastPage(int32_t count, int32_t perPage);

// A page command table: name, tokens including the name (0: any count), and
// the member that runs it with all tokens.
template <class View>
struct PageCommandEntry {
    std::string_view name;
    size_t tokens;
    void (View::*run)(const std::vector<std::string>& tokens);
};

// Runs the entry whose name matches token 0 when the token count fits; false
// when no entry took the command.
template <class View, size_t N>
bool RunPageCommand(View& view, const PageCommandEntry<View> (&table)[N],
                    const std::vector<std::string>& tokens) {
    if (tokens.empty()) return false;
    for (const PageCommandEntry<View>& entry : table) {
        if (!SameCommand(tokens[0], entry.name)) continue;
        if (entry.tokens != 0 && entry.tokens != tokens.size()) return false;
        (view.*entry.run)(tokens);
        return true;
    }
    return false;
}
