/*
 * Turns a text manifest into a PackageManifest. LoadManifest reads the file and takes its folder
 * as the base for relative source paths. ParseManifest walks the text line by line, keeping the
 * current [section] and the line number in a Context so that any failure becomes a ManifestError
 * for that line. The [setup], [background] and [messages] sections hold Key=Value lines, handled
 * by SetupKey, BackgroundKey and the message table. Every other section holds "Key: value; ..."
 * entries that ParseEntry splits and EntryLine consumes through an EntryReader, which rejects any
 * keys left over.
 */
#include "tools/mkpackage/PackageManifest.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/Paths.h"

namespace mkpackage {

namespace fs = std::filesystem;

namespace {

std::string Trim(std::string_view text) {
    size_t start = 0, end = text.size();
    while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(start, end - start));
}

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::vector<std::string> SplitList(std::string_view text, char separator) {
    std::vector<std::string> out;
    std::string current;
    std::stringstream in{std::string(text)};
    while (std::getline(in, current, separator)) {
        std::string item = Trim(current);
        // Empty items are dropped, so "a, ,b," gives {"a", "b"}.
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> out;
    std::stringstream in{std::string(text)};
    std::string word;
    while (in >> word) out.push_back(Lower(word));
    return out;
}

struct Context {
    int line = 0;
    // Fail never returns, which is why ParseBool, RootName and similar functions may end with a
    // call to it and no return statement.
    [[noreturn]] void Fail(const std::string& text) const { throw ManifestError(line, text); }
};

bool ParseBool(const Context& c, std::string_view value) {
    std::string v = Lower(Trim(value));
    if (v == "yes" || v == "true" || v == "1" || v == "on") return true;
    // An empty value counts as no.
    if (v == "no" || v == "false" || v == "0" || v == "off" || v.empty()) return false;
    c.Fail("expected yes or no, found \"" + std::string(value) + "\"");
}

uint64_t ParseUnsigned(const Context& c, std::string_view value, uint64_t max, int base = 10) {
    std::string v = Trim(value);
    if (v.empty()) c.Fail("a number is missing");
    uint64_t out = 0;
    for (char ch : v) {
        int digit;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(ch)))
            digit = std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10;
        else
            c.Fail("\"" + v + "\" is not a number");
        // The limit is checked after every digit. For example, with max 255 the text "300" fails
        // as soon as the value reaches 300. Since out never exceeds max before the multiply, and
        // every max passed in this file fits in 32 bits, the product cannot overflow 64 bits.
        out = out * base + digit;
        if (out > max) c.Fail("\"" + v + "\" is too large");
    }
    return out;
}

uint32_t ParseColor(const Context& c, std::string_view value) {
    std::string v = Trim(value);
    // "$" and "0x" values are taken as hex and stored as written, while a plain number is read as
    // decimal.
    if (!v.empty() && v[0] == '$')
        return static_cast<uint32_t>(ParseUnsigned(c, v.substr(1), UINT32_MAX, 16));
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X'))
        return static_cast<uint32_t>(ParseUnsigned(c, v.substr(2), UINT32_MAX, 16));
    if (!v.empty() && v[0] == '#') {
        // #RRGGBB as on the web; stored as 0x00BBGGRR.
        uint32_t rgb = static_cast<uint32_t>(ParseUnsigned(c, v.substr(1), 0xFFFFFF, 16));
        // Red and blue swap places here: #FF8000 gives rgb 0xFF8000, and the function returns
        // 0x000080FF.
        return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    }
    return static_cast<uint32_t>(ParseUnsigned(c, v, UINT32_MAX));
}

// "name, size, color, styles, charset"; later parts may be left out.
TFontRecord ParseFont(const Context& c, std::string_view value, TFontRecord font) {
    // Parts are split on every comma and empty parts are kept. An empty middle part, as in
    // "Arial,,$FF", therefore fails as a missing number.
    std::vector<std::string> parts;
    std::stringstream in{std::string(value)};
    std::string part;
    while (std::getline(in, part, ',')) parts.push_back(Trim(part));
    if (parts.empty() || parts[0].empty()) c.Fail("a font needs at least its name");
    if (parts[0].size() > 31) c.Fail("a font name has at most 31 characters");
    // Because parsing starts from the font passed in, any parts left out keep their earlier
    // values.
    font.name = parts[0];
    if (parts.size() > 1) font.size = static_cast<uint8_t>(ParseUnsigned(c, parts[1], 255));
    if (parts.size() > 2) font.color = ParseColor(c, parts[2]);
    if (parts.size() > 3) {
        // A style list replaces the whole style. "regular" on its own leaves the style at 0.
        font.style = 0;
        for (const std::string& word : Words(parts[3])) {
            if (word == "bold")
                font.style |= TFontRecord::kBold;
            else if (word == "italic")
                font.style |= TFontRecord::kItalic;
            else if (word == "underline")
                font.style |= TFontRecord::kUnderline;
            else if (word == "strikeout")
                font.style |= TFontRecord::kStrikeOut;
            else if (word != "regular")
                c.Fail("unknown font style \"" + word + "\"");
        }
    }
    if (parts.size() > 4) font.charset = static_cast<uint8_t>(ParseUnsigned(c, parts[4], 255));
    return font;
}

int32_t ParseSize(const Context& c, std::string_view value) {
    std::string v = Trim(value);
    uint64_t unit = 1;
    if (!v.empty()) {
        // The unit letter is case-insensitive, so "64k" means 64 * 1024 = 65536 bytes.
        char last = static_cast<char>(std::toupper(static_cast<unsigned char>(v.back())));
        if (last == 'K') unit = 1024;
        if (last == 'M') unit = 1024 * 1024;
        if (last == 'G') unit = 1024 * 1024 * 1024;
        if (unit != 1) v.pop_back();
    }
    // The number is capped at INT32_MAX before scaling, so the product fits in 64 bits. The check
    // below then catches cases such as "2G", which is 2147483648.
    uint64_t size = ParseUnsigned(c, v, INT32_MAX) * unit;
    if (size > INT32_MAX) c.Fail("a volume holds at most 2 GiB - 1 bytes");
    return static_cast<int32_t>(size);
}

// "a.b.c.d": major and minor in the high word, build and release in the low word.
void ParseVersion(const Context& c, std::string_view value, ManifestFile& file) {
    // Parts left out stay 0, so "2.5" gives high 0x00020005 and low 0.
    std::vector<std::string> parts = SplitList(value, '.');
    if (parts.empty() || parts.size() > 4) c.Fail("a version has up to four numbers: 1.2.3.4");
    uint32_t n[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < parts.size(); ++i)
        n[i] = static_cast<uint32_t>(ParseUnsigned(c, parts[i], 0xFFFF));
    file.hasVersion = true;
    file.versionHigh = n[0] << 16 | n[1];
    file.versionLow = n[2] << 16 | n[3];
}

using Entry = std::vector<std::pair<std::string, std::string>>;

// Key: value; Key: "quoted value"; ... with "" standing for one quote inside quotes.
Entry ParseEntry(const Context& c, std::string_view line) {
    // For example, `Name: "say ""hi"""; Flags: fixed` yields name = say "hi" and flags = fixed.
    // Keys are lowercased, but values keep their case.
    Entry entry;
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    };
    while (true) {
        skipSpace();
        if (i >= line.size()) break;
        size_t colon = line.find(':', i);
        if (colon == std::string_view::npos) c.Fail("expected \"Key: value\"");
        std::string key = Lower(Trim(line.substr(i, colon - i)));
        if (key.empty()) c.Fail("a key is missing before \":\"");
        i = colon + 1;
        skipSpace();
        std::string value;
        // A quoted value keeps its spaces and may contain ";". An unquoted value runs to the next
        // ";" and is trimmed.
        if (i < line.size() && line[i] == '"') {
            ++i;
            for (;;) {
                if (i >= line.size()) c.Fail("a quoted value is not closed");
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        value += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += line[i++];
            }
            skipSpace();
            // Only whitespace may come between the closing quote and the ";".
            if (i < line.size() && line[i] != ';') c.Fail("expected \";\" after a quoted value");
        } else {
            size_t end = line.find(';', i);
            if (end == std::string_view::npos) end = line.size();
            value = Trim(line.substr(i, end - i));
            i = end;
        }
        // A trailing ";" is allowed, because the next pass skips to the end of the line and stops.
        if (i < line.size()) ++i;  // the ";"
        // The same key given twice in one entry fails, even when both values are equal.
        for (const auto& [existing, ignored] : entry)
            if (existing == key) c.Fail("\"" + key + "\" is given twice");
        entry.emplace_back(std::move(key), std::move(value));
    }
    return entry;
}

// Takes the entry's keys one by one so that unknown keys are reported.
class EntryReader {
  public:
    EntryReader(const Context& c, Entry entry) : c_(c), entry_(std::move(entry)) {}
    // Take removes the key it finds. Whatever is left when Finish runs was never asked for, and
    // Finish reports it as unknown.
    bool Take(const char* key, std::string& out) {
        for (auto it = entry_.begin(); it != entry_.end(); ++it) {
            if (it->first == key) {
                out = it->second;
                entry_.erase(it);
                return true;
            }
        }
        return false;
    }
    std::string Get(const char* key) {
        std::string out;
        Take(key, out);
        return out;
    }
    std::string Require(const char* key) {
        std::string out;
        // An empty value counts as missing, so Require always returns non-empty text. EntryLine
        // relies on this when it reads extension[0].
        if (!Take(key, out) || out.empty()) c_.Fail(std::string("\"") + key + "\" is required");
        return out;
    }
    void Finish() {
        if (!entry_.empty()) c_.Fail("unknown key \"" + entry_.front().first + "\"");
    }

  private:
    // c_ is a reference, so the reader must not outlive the Context it was built with.
    const Context& c_;
    Entry entry_;
};

fs::path SourcePath(const fs::path& base, const std::string& text) {
    // An empty text stays an empty path instead of turning into the base folder.
    if (text.empty()) return {};
    fs::path p(text);
    return p.is_absolute() ? p : base / p;
}

std::string Folder(std::string text) {
    return platform::ExcludeTrailingBackslash(text);
}

uint8_t IconIndex(const Context& c, const std::string& text) {
    // Shortcut icon indexes range from 0 to 15, and an empty value gives 0. File types allow
    // indexes up to 255.
    return text.empty() ? 0 : static_cast<uint8_t>(ParseUnsigned(c, text, 15));
}

void SetupKey(const Context& c, PackageManifest& m, const std::string& key,
              const std::string& value) {
    // Setup keys are matched case-insensitively. Unlike entry keys, a later line for the same key
    // simply replaces the earlier one.
    std::string k = Lower(key);
    const fs::path& base = m.baseFolder;
    if (k == "publishername")
        m.publisherName = value;
    else if (k == "publisherurl")
        m.publisherURL = value;
    else if (k == "productname")
        m.productName = value;
    else if (k == "producturl")
        m.productURL = value;
    else if (k == "productversion")
        m.productVersion = value;
    else if (k == "releasedate") {
        // Date errors are rethrown through Fail so that they carry this line's number.
        try {
            m.releaseDate = ParseDayNumber(value);
        } catch (const std::exception& e) {
            c.Fail(e.what());
        }
    } else if (k == "headernote")
        m.headerNote = value;
    else if (k == "icon")
        m.icon = SourcePath(base, value);
    else if (k == "readme")
        m.readme = SourcePath(base, value);
    else if (k == "license" || k == "licence")
        m.license = SourcePath(base, value);
    else if (k == "supportlibrary")
        m.supportLibrary = SourcePath(base, value);
    else if (k == "appfolder")
        m.appFolder = Folder(value);
    else if (k == "appcommonfolder")
        m.appCommonFolder = Folder(value);
    else if (k == "appmenu")
        m.appMenu = Folder(value);
    else if (k == "showadvanced")
        m.showAdvanced = ParseBool(c, value);
    else if (k == "shadedwindow")
        m.shadedWindow = ParseBool(c, value);
    else if (k == "headerfont")
        m.headerFont = ParseFont(c, value, m.headerFont);
    else if (k == "volumesize")
        m.volumeSize = ParseSize(c, value);
    else if (k == "compression")
        m.compression = static_cast<int>(ParseUnsigned(c, value, 9));
    else if (k == "finishreboot")
        m.finishReboot = ParseBool(c, value);
    else if (k == "finishopenmenu")
        m.finishOpenMenu = ParseBool(c, value);
    else if (k == "finishkeepopen")
        m.finishKeepOpen = ParseBool(c, value);
    else if (k == "runfile")
        m.runFile = value;
    else if (k == "runparameters")
        m.runParameters = value;
    else if (k == "uninstallrunfile")
        m.uninstallRunFile = value;
    else if (k == "uninstallrunparameters")
        m.uninstallRunParameters = value;
    else if (k == "createuninstallshortcut")
        m.createUninstallShortcut = ParseBool(c, value);
    else if (k == "removeobsoletefiles")
        m.removeObsoleteFiles = ParseBool(c, value);
    else if (k == "updateonly")
        m.updateOnly = ParseBool(c, value);
    else if (k == "minimumpreviousdate") {
        int32_t day = 0;
        try {
            day = ParseDayNumber(value);
        } catch (const std::exception& e) {
            c.Fail(e.what());
        }
        // The day number is stored in 16 bits, so dates before the day-count epoch, or more than
        // 0xFFFF days after it, are rejected.
        if (day < 0 || day > 0xFFFF) c.Fail("MinimumPreviousDate must lie before 2079-06-07");
        m.minimumPreviousDate = static_cast<uint16_t>(day);
    } else if (k == "updateblockedline1")
        m.updateBlockedLines[0] = value;
    else if (k == "updateblockedline2")
        m.updateBlockedLines[1] = value;
    else if (k == "updateblockedline3")
        m.updateBlockedLines[2] = value;
    else
        c.Fail("unknown setting \"" + key + "\"");
}

void BackgroundKey(const Context& c, PackageManifest& m, const std::string& key,
                   const std::string& value) {
    std::string k = Lower(key);
    TBackgroundRecord& bg = m.background;
    // Any key in [background] switches the background record on.
    m.hasBackground = true;
    if (k == "image")
        m.backgroundImage = SourcePath(m.baseFolder, value);
    else if (k == "toptext")
        m.backgroundTopText = value;
    else if (k == "bottomtext")
        m.backgroundBottomText = value;
    else if (k == "color1")
        bg.gradientColor1 = ParseColor(c, value);
    else if (k == "color2")
        bg.gradientColor2 = ParseColor(c, value);
    else if (k == "topshadowcolor")
        bg.topShadowColor = ParseColor(c, value);
    else if (k == "bottomshadowcolor")
        bg.bottomShadowColor = ParseColor(c, value);
    else if (k == "transparent")
        bg.pictureTransparent = ParseBool(c, value);
    else if (k == "topshadow")
        bg.topShadowVisible = ParseBool(c, value);
    else if (k == "bottomshadow")
        bg.bottomShadowVisible = ParseBool(c, value);
    else if (k == "topfont")
        bg.topFont = ParseFont(c, value, bg.topFont);
    else if (k == "bottomfont")
        bg.bottomFont = ParseFont(c, value, bg.bottomFont);
    else
        c.Fail("unknown background setting \"" + key + "\"");
}

std::string RootName(const Context& c, const std::string& root) {
    std::string r = Lower(root);
    if (r == "hklm" || r == "hkey_local_machine") return "HKEY_LOCAL_MACHINE";
    if (r == "hkcu" || r == "hkey_current_user") return "HKEY_CURRENT_USER";
    if (r == "hkcr" || r == "hkey_classes_root") return "HKEY_CLASSES_ROOT";
    // The full root name is returned whichever form was written, so "hkcu" becomes
    // "HKEY_CURRENT_USER".
    c.Fail("unknown registry root \"" + root + "\" (HKLM, HKCU or HKCR)");
}

std::string BinaryData(const Context& c, const std::string& text) {
    std::string out;
    std::string digits;
    for (char ch : text)
        if (!std::isspace(static_cast<unsigned char>(ch)) && ch != ',') digits += ch;
    // Spaces and commas are ignored, so "01 ab,FF" gives the three bytes 01 AB FF. An odd number
    // of digits fails.
    if (digits.size() % 2) c.Fail("binary data needs two hex digits per byte");
    for (size_t i = 0; i < digits.size(); i += 2)
        out += static_cast<char>(ParseUnsigned(c, digits.substr(i, 2), 255, 16));
    return out;
}

void EntryLine(const Context& c, PackageManifest& m, const std::string& section,
               std::string_view line) {
    // ParseEntry runs first, so a malformed line fails before its section name is checked.
    EntryReader e(c, ParseEntry(c, line));
    if (section == "components") {
        ManifestComponent comp;
        comp.line = c.line;
        comp.name = e.Require("name");
        comp.description = e.Get("description");
        comp.depends = SplitList(e.Get("depends"), ',');
        for (const std::string& flag : Words(e.Get("flags"))) {
            if (flag == "fixed")
                comp.selectable = false;
            else if (flag == "selectable")
                comp.selectable = true;
            else if (flag == "selected")
                comp.selected = true;
            else if (flag == "unselected")
                comp.selected = false;
            else
                c.Fail("unknown component flag \"" + flag + "\"");
        }
        m.components.push_back(std::move(comp));
    } else if (section == "files") {
        ManifestFile file;
        file.line = c.line;
        file.source = SourcePath(m.baseFolder, e.Require("source"));
        file.destDir = Folder(e.Require("destdir"));
        file.destName = e.Get("destname");
        // Without a DestName, the file keeps the file name of its source.
        if (file.destName.empty()) file.destName = file.source.filename().string();
        file.components = SplitList(e.Get("components"), ',');
        std::string overwrite = Lower(e.Get("overwrite"));
        // An empty Overwrite means always. The three words are stored as 0, 1 and 2.
        if (overwrite.empty() || overwrite == "always")
            file.overwrite = 0;
        else if (overwrite == "older")
            file.overwrite = 1;
        else if (overwrite == "missing")
            file.overwrite = 2;
        else
            c.Fail("Overwrite is always, older or missing");
        for (const std::string& flag : Words(e.Get("flags"))) {
            if (flag == "permanent")
                file.permanent = true;
            else if (flag == "register")
                file.registerServer = true;
            else
                c.Fail("unknown file flag \"" + flag + "\"");
        }
        // Version is optional, and an empty value is ignored.
        if (std::string v; e.Take("version", v) && !v.empty()) ParseVersion(c, v, file);
        m.files.push_back(std::move(file));
    } else if (section == "shortcuts") {
        ManifestShortcut s;
        s.line = c.line;
        s.folder = Folder(e.Require("folder"));
        s.target = e.Require("target");
        s.name = e.Get("name");
        s.description = e.Get("description");
        s.parameters = e.Get("parameters");
        s.iconFile = e.Get("iconfile");
        s.iconIndex = IconIndex(c, e.Get("iconindex"));
        s.components = SplitList(e.Get("components"), ',');
        m.shortcuts.push_back(std::move(s));
    } else if (section == "internetshortcuts") {
        ManifestInternetShortcut s;
        s.line = c.line;
        s.folder = Folder(e.Require("folder"));
        s.name = e.Require("name");
        s.url = e.Require("url");
        s.iconFile = e.Get("iconfile");
        s.iconIndex = IconIndex(c, e.Get("iconindex"));
        s.components = SplitList(e.Get("components"), ',');
        m.internetShortcuts.push_back(std::move(s));
    } else if (section == "registry") {
        ManifestRegistryEntry r;
        r.line = c.line;
        r.root = RootName(c, e.Require("root"));
        r.subkey = Folder(e.Get("subkey"));
        r.type = Lower(e.Require("valuetype"));
        r.valueName = e.Get("valuename");
        // ValueData is always taken. For note, notekey or createkey it is therefore accepted and
        // ignored instead of being reported as an unknown key.
        std::string data = e.Get("valuedata");
        if (r.type == "string")
            r.text = data;
        else if (r.type == "dword")
            r.number = static_cast<uint32_t>(ParseUnsigned(c, data, UINT32_MAX));
        else if (r.type == "binary")
            r.binary = BinaryData(c, data);
        else if (r.type != "note" && r.type != "notekey" && r.type != "createkey")
            c.Fail("ValueType is string, dword, binary, note, notekey or createkey");
        // The four value types write the default value when no name is given. notekey and
        // createkey keep an empty name.
        if (r.valueName.empty() &&
            (r.type == "string" || r.type == "dword" || r.type == "binary" || r.type == "note"))
            r.valueName = "(Default)";
        m.registry.push_back(std::move(r));
    } else if (section == "filetypes") {
        ManifestFileType t;
        t.line = c.line;
        t.extension = e.Require("extension");
        // ".txt" and "txt" are stored the same way. The extension is never empty because Require
        // rejects empty values.
        if (t.extension[0] != '.') t.extension.insert(0, ".");
        t.description = e.Get("description");
        t.iconFile = e.Get("iconfile");
        if (std::string index = e.Get("iconindex"); !index.empty())
            t.iconIndex = static_cast<uint8_t>(ParseUnsigned(c, index, 255));
        for (const std::string& flag : Words(e.Get("flags"))) {
            if (flag == "selected")
                t.selected = true;
            else if (flag == "unselected")
                t.selected = false;
            else
                c.Fail("unknown file type flag \"" + flag + "\"");
        }
        m.fileTypes.push_back(std::move(t));
    } else if (section == "verbs") {
        std::string ext = e.Require("extension");
        if (ext[0] != '.') ext.insert(0, ".");
        ManifestVerb v;
        v.line = c.line;
        v.verb = e.Require("verb");
        v.target = e.Get("target");
        v.parameters = e.Get("parameters");
        // A verb attaches only to a file type listed above it, matched with platform::SameName.
        // Its [filetypes] line must therefore come earlier in the manifest.
        auto type = std::find_if(m.fileTypes.begin(), m.fileTypes.end(), [&](const auto& t) {
            return platform::SameName(t.extension, ext);
        });
        if (type == m.fileTypes.end()) c.Fail("no file type " + ext + " above this verb");
        type->verbs.push_back(std::move(v));
    } else {
        c.Fail("unknown section [" + section + "]");
    }
    // Finish runs after the section has taken every key it knows, so a misspelled key fails here.
    e.Finish();
}

}  // namespace

int32_t ParseDayNumber(std::string_view text) {
    std::string v = Trim(text);
    // An empty date yields 0.
    if (v.empty()) return 0;
    if (v.find('-') == std::string::npos) {
        Context c;
        // Text without "-" is taken as a day number exactly as written.
        return static_cast<int32_t>(ParseUnsigned(c, v, INT32_MAX));
    }
    int y = 0, mo = 0, d = 0;
    char tail = 0;
    // The %c must stay unmatched. Trailing text, as in "2024-01-05x", makes sscanf return 4, and
    // the date is rejected.
    if (std::sscanf(v.c_str(), "%d-%d-%d%c", &y, &mo, &d, &tail) != 3)
        throw std::runtime_error("a date is written yyyy-mm-dd: \"" + v + "\"");
    using namespace std::chrono;
    year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() rejects dates that do not exist, such as 2023-02-29.
    if (!date.ok()) throw std::runtime_error("no such date: \"" + v + "\"");
    constexpr sys_days epoch = year_month_day{year{1899}, month{12}, day{30}};
    // Days are counted from 1899-12-30, so 1899-12-31 gives 1 and 1900-01-01 gives 2.
    return static_cast<int32_t>((sys_days(date) - epoch).count());
}

PackageManifest ParseManifest(std::string_view text, const fs::path& baseFolder) {
    PackageManifest m;
    m.baseFolder = baseFolder;
    Context c;
    std::string section;
    size_t pos = 0;
    // Using <= lets a final line without "\n" be read. A text that ends in "\n" yields one last
    // empty line, which is skipped.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        // The line is counted before any check, so errors report the 1-based number of the line at
        // fault.
        ++c.line;
        std::string line = Trim(raw);
        // Lines that start with ";" after trimming are comments.
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[') {
            if (line.back() != ']') c.Fail("a section name ends with \"]\"");
            section = Lower(Trim(line.substr(1, line.size() - 2)));
            continue;
        }
        if (section.empty()) c.Fail("an entry before the first [section]");
        if (section == "setup" || section == "background" || section == "messages") {
            size_t eq = line.find('=');
            if (eq == std::string::npos) c.Fail("expected Key=Value");
            std::string key = Trim(line.substr(0, eq));
            std::string value = Trim(line.substr(eq + 1));
            if (section == "setup")
                SetupKey(c, m, key, value);
            else if (section == "background")
                BackgroundKey(c, m, key, value);
            else
                m.messages[static_cast<int>(ParseUnsigned(c, key, 74))] = value;
            continue;
        }
        EntryLine(c, m, section, line);
    }
    if (m.productName.empty()) throw ManifestError(0, "[Setup] needs a ProductName");
    return m;
}

PackageManifest LoadManifest(const fs::path& file) {
    // Binary mode keeps the bytes as they are. A "\r" before each "\n" is later removed by Trim.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ManifestError(0, "cannot read " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    // A bare file name has no parent path, so its relative sources resolve against ".".
    fs::path base = file.has_parent_path() ? file.parent_path() : fs::path(".");
    return ParseManifest(text.str(), base);
}

}  // namespace mkpackage
