/*
 * Reads and edits settings files made of [section] headers and key=value lines, keeping every line
 * it does not change byte for byte. Load splits a file into lines that each keep their own ending,
 * and Classify decides what each line is. FindSection, SectionEnd and FindKey locate entries by
 * names compared without regard to case. Readers load the file on every call; writers go through
 * Modify, which loads the file, edits the line list in memory and writes only when the serialized
 * text has changed. Names and values are checked before any write so that a new line cannot read
 * back as something else.
 */
#include "platform/Profile.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "platform/AtomicFile.h"
#include "platform/Format.h"
#include "platform/Paths.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One line of the file with its own ending ("\r\n", "\n", or "" for a last
// line without one), so untouched lines are written back byte for byte.
struct Line {
    std::string text;
    std::string end;
};

struct IniFile {
    std::string bom;
    std::vector<Line> lines;
    // The line ending used for added lines: the first ending found in the file, or CR LF for a
    // file that has none.
    std::string newline = "\r\n";
};

enum class Kind { Blank, Comment, Header, Key, Other };

// What one line is. `name` is the section or key name, `value` the value with
// quotes removed; both point into the line's text.
struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;
    std::string_view value;
};

std::string_view StripQuotes(std::string_view value) {
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == '"' || value.front() == '\''))
        return value.substr(1, value.size() - 2);
    return value;
}

Parsed Classify(std::string_view text) {
    Parsed p;
    const std::string_view t = TrimWhite(text);
    if (t.empty()) {
        p.kind = Kind::Blank;
    } else if (t.front() == ';') {
        p.kind = Kind::Comment;
    } else if (t.front() == '[') {
        p.kind = Kind::Header;
        const size_t close = t.find(']');
        // The name is what lies between "[" and the first "]", trimmed; without a "]" it is the
        // rest of the line, so "[ Main " names Main.
        p.name = TrimWhite(t.substr(1, close == std::string_view::npos ? close : close - 1));
    } else if (const size_t eq = t.find('='); eq != std::string_view::npos) {
        // Only the first "=" splits, so "a=b=c" is key a with value b=c; a line with no "=" and no
        // leading ";" or "[" is Other.
        p.kind = Kind::Key;
        p.name = TrimWhite(t.substr(0, eq));
        p.value = StripQuotes(TrimWhite(t.substr(eq + 1)));
    }
    return p;
}

enum class LoadResult { Missing, Loaded, Unreadable };

LoadResult Load(const fs::path& path, IniFile& ini) {
    struct stat st {};
    // A missing file, or a missing folder on its path, counts as an empty file; any other stat
    // failure counts as unreadable.
    if (::stat(path.c_str(), &st) != 0)
        return (errno == ENOENT || errno == ENOTDIR) ? LoadResult::Missing : LoadResult::Unreadable;
    std::string content;
    // Folders and other non-regular files count as unreadable, so writers never replace them.
    if (!S_ISREG(st.st_mode) || !ReadWholeFile(path, content)) return LoadResult::Unreadable;

    std::string_view rest = content;
    if (rest.starts_with(kUtf8Bom)) {
        ini.bom = kUtf8Bom;
        rest.remove_prefix(kUtf8Bom.size());
    }
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        if (nl == std::string_view::npos) {
            ini.lines.push_back({std::string(rest), ""});
            break;
        }
        // Only LF ends a line; a CR right before it joins the ending, and a lone CR stays in the
        // text.
        const size_t textEnd = (nl > 0 && rest[nl - 1] == '\r') ? nl - 1 : nl;
        ini.lines.push_back({std::string(rest.substr(0, textEnd)),
                             std::string(rest.substr(textEnd, nl + 1 - textEnd))});
        rest.remove_prefix(nl + 1);
    }
    // Added lines follow the file's first line ending, so a file that uses LF gets LF lines.
    for (const Line& line : ini.lines) {
        if (!line.end.empty()) {
            ini.newline = line.end;
            break;
        }
    }
    return LoadResult::Loaded;
}

std::string Serialize(const IniFile& ini) {
    std::string out = ini.bom;
    // Serializing an unchanged list gives back exactly the bytes that were loaded, BOM included.
    for (const Line& line : ini.lines) out += line.text + line.end;
    return out;
}

bool LoadForReading(std::string_view file, IniFile& ini) {
    return Load(ToHostPath(file), ini) == LoadResult::Loaded;
}

std::optional<size_t> FindSection(const IniFile& ini, std::string_view section) {
    section = TrimWhite(section);
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        const Parsed p = Classify(ini.lines[i].text);
        // Only the first section with that name is found; lines before any header belong to no
        // section.
        if (p.kind == Kind::Header && SameName(p.name, section)) return i;
    }
    return std::nullopt;
}

// Index of the next section header after `header`, or the end of the file.
size_t SectionEnd(const IniFile& ini, size_t header) {
    size_t i = header + 1;
    while (i < ini.lines.size() && Classify(ini.lines[i].text).kind != Kind::Header) ++i;
    return i;
}

std::optional<size_t> FindKey(const IniFile& ini, size_t header, std::string_view key) {
    key = TrimWhite(key);
    const size_t end = SectionEnd(ini, header);
    for (size_t i = header + 1; i < end; ++i) {
        const Parsed p = Classify(ini.lines[i].text);
        if (p.kind == Kind::Key && SameName(p.name, key)) return i;
    }
    return std::nullopt;
}

// The value as read; nothing when the file, the section or the key is missing.
std::optional<std::string> ReadValue(std::string_view section, std::string_view key,
                                     std::string_view file) {
    IniFile ini;
    if (!LoadForReading(file, ini)) return std::nullopt;
    const std::optional<size_t> header = FindSection(ini, section);
    if (!header) return std::nullopt;
    const std::optional<size_t> at = FindKey(ini, *header, key);
    if (!at) return std::nullopt;
    return std::string(Classify(ini.lines[*at].text).value);
}

// A line added after a last line that had no ending gives that line one first.
void InsertLine(IniFile& ini, size_t at, std::string text) {
    if (at > 0 && ini.lines[at - 1].end.empty()) ini.lines[at - 1].end = ini.newline;
    ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(at),
                     Line{std::move(text), ini.newline});
}

size_t AppendSection(IniFile& ini, std::string_view section) {
    InsertLine(ini, ini.lines.size(), "[" + std::string(TrimWhite(section)) + "]");
    return ini.lines.size() - 1;
}

// New keys go after the section's last non-blank line, so a blank line that
// separates it from the next section stays where it is.
void AddToSection(IniFile& ini, size_t header, std::string text) {
    size_t at = header + 1;
    const size_t end = SectionEnd(ini, header);
    for (size_t i = header + 1; i < end; ++i)
        if (Classify(ini.lines[i].text).kind != Kind::Blank) at = i + 1;
    InsertLine(ini, at, std::move(text));
}

std::string KeyLine(std::string_view key, std::string_view value) {
    // The value is written as given, while reading trims it and removes one pair of matching
    // quotes, so a value of ' "x" ' reads back as x.
    return std::string(TrimWhite(key)) + "=" + std::string(value);
}

void SetKey(IniFile& ini, std::string_view section, std::string_view key, std::string_view value) {
    const std::optional<size_t> header = FindSection(ini, section);
    if (!header) {
        AddToSection(ini, AppendSection(ini, section), KeyLine(key, value));
    } else if (const std::optional<size_t> at = FindKey(ini, *header, key)) {
        // Keep the spelling the file already uses for the key.
        const std::string existing(Classify(ini.lines[*at].text).name);
        ini.lines[*at].text = KeyLine(existing, value);
    } else {
        AddToSection(ini, *header, KeyLine(key, value));
    }
}

bool HasLineBreakOrNul(std::string_view text) {
    // The explicit length keeps the NUL in the set; a literal converted without it would end at
    // the NUL.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsWritableSection(std::string_view section) {
    section = TrimWhite(section);
    // A "]" in the name would end it early when the header is read back.
    return !section.empty() && !HasLineBreakOrNul(section) &&
           section.find(']') == std::string_view::npos;
}

bool IsWritableKey(std::string_view key) {
    key = TrimWhite(key);
    // Each rejected form would read back differently: an "=" would move the split, and a leading
    // ";" or "[" would make the line a comment or a header.
    return !key.empty() && !HasLineBreakOrNul(key) && key.find('=') == std::string_view::npos &&
           key.front() != ';' && key.front() != '[';
}

bool IsWritableEntry(std::string_view key, std::string_view value) {
    return IsWritableKey(key) && !HasLineBreakOrNul(value);
}

bool AreWritableEntries(const std::vector<ProfileEntry>& entries) {
    for (const ProfileEntry& e : entries)
        if (!IsWritableEntry(e.key, e.value)) return false;
    return true;
}

// Loads the file, applies `edit` and writes the result back when it differs.
// A missing file counts as empty; one that exists but cannot be read is never
// replaced.
template <typename Edit>
bool Modify(std::string_view file, Edit edit) {
    const fs::path path = ToHostPath(file);
    IniFile ini;
    const LoadResult loaded = Load(path, ini);
    if (loaded == LoadResult::Unreadable) return false;
    // Comparing the serialized text before and after the edit skips the write when the edit
    // changed nothing, which then counts as success.
    const std::string before = Serialize(ini);
    edit(ini);
    const std::string after = Serialize(ini);
    if (after == before) return true;  // also: nothing to delete from a missing file
    return WriteFileAtomically(path, after);
}

}  // namespace

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, size_t bufferSize,
                                    std::string_view file) {
    // With a bufferSize of 0, bufferSize - 1 below would wrap to the largest size_t, so that case
    // is answered first.
    if (bufferSize == 0) return {};
    const std::optional<std::string> value = ReadValue(section, key, file);
    // The text is cut to bufferSize - 1 bytes at a UTF-8 boundary: with bufferSize 3, "héllo"
    // gives "h", because the second byte of é would otherwise be cut in half.
    return std::string(Utf8Prefix(value ? std::string_view(*value) : defaultValue, bufferSize - 1));
}

int32_t GetPrivateProfileInt(std::string_view section, std::string_view key, int32_t defaultValue,
                             std::string_view file) {
    const std::optional<std::string> value = ReadValue(section, key, file);
    // A key that is present but holds no number gives 0, not the default.
    return value ? ParseDecimalPrefix(*value) : defaultValue;
}

std::vector<ProfileEntry> GetPrivateProfileSection(std::string_view section,
                                                   std::string_view file) {
    std::vector<ProfileEntry> entries;
    IniFile ini;
    if (!LoadForReading(file, ini)) return entries;
    const std::optional<size_t> header = FindSection(ini, section);
    if (!header) return entries;
    const size_t end = SectionEnd(ini, *header);
    for (size_t i = *header + 1; i < end; ++i) {
        const Parsed p = Classify(ini.lines[i].text);
        // Only Key lines are returned, in file order and with duplicates included; comments and
        // Other lines are skipped.
        if (p.kind == Kind::Key) entries.push_back({std::string(p.name), std::string(p.value)});
    }
    return entries;
}

std::vector<std::string> GetPrivateProfileSectionNames(std::string_view file) {
    std::vector<std::string> names;
    IniFile ini;
    if (!LoadForReading(file, ini)) return names;
    for (const Line& line : ini.lines) {
        const Parsed p = Classify(line.text);
        if (p.kind != Kind::Header) continue;
        bool seen = false;
        // Names that are equal without regard to case are listed once, with the first spelling
        // found.
        for (const std::string& name : names) seen = seen || SameName(name, p.name);
        if (!seen) names.emplace_back(p.name);
    }
    return names;
}

bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, std::string_view file) {
    return WritePrivateProfileStrings(section, {{std::string(key), std::string(value)}}, file);
}

bool WritePrivateProfileStrings(std::string_view section, const std::vector<ProfileEntry>& entries,
                                std::string_view file) {
    // Every entry is checked before the file is touched, so one bad entry means nothing is
    // written.
    if (!IsWritableSection(section) || !AreWritableEntries(entries)) return false;
    return Modify(file, [&](IniFile& ini) {
        // Each SetKey looks the section up again, so a section created for the first entry is
        // reused for the next, and a key given twice ends with the later value.
        for (const ProfileEntry& e : entries) SetKey(ini, section, e.key, e.value);
    });
}

bool WritePrivateProfileSection(std::string_view section, const std::vector<ProfileEntry>& entries,
                                std::string_view file) {
    if (!IsWritableSection(section) || !AreWritableEntries(entries)) return false;
    return Modify(file, [&](IniFile& ini) {
        // Only the first section with that name is replaced; later sections with the same name
        // stay.
        std::optional<size_t> header = FindSection(ini, section);
        if (!header) {
            header = AppendSection(ini, section);
        } else {
            // SectionEnd is recomputed on every pass because each erase shifts the following
            // lines; blank and comment lines stay, and the new keys go after them.
            for (size_t i = *header + 1; i < SectionEnd(ini, *header);) {
                const Kind kind = Classify(ini.lines[i].text).kind;
                if (kind == Kind::Key || kind == Kind::Other)
                    ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(i));
                else
                    ++i;
            }
        }
        for (const ProfileEntry& e : entries) AddToSection(ini, *header, KeyLine(e.key, e.value));
    });
}

bool DeletePrivateProfileKey(std::string_view section, std::string_view key,
                             std::string_view file) {
    return Modify(file, [&](IniFile& ini) {
        const std::optional<size_t> header = FindSection(ini, section);
        if (!header) return;
        // The loop repeats until FindKey finds nothing, so every duplicate of the key in the first
        // matching section is removed.
        while (const std::optional<size_t> at = FindKey(ini, *header, key))
            ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(*at));
    });
}

bool DeletePrivateProfileSection(std::string_view section, std::string_view file) {
    return Modify(file, [&](IniFile& ini) {
        // Each pass removes the first remaining section of that name, from its header up to the
        // next header, comments and blank lines included, until none is left.
        while (const std::optional<size_t> header = FindSection(ini, section)) {
            ini.lines.erase(
                ini.lines.begin() + static_cast<std::ptrdiff_t>(*header),
                ini.lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(ini, *header)));
        }
    });
}

}  // namespace platform
