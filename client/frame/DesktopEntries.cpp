/*
 * Writes the freedesktop side of the client's link-handler and autostart registrations.
 * SyncLinkHandlerEntry writes or removes the links entry and then edits mimeapps.list through
 * UpdateMimeDefaults. SyncAutostartEntry mirrors a registry command line, such as one from
 * StartWithWindowsCommand, into the autostart entry. Exec lines are built by DesktopExecLine,
 * which quotes each argument with DesktopExecArgument. Files are written atomically and only when
 * their text differs, and mimeapps.list is edited line by line, so lines it does not own keep
 * their order.
 */
#include "client/frame/DesktopEntries.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "client/frame/LinkRegistration.h"
#include "platform/AtomicFile.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/UrlOpener.h"

namespace fs = std::filesystem;

namespace {

constexpr char kDefaultsSection[] = "[Default Applications]";
constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

fs::path FromEnvironment(const char* variable, const char* fallbackUnderHome) {
    // A variable counts only when it holds an absolute path. Otherwise the fallback goes under
    // HOME, or under "/" when HOME is unset or empty.
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / fallbackUnderHome;
}

std::string LinksEntryFile(std::string_view name) {
    return DesktopFileId(name) + "-links.desktop";
}

// Entries are rewritten only when they change, so watching desktops see no
// needless updates.
bool WriteIfChanged(const fs::path& path, const std::string& text) {
    std::string current;
    // A missing or unreadable file counts as different and is written.
    if (platform::ReadWholeFile(path, current) && current == text) return true;
    return platform::WriteFileAtomically(path, text);
}

bool RemoveFile(const fs::path& path) {
    std::error_code ec;
    // remove reports no error for a missing file, so removing an entry that was never written
    // succeeds.
    fs::remove(path, ec);
    return !ec;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // A trailing newline adds no empty last line, because the loop stops once start reaches the
    // end; "a\n\nb" gives "a", "", "b".
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string KeyOf(std::string_view line) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return {};
    return std::string(platform::TrimWhite(line.substr(0, equals)));
}

// The desktop ids of a mimeapps.list value ("a.desktop;b.desktop;").
std::vector<std::string> Ids(std::string_view value) {
    std::vector<std::string> ids;
    size_t start = 0;
    // With "<=", a value that is empty or ends in ';' takes one more pass, which finds only an
    // empty item that is then dropped; "a.desktop; b.desktop;" gives two ids.
    while (start <= value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string_view::npos) end = value.size();
        const std::string_view item = platform::TrimWhite(value.substr(start, end - start));
        if (!item.empty()) ids.emplace_back(item);
        start = end + 1;
    }
    return ids;
}

// Makes `id` the default handler of each scheme in `ours` and takes it off
// the defaults of the others, changing no other line of the file.
bool UpdateMimeDefaults(const fs::path& file, const std::string& id,
                        const std::vector<std::string>& ours) {
    std::string text;
    const bool existed = platform::ReadWholeFile(file, text);
    // With no file and nothing to add there is nothing to remove, so no file is created.
    if (!existed && ours.empty()) return true;
    std::vector<std::string> lines = SplitLines(text);

    // lines.size() stands for "not found". Only the first defaults section is used, and it ends at
    // the next line starting with '[' or at the end of the file.
    size_t section = lines.size(), sectionEnd = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view trimmed = platform::TrimWhite(lines[i]);
        if (section == lines.size()) {
            if (trimmed == kDefaultsSection) section = i;
        } else if (trimmed.starts_with("[")) {
            sectionEnd = i;
            break;
        }
    }
    if (section == lines.size()) {
        if (ours.empty()) return true;
        // A blank line separates a new section from the text before it.
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.emplace_back(kDefaultsSection);
        section = lines.size() - 1;
        sectionEnd = lines.size();
    }

    bool changed = false;
    for (const LinkScheme& scheme : kLinkSchemes) {
        const std::string mime = std::string("x-scheme-handler/") + scheme.name;
        const bool want = std::find(ours.begin(), ours.end(), scheme.name) != ours.end();
        size_t found = sectionEnd;
        // If a key repeats, its last line is the one edited.
        for (size_t i = section + 1; i < sectionEnd; ++i)
            if (KeyOf(lines[i]) == mime) found = i;
        if (want) {
            const std::string line = mime + "=" + id + ";";
            if (found == sectionEnd) {
                // After the section's last non-empty line.
                size_t at = sectionEnd;
                while (at > section + 1 && platform::TrimWhite(lines[at - 1]).empty()) --at;
                // Inserting before trailing blank lines keeps the blank line that separates this
                // section from the next.
                lines.insert(lines.begin() + static_cast<ptrdiff_t>(at), line);
                ++sectionEnd;
                changed = true;
            } else if (lines[found] != line) {
                lines[found] = line;
                changed = true;
            }
        } else if (found != sectionEnd) {
            // found only ever points at a line whose key matched, so it holds an '='. The other
            // ids on the line keep their order: "<mime>=a.desktop;<id>;" becomes
            // "<mime>=a.desktop;".
            std::vector<std::string> ids = Ids(lines[found].substr(lines[found].find('=') + 1));
            if (std::erase(ids, id) == 0) continue;  // another program's default
            if (ids.empty()) {
                lines.erase(lines.begin() + static_cast<ptrdiff_t>(found));
                --sectionEnd;
            } else {
                lines[found] = mime + "=";
                for (const std::string& other : ids) lines[found] += other + ";";
            }
            changed = true;
        }
    }
    // An unchanged file is not rewritten, so its CRLF endings or missing final newline stay as
    // they were.
    if (!changed) return true;
    std::string out;
    // Every line, including the last, ends with "\n", and any '\r' was already dropped by
    // SplitLines.
    for (const std::string& line : lines) out += line + "\n";
    return platform::WriteFileAtomically(file, out);
}

}  // namespace

DesktopFolders DesktopFolders::ForUser() {
    const fs::path data = FromEnvironment("XDG_DATA_HOME", ".local/share");
    const fs::path config = FromEnvironment("XDG_CONFIG_HOME", ".config");
    return {data / "applications", config / "autostart", config / "mimeapps.list"};
}

std::string DesktopFileId(std::string_view name) {
    std::string id;
    for (char c : name) {
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        // Upper-case ASCII is folded before the test. Any other byte, non-ASCII included, becomes
        // one '-' but never a leading one; " My  Client!" goes "my-client-" and is then trimmed to
        // "my-client".
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9'))
            id += lower;
        else if (!id.empty() && id.back() != '-')
            id += '-';
    }
    while (!id.empty() && id.back() == '-') id.pop_back();
    return id.empty() ? "korvana" : id;
}

std::optional<std::string> DesktopExecArgument(std::string_view argument) {
    // Quoting first (", `, $ and \ escaped inside double quotes), then the
    // entry's own string escapes (\ doubled) and field codes (% doubled).
    std::string quoted = "\"";
    for (char c : argument) {
        // A line break or zero byte cannot be carried in an Exec line, so the whole argument is
        // refused.
        if (c == '\n' || c == '\r' || c == '\0') return std::nullopt;
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The order matters because the desktop undoes the string escapes before it unquotes. a"b
    // becomes "a\"b" after quoting and is stored as "a\\"b".
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\') escaped += '\\';
        if (c == '%') escaped += '%';
        escaped += c;
    }
    return escaped;
}

std::optional<std::string> DesktopExecLine(const std::vector<std::string>& arguments) {
    std::vector<std::string> all;
    // PLATFORM_ROOT is made absolute against this process's working directory, so the entry works
    // from any directory.
    if (const char* root = std::getenv("PLATFORM_ROOT"); root && *root) {
        all.push_back("env");
        all.push_back(std::string("PLATFORM_ROOT=") + fs::absolute(root).string());
    }
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::string line;
    for (const std::string& argument : all) {
        const std::optional<std::string> quoted = DesktopExecArgument(argument);
        // One argument that cannot be held voids the whole line.
        if (!quoted) return std::nullopt;
        if (!line.empty()) line += ' ';
        line += *quoted;
    }
    return line;
}

bool SyncLinkHandlerEntry(const DesktopFolders& folders, std::string_view name,
                          const std::vector<std::string>& schemes, const std::string& opener) {
    const std::string file = LinksEntryFile(name);
    const fs::path entry = folders.applications / file;
    bool ok = true;
    if (schemes.empty()) {
        ok = RemoveFile(entry);
    } else {
        // The " %u" added below makes the desktop pass the link as one extra argument.
        std::optional<std::string> exec = DesktopExecLine({opener});
        if (!exec) return false;
        std::string mimeTypes;
        for (const std::string& scheme : schemes) mimeTypes += "x-scheme-handler/" + scheme + ";";
        const std::string text =
            "[Desktop Entry]\nType=Application\nName=" + std::string(name) +
            "\nComment=Opens magnet, gnutella and gnet links in " + std::string(name) +
            "\nExec=" + *exec + " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + mimeTypes + "\n";
        ok = WriteIfChanged(entry, text);
    }
    // UpdateMimeDefaults runs even when the entry step failed, and is then given no schemes.
    // mimeapps.list therefore names the entry only after it was written, and the result is still
    // false.
    return UpdateMimeDefaults(folders.mimeApps, file, ok ? schemes : std::vector<std::string>{}) &&
           ok;
}

bool SyncAutostartEntry(const DesktopFolders& folders, std::string_view name,
                        const std::optional<std::string>& runCommand) {
    const fs::path entry = folders.autostart / (DesktopFileId(name) + ".desktop");
    if (!runCommand) return RemoveFile(entry);
    // Only the first argument, the program, is turned into a host path; options such as -tray pass
    // unchanged.
    std::vector<std::string> arguments = platform::CommandArguments(*runCommand, "");
    // An empty command counts as none and removes the entry.
    if (arguments.empty()) return RemoveFile(entry);
    arguments[0] = platform::ToHostPath(arguments[0]).string();
    const std::optional<std::string> exec = DesktopExecLine(arguments);
    if (!exec) return false;
    return WriteIfChanged(entry, "[Desktop Entry]\nType=Application\nName=" + std::string(name) +
                                     "\nExec=" + *exec +
                                     "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

std::optional<std::string> StartWithWindowsCommand(std::string_view name) {
    platform::RegKey run;
    // A missing key and a missing value both give nothing, which SyncAutostartEntry treats as
    // removing the entry.
    if (platform::RegKey::Open(platform::RegRoot::CurrentUser, kRunKey, run) != platform::kRegOk)
        return std::nullopt;
    std::string command;
    if (run.QueryString(name, command) != platform::kRegOk) return std::nullopt;
    return command;
}
