#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "engine/core/EngineFile.h"

namespace engine {

// SHA-1 hashes of files already hashed, so that an unchanged library is
// never hashed twice. An entry counts only while the file keeps its path,
// size and modification time. Not locked: its owner guards it.
//
// GnuHashes.net, one file per line, fields separated by one tab:
//   <SHA-1 Base32> <size in bytes> <modification time, ns since 1970> <path>
// "#" comments. Paths holding a tab or a line break are not remembered.
class HashCache {
  public:
    EngineFile::Status Load(const std::filesystem::path& file);
    bool Save(const std::filesystem::path& file) const;

    std::optional<std::string> Find(const std::string& path, uint64_t size, int64_t mtimeNs) const;
    void Put(const std::string& path, uint64_t size, int64_t mtimeNs, const std::string& sha1);
    // Forgets every path not in the set.
    void Retain(const std::set<std::string>& paths);

    // Changes since construction: a saver compares it with what it saved.
    uint64_t Version() const { return version_; }
    size_t Size() const { return entries_.size(); }

  private:
    struct Entry {
        uint64_t size = 0;
        int64_t mtimeNs = 0;
        std::string sha1;
    };
    std::map<std::string, Entry> entries_;
    uint64_t version_ = 0;
};

}  // namespace engine
