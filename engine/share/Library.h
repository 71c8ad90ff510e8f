#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/ConfigFile.h"
#include "engine/core/EventChannel.h"
#include "engine/share/HashCache.h"
#include "engine/share/Hasher.h"
#include "engine/share/WordIndex.h"

namespace asio {
class io_context;
}

namespace engine {

// The shared files: the shared folders, the files found in them by a
// background scan, and their SHA-1 hashes from the hash cache or the
// hasher. A file keeps its id while it stays shared (same path).
//
// Scans run on the engine's threads, one at a time, after every change of
// the folder set, when asked and every ten minutes. A scan takes regular
// files (links to files followed, links to folders not), skips hidden names
// (starting with "."), and compares each file's size and modification time
// with what it knew: a changed file loses its hash and is hashed again. A
// file the hasher cannot read leaves the list until it changes.
//
// Events on the share interface: OnReload (2) when the folder set or the
// file list changed, OnUpdate (1, file id) when a file was hashed or
// counted; both coalesced.
class Library {
  public:
    struct Folder {
        int32_t id = 0;
        std::string path;  // as the client gave it
        bool recursive = false;
        std::string host;  // the host path it stands for
    };
    struct File {
        int32_t id = 0;
        std::string path;  // host path
        std::string name;
        uint64_t size = 0;
        int64_t mtimeNs = 0;
        std::string sha1;  // Base32, empty until hashed
        uint32_t searched = 0;
        uint32_t uploaded = 0;
    };

    static constexpr int32_t kDefaultHashSpeed = 50;
    static constexpr platform::DispId kOnUpdate = 1;
    static constexpr platform::DispId kOnReload = 2;

    Library(asio::io_context& io, EventChannel& events, std::filesystem::path hashFile,
            Hasher::Waiter wait = {});
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Ends hashing (the hasher thread). Then, once the engine's threads
    // have stopped, SaveHashes writes what was learnt.
    void Stop();
    void SaveHashes();

    // Entries are "path" or "path, Recursive". With keepFlags a bare path
    // that is already shared keeps its recursion: the client hands existing
    // folders back without their marker when it adds or removes another.
    void SetFolders(const std::vector<std::string>& entries, bool keepFlags);
    std::vector<Folder> Folders() const;
    std::optional<Folder> FindFolder(int32_t id) const;
    // Shared files inside the folder (and its subfolders when recursive).
    int32_t FolderFileCount(int32_t id) const;
    void Rescan();

    std::vector<int32_t> FileIds() const;
    std::optional<File> FindFile(int32_t id) const;
    std::optional<File> FindBySha1(const std::string& sha1) const;
    // The shared files answering a query, at most `limit` (0: no limit):
    // those whose name holds every word (any case, anywhere; see WordIndex),
    // those with the SHA-1 when one is given, or every file when `all`.
    // `accept` narrows what was found; it runs under the library's lock and
    // must not call back into the library.
    std::vector<File> Match(const std::vector<std::string>& words, const std::string& sha1,
                            bool all, size_t limit,
                            const std::function<bool(const File&)>& accept = {}) const;
    // How many files are shared and their bytes in all.
    std::pair<size_t, uint64_t> Totals() const;
    void CountSearchMatch(int32_t id);
    void CountUpload(int32_t id);

    void SetHashSpeed(int32_t speed);
    int32_t HashSpeed() const;
    uint64_t FilesHashed() const;

    // Waits until no scan is due and nothing waits for hashing; false on timeout.
    bool WaitIdle(std::chrono::milliseconds timeout);

    // [Share] HashSpeed and the [SharedFolders] list.
    void ReadFrom(const ConfigFile& config);
    void WriteTo(ConfigFile& config) const;

  private:
    struct Found {
        std::string path;
        std::string name;
        uint64_t size;
        int64_t mtimeNs;
    };
    struct Stamp {
        uint64_t size;
        int64_t mtimeNs;
        bool operator==(const Stamp&) const = default;
    };
    struct Impl;

    void ScheduleScan();
    void ArmRescan();
    void RunScan();
    void Merge(const std::vector<Found>& found, uint64_t generation);
    void OnHashed(const Hasher::Job& job, const Hasher::Result& result);
    void EnqueueLocked(const File& file, std::vector<Hasher::Job>& jobs);
    void ScheduleSave();
    void Count(int32_t id, uint32_t File::*counter);
    void Idle();

    EventChannel& events_;
    std::filesystem::path hashFile_;

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<Folder> folders_;
    int32_t nextFolderId_ = 1;
    uint64_t generation_ = 0;
    bool foldersChanged_ = false;
    std::vector<int32_t> order_;
    std::map<int32_t, File> files_;
    std::map<std::string, int32_t> byPath_;
    WordIndex words_;
    uint64_t totalBytes_ = 0;
    int32_t nextFileId_ = 1;
    std::map<std::string, Stamp> unreadable_;
    std::map<std::string, int> changedWhileHashed_;  // consecutive times, per path
    std::set<std::string> queued_;
    HashCache hashes_;
    uint64_t savedVersion_ = 0;
    bool hashesLoaded_ = false;
    int32_t scansDue_ = 0;
    size_t hashesDue_ = 0;

    std::unique_ptr<Hasher> hasher_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
