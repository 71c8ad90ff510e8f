/*
 * Parses the command addresses that pages use to ask the program for work, and builds the text of
 * the rows and replies that pages show. A navigation passes InterceptCommand, its address is
 * decoded by the fixed table, and SplitCommand cuts it into tokens. RunPageCommand or
 * PageSwitchCommand then match those tokens by name, without regard to case. Replies and rows are
 * built by plain text replacement, and no state is kept between calls.
 */
#include "client/pages/PageCommand.h"

#include <algorithm>

#include "client/app/IMainWindow.h"
#include "platform/Format.h"

namespace {

// Only these sequences, in this order; the hexadecimal letters are upper case
// except in the last one.
constexpr std::pair<std::string_view, std::string_view> kDecodeTable[] = {
    {"%20", " "}, {"%26", "&"}, {"%3C", "<"},  {"%3E", ">"}, {"%23", "#"}, {"%7B", "{"},
    {"%7D", "}"}, {"%7C", "|"}, {"%5C", "\\"}, {"%5E", "^"}, {"%7E", "~"}, {"%5B", "["},
    {"%5D", "]"}, {"%60", "`"}, {"%3B", ";"},  {"%2F", "/"}, {"%3F", "?"}, {"%3A", ":"},
    {"%40", "@"}, {"%3D", "="}, {"%24", "$"},  {"%25", "%"}, {"%2f", "/"},
};

// Searched in order by PageSwitchCommand: the first name that is equal without regard to case
// gives the main window command id.
constexpr std::pair<std::string_view, uint32_t> kPageSwitches[] = {
    {"ShowHome", kCommandHome},
    {"ShowSearch", kCommandSearch},
    {"ShowTransfers", kCommandTransfers},
    {"ShowShared", kCommandShared},
    {"ShowPreference", kCommandPreferences},
    {"ShowHelp", kCommandHelp},
};

}  // namespace

bool InterceptCommand(std::string_view url, std::string& command) {
    if (url.find(kCommandScheme) == std::string_view::npos) return false;
    command = std::string(url.substr(kCommandScheme.size()));
    return true;
}

std::string DecodeCommandAddress(std::string_view text) {
    std::string decoded(text);
    for (const auto& [sequence, replacement] : kDecodeTable)
        ReplaceAll(decoded, sequence, replacement);
    return std::string(platform::TrimWhite(decoded));
}

std::vector<std::string> SplitCommand(std::string_view text) {
    std::vector<std::string> tokens;
    // Example: "Page|SEPERATOR|Pause|SEPERATOR||SEPERATOR|7" gives {"Pause", "7"}. "Page" before
    // the first separator is skipped, and the empty part between the two adjacent separators is
    // dropped.
    size_t at = text.find(kSeparator);
    while (at != std::string_view::npos) {
        const size_t start = at + kSeparator.size();
        at = text.find(kSeparator, start);
        const std::string_view part =
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (!part.empty()) tokens.emplace_back(part);
    }
    return tokens;
}

bool SameCommand(std::string_view a, std::string_view b) {
    return platform::ToLowerAscii(a) == platform::ToLowerAscii(b);
}

uint32_t PageSwitchCommand(std::string_view name) {
    for (const auto& [command, id] : kPageSwitches)
        if (SameCommand(name, command)) return id;
    return 0;
}

std::string ReplyItem(std::string_view target, int32_t value) {
    return ReplyItem(target, platform::FormatSigned(value));
}

std::string ReplyItem(std::string_view target, std::string_view value) {
    std::string item(target);
    item += kSeparator;
    item += value;
    return item;
}

void ReplaceAll(std::string& text, std::string_view tag, std::string_view value) {
    if (tag.empty()) return;
    size_t at = text.find(tag);
    // Text without the tag is left as it is, with no copy made.
    if (at == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    // The output goes into a new string and the search resumes after each match. A value that
    // contains the tag is therefore never replaced again, and matches never overlap: "aaa" with
    // tag "aa" and value "b" gives "ba".
    for (; at != std::string::npos; at = text.find(tag, from)) {
        out.append(text, from, at - from);
        out += value;
        from = at + tag.size();
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

std::string FillRow(std::string_view rowTemplate,
                    std::initializer_list<std::pair<std::string_view, std::string_view>> tags) {
    std::string row(rowTemplate);
    for (const auto& [tag, value] : tags) ReplaceAll(row, tag, value);
    return row;
}

std::string PercentageText(uint32_t part, uint32_t total) {
    if (total == 0) return "0.00 %";
    // 64 bits: part x 10000 does not fit in 32 bits for parts above 429 496.
    const uint64_t hundredths = uint64_t{std::min(part, total)} * 10000 / total;
    std::string digits = std::to_string(hundredths);
    // Padding to three digits keeps a digit before the point: 30 hundredths becomes "030" and
    // reads "0.30 %".
    if (digits.size() < 3) digits = std::string(3 - digits.size(), '0') + digits;
    const size_t point = digits.size() - 2;
    return digits.substr(0, point) + "." + digits.substr(point) + " %";
}

int32_t RecordsPerPage(int32_t paging) {
    return paging < 1 ? 50 : paging;
}

int32_t LastPage(int32_t count, int32_t perPage) {
    const int32_t pages = count / perPage;
    if (pages == 0) return 0;
    // Examples with 50 per page: 120 records give 2 full pages and a remainder, so the last page
    // is 2; 100 records give 1; 50 records give 0.
    return count % perPage != 0 ? pages : pages - 1;
}
