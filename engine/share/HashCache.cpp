/*
 * Keeps a map from file path to the SHA-1, size and modification time the file was hashed with,
 * read from and written to a tab-separated text file. Put and Retain change the map and bump
 * version_, Load replaces the map whole, and Find answers only for an unchanged file.
 */
#include "engine/share/HashCache.h"

#include <charconv>
#include <vector>

#include "engine/share/HashText.h"

namespace engine {

namespace {

// Succeeds only when the whole non-empty text is one number: "12x" and "" both fail.
template <class T>
bool ParseNumber(std::string_view text, T& out) {
    auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty();
}

}  // namespace

EngineFile::Status HashCache::Load(const std::filesystem::path& file) {
    std::map<std::string, Entry> loaded;
    EngineFile::Status status = EngineFile::ReadLines(file, [&](std::string_view line) {
        std::string_view fields[4];
        // Splits on the first three tabs; everything after the third, tabs included, becomes the
        // path.
        for (int i = 0; i < 3; ++i) {
            size_t tab = line.find('\t');
            if (tab == std::string_view::npos) return false;
            fields[i] = line.substr(0, tab);
            line.remove_prefix(tab + 1);
        }
        fields[3] = line;
        Entry entry;
        entry.sha1 = NormalizeSha1Base32(fields[0]);
        // A line is refused when its hash is not a SHA-1 Base32 text, a number is malformed, or
        // the path does not start with '/'; the stored hash is the upper-case form.
        if (entry.sha1.empty() || !ParseNumber(fields[1], entry.size) ||
            !ParseNumber(fields[2], entry.mtimeNs) || fields[3].empty() || fields[3][0] != '/')
            return false;
        // A path listed twice keeps its last line.
        loaded[std::string(fields[3])] = entry;
        return true;
    });
    // Any status other than Loaded leaves the cache empty rather than partly filled.
    entries_ =
        status == EngineFile::Status::Loaded ? std::move(loaded) : std::map<std::string, Entry>();
    ++version_;
    return status;
}

bool HashCache::Save(const std::filesystem::path& file) const {
    std::vector<std::string> lines;
    lines.reserve(entries_.size());
    for (const auto& [path, entry] : entries_)
        lines.push_back(entry.sha1 + "\t" + std::to_string(entry.size) + "\t" +
                        std::to_string(entry.mtimeNs) + "\t" + path);
    return EngineFile::WriteLines(file, "#",
                                  {"Korvana hashes of shared files, tab-separated:",
                                   "SHA-1 (Base32), size, modification time (ns since 1970), path"},
                                  lines);
}

std::optional<std::string> HashCache::Find(const std::string& path, uint64_t size,
                                           int64_t mtimeNs) const {
    auto found = entries_.find(path);
    // A stale entry, whose size or time differs, counts as missing, so the file gets hashed again.
    if (found == entries_.end() || found->second.size != size || found->second.mtimeNs != mtimeNs)
        return std::nullopt;
    return found->second.sha1;
}

void HashCache::Put(const std::string& path, uint64_t size, int64_t mtimeNs,
                    const std::string& sha1) {
    // A tab or line break in the path would break the one-entry-per-line file, so such a path is
    // not stored.
    if (path.find_first_of("\t\r\n") != std::string::npos) return;
    entries_[path] = {size, mtimeNs, sha1};
    ++version_;
}

void HashCache::Retain(const std::set<std::string>& paths) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (paths.count(it->first)) {
            ++it;
        } else {
            it = entries_.erase(it);
            // Bumped for each erased entry, so a saver notices the map shrinking.
            ++version_;
        }
    }
}

}  // namespace engine
