/*
 * Describes a file extension from the shared MIME database. The globs2 file is parsed once into
 * Glob records held in one process-wide Database guarded by one mutex. A name is matched against
 * every glob with fnmatch, and the best match by Outranks gives a MIME type. That type's English
 * comment is read from its own XML file or from the package file, on every lookup, since comments
 * are not cached. SetMimeDatabaseFolder clears the cached globs so the next FileTypeName reloads
 * from the new folder.
 */
#include "platform/FileTypes.h"

#include <fnmatch.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/Format.h"

namespace platform {

namespace {

const char* const kDefaultFolder = "/usr/share/mime";

// weight is always overwritten by ReadGlobs. caseSensitive is set only by a "cs" flag.
struct Glob {
    int weight = 50;
    std::string type;
    std::string pattern;
    bool caseSensitive = false;
};

struct Database {
    std::filesystem::path folder = kDefaultFolder;
    // Separates "not read yet" from "read but empty", so a missing globs2 is not reread on every
    // call.
    bool loaded = false;
    std::vector<Glob> globs;
};

// Guards TheDatabase and is held for the whole lookup, including the comment file reads.
std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

Database& TheDatabase() {
    static Database database;
    return database;
}

std::optional<std::string> ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// globs2 lines are "weight:type:glob[:flags]"; "#" starts a comment.
std::vector<Glob> ReadGlobs(const std::filesystem::path& folder) {
    std::vector<Glob> globs;
    // A missing file leaves the stream failed, giving an empty list.
    std::ifstream in(folder / "globs2");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream split(line);
        // "50:audio/mpeg:*.mp3" splits into weight "50", type "audio/mpeg" and pattern "*.mp3".
        for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
        // "__NOGLOBS__" only undoes globs of other database folders.
        if (fields.size() < 3 || fields[2].empty() || fields[2] == "__NOGLOBS__") continue;
        Glob glob;
        glob.weight = ParseDecimalPrefix(fields[0]);
        glob.type = fields[1];
        glob.pattern = fields[2];
        if (fields.size() > 3) {
            std::istringstream flags(fields[3]);
            for (std::string flag; std::getline(flags, flag, ',');)
                if (flag == "cs") glob.caseSensitive = true;
        }
        globs.push_back(std::move(glob));
    }
    return globs;
}

// Highest weight first; then a glob that matched the name's exact case (so
// "*.C" marked case-sensitive beats "*.c"); then the longer glob.
bool Outranks(const Glob& a, const Glob& b) {
    // Weight 60 beats 50 regardless of the rest. At equal weight and case flag, "*.tar.gz" (8
    // characters) beats "*.gz" (4).
    if (a.weight != b.weight) return a.weight > b.weight;
    if (a.caseSensitive != b.caseSensitive) return a.caseSensitive;
    return a.pattern.size() > b.pattern.size();
}

std::string TypeOfName(const std::vector<Glob>& globs, const std::string& name) {
    const Glob* best = nullptr;
    for (const Glob& glob : globs) {
        const int flags = glob.caseSensitive ? 0 : FNM_CASEFOLD;
        if (fnmatch(glob.pattern.c_str(), name.c_str(), flags) != 0) continue;
        // Outranks is strict, so on a full tie the earlier glob in the file is kept.
        if (!best || Outranks(glob, *best)) best = &glob;
    }
    return best ? best->type : std::string();
}

// Character data of the database's XML files: the five named entities and
// numeric character references.
std::string DecodeXmlText(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const size_t end = text.find(';', i);
        if (end == std::string_view::npos) {
            out += text.substr(i);
            break;
        }
        const std::string_view entity = text.substr(i + 1, end - i - 1);
        if (entity == "amp") {
            out += '&';
        } else if (entity == "lt") {
            out += '<';
        } else if (entity == "gt") {
            out += '>';
        } else if (entity == "quot") {
            out += '"';
        } else if (entity == "apos") {
            out += '\'';
        } else if (entity.size() > 1 && entity[0] == '#') {
            // "&#x41;" reads hex digits 41, giving code 0x41, appended as "A". Unparsable digits
            // leave code 0, and a code of 0 or beyond 0x10FFFF appends nothing.
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            uint32_t code = 0;
            std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            if (code > 0 && code <= 0x10FFFF) AppendUtf8(out, code);
        } else {
            // An unknown entity, including a bare "&#;", is copied as written.
            out += text.substr(i, end - i + 1);
        }
        // Skips past the ';'; the loop's increment moves to the next character.
        i = end;
    }
    return out;
}

// The first <comment> without a language in `xml`, from `from` up to `until`.
std::string EnglishComment(std::string_view xml, size_t from = 0,
                           size_t until = std::string_view::npos) {
    // Matching "<comment>" exactly skips localized comments, whose tag carries an xml:lang
    // attribute.
    const std::string_view open = "<comment>";
    const size_t start = xml.find(open, from);
    if (start == std::string_view::npos || start >= until) return {};
    const size_t textStart = start + open.size();
    const size_t end = xml.find("</comment>", textStart);
    if (end == std::string_view::npos) return {};
    return std::string(TrimWhite(DecodeXmlText(xml.substr(textStart, end - textStart))));
}

std::string CommentOfType(const std::filesystem::path& folder, const std::string& type) {
    // update-mime-database writes one file per type; the package file it is
    // built from holds the same comments when those files are missing.
    if (auto xml = ReadWhole(folder / (type + ".xml"))) {
        std::string comment = EnglishComment(*xml);
        if (!comment.empty()) return comment;
    }
    auto package = ReadWhole(folder / "packages" / "freedesktop.org.xml");
    if (!package) return {};
    const std::string marker = "type=\"" + type + "\"";
    for (size_t at = package->find(marker); at != std::string::npos;
         at = package->find(marker, at + 1)) {
        // The attribute must belong to a <mime-type> opening tag, which skips alias or sub-class
        // elements that name the same type. The search is bounded by that element's closing tag so
        // the next type's comment is never taken.
        const size_t tag = package->rfind('<', at);
        if (tag == std::string::npos || package->compare(tag, 11, "<mime-type ") != 0) continue;
        return EnglishComment(*package, at, package->find("</mime-type>", at));
    }
    return {};
}

}  // namespace

std::string FileTypeName(std::string_view extension) {
    // One leading dot is stripped; "." alone leaves an empty bare name, which gives "File".
    const std::string_view bare =
        extension.empty() || extension[0] != '.' ? extension : extension.substr(1);
    if (bare.empty()) return "File";

    std::string comment;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Database& db = TheDatabase();
        if (!db.loaded) {
            db.globs = ReadGlobs(db.folder);
            db.loaded = true;
        }
        // The glob is matched against the extension with its dot, so ".mp3" matches "*.mp3".
        const std::string type = TypeOfName(db.globs, std::string(extension));
        if (!type.empty()) comment = CommentOfType(db.folder, type);
    }
    if (!comment.empty()) return comment;
    // ".xyz" with no known type gives "XYZ File".
    return ToUpperAscii(bare) + " File";
}

void SetMimeDatabaseFolder(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> guard(Lock());
    Database& db = TheDatabase();
    // Clearing loaded and globs makes the next FileTypeName read globs2 from the new folder.
    db.folder = folder.empty() ? std::filesystem::path(kDefaultFolder) : folder;
    db.loaded = false;
    db.globs.clear();
}

}  // namespace platform
