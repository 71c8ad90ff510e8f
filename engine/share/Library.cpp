/*
 * Keeps the shared folder set and the file list, and feeds unhashed files to a background hasher.
 * SetFolders resolves each entry to a host path, keeps folder ids by host path, bumps the
 * generation and schedules a scan. Scans, the cache load and all timer handlers run on one strand,
 * so only one runs at a time. RunScan walks the folders without the lock, and Merge rebuilds the
 * files, the word index and the hash jobs under it. OnHashed runs on the hasher thread and records
 * or drops files. The counters scansDue_ and hashesDue_ are what WaitIdle waits on, and every
 * change to them notifies idle_.
 */
#include "engine/share/Library.h"

#include <sys/stat.h>

#include <algorithm>
#include <asio/bind_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "engine/core/EngineFile.h"
#include "platform/Format.h"

namespace engine {

namespace {

// ArmRescan runs after every scan, and expires_after cancels the wait still pending, whose handler
// then gets an error and does nothing; so the periodic scan comes this long after the last scan of
// any kind.
constexpr auto kRescanInterval = std::chrono::minutes(10);
// Every save asked for within this delay of the first is written in one save.
constexpr auto kSaveDelay = std::chrono::seconds(5);
// A file that keeps changing while it is hashed waits for the next scan.
constexpr int kMaxChangedRetries = 3;
// Compared after lowercasing, so "Recursive" and "RECURSIVE" match as well.
constexpr char kRecursiveMarker[] = "recursive";

struct ParsedFolder {
    std::string path;
    bool recursive = false;
    bool marked = false;
};

// Only the last comma counts: "/a/b, c, Recursive" gives path "/a/b, c", recursive, while "/a/b,
// c" stays whole. marked records that the marker was written, which keepFlags in SetFolders relies
// on.
ParsedFolder ParseFolderEntry(std::string_view entry) {
    ParsedFolder out;
    entry = platform::TrimWhite(entry);
    size_t comma = entry.rfind(',');
    if (comma != std::string_view::npos &&
        platform::ToLowerAscii(platform::TrimWhite(entry.substr(comma + 1))) == kRecursiveMarker) {
        out.recursive = out.marked = true;
        entry = platform::TrimWhite(entry.substr(0, comma));
    }
    out.path = std::string(entry);
    return out;
}

// Lexical normalising makes spellings such as "/srv/x/../y" and "/srv/y" give the same text, so
// SetFolders treats them as one folder.
std::string HostText(const std::string& path) {
    return EngineFile::HostPath(path).lexically_normal().string();
}

// Hidden means a name that starts with '.'.
bool IsHidden(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

// Trailing slashes of the folder are trimmed. With folder "/a/", "/a/b" is inside, "/a/b/c" only
// when recursive (a '/' follows index 2), and "/ab/c" and "/a" itself never are.
bool Inside(const std::string& file, std::string folder, bool recursive) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (file.size() <= folder.size() + 1 || file.compare(0, folder.size(), folder) != 0 ||
        file[folder.size()] != '/')
        return false;
    return recursive || file.find('/', folder.size() + 1) == std::string::npos;
}

// Regular files of one folder, in path order.
void Walk(const std::string& folder, bool recursive,
          std::vector<std::pair<std::string, struct stat>>& out) {
    namespace fs = std::filesystem;
    // An error ends the walk without a report, and the files found before it are kept.
    std::error_code ec;
    // ::stat follows links, so a link to a regular file is taken and one to a folder is skipped by
    // S_ISREG.
    auto consider = [&](const fs::directory_entry& entry) {
        struct stat st {};
        if (IsHidden(entry.path()) || ::stat(entry.path().c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode))
            return;
        out.emplace_back(entry.path().string(), st);
    };
    // Only the entries this call adds are sorted, so the entries of earlier folders keep their
    // place in the shared vector.
    size_t start = out.size();
    if (recursive) {
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                            ec);
        // increment sets ec on failure, which stops the loop.
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // A hidden folder's contents are not walked; the folder itself would be skipped by
            // consider anyway.
            if (IsHidden(it->path()) && it->is_directory(ec)) {
                it.disable_recursion_pending();
                continue;
            }
            consider(*it);
        }
    } else {
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) consider(*it);
    }
    std::sort(out.begin() + static_cast<ptrdiff_t>(start), out.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Example: 1 s and 5 ns give 1000000005.
int64_t MtimeNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

// saveArmed and both timers are only touched from handlers on the strand, which is why they need
// no lock.
struct Library::Impl {
    explicit Impl(asio::io_context& io)
        : strand(asio::make_strand(io)), saveTimer(io), rescanTimer(io) {}

    asio::strand<asio::io_context::executor_type> strand;
    asio::steady_timer saveTimer;
    asio::steady_timer rescanTimer;
    bool saveArmed = false;
};

Library::Library(asio::io_context& io, EventChannel& events, std::filesystem::path hashFile,
                 Hasher::Waiter wait)
    : events_(events), hashFile_(std::move(hashFile)), impl_(std::make_unique<Impl>(io)) {
    hasher_ = std::make_unique<Hasher>(
        [this](const Hasher::Job& job, const Hasher::Result& result) { OnHashed(job, result); },
        std::move(wait));
    // The hasher is built with its callback bound to this, so OnHashed may run as soon as jobs are
    // enqueued.
    hasher_->SetSpeed(kDefaultHashSpeed);
    // The hash cache is read on the engine's threads, before any scan.
    {
        // The cache load counts as a due scan so that WaitIdle cannot return before it; Idle takes
        // it back.
        std::lock_guard lock(mutex_);
        ++scansDue_;
    }
    // The strand runs handlers in order, so any scan posted after the constructor runs after the
    // cache is loaded.
    asio::post(impl_->strand, [this] {
        HashCache loaded;
        loaded.Load(hashFile_);
        {
            std::lock_guard lock(mutex_);
            hashes_ = std::move(loaded);
            // An unchanged cache has its loaded version as the saved one and is not written again.
            savedVersion_ = hashes_.Version();
            hashesLoaded_ = true;
        }
        ArmRescan();
        Idle();
    });
}

// The hasher thread calls OnHashed, which uses this object's members, so it is stopped before any
// of them are destroyed.
Library::~Library() {
    Stop();
}

void Library::Stop() {
    hasher_->Stop();
}

// The cache is copied under the lock and written outside it, so the disk write does not hold up
// scans or the hasher.
void Library::SaveHashes() {
    HashCache copy;
    uint64_t version;
    {
        std::lock_guard lock(mutex_);
        // Nothing is saved before the cache is loaded or while the version equals the saved one.
        if (!hashesLoaded_ || hashes_.Version() == savedVersion_) return;
        copy = hashes_;
        version = hashes_.Version();
    }
    if (copy.Save(hashFile_)) {
        std::lock_guard lock(mutex_);
        // Another save of a newer copy may have finished first, so the larger version is kept. A
        // failed write leaves savedVersion_ as it was, so a later save tries again.
        savedVersion_ = std::max(savedVersion_, version);
    }
}

// Posted to the strand because saveArmed and saveTimer are only touched there. While a save is
// armed, further calls do nothing.
void Library::ScheduleSave() {
    asio::post(impl_->strand, [this] {
        if (impl_->saveArmed) return;
        impl_->saveArmed = true;
        impl_->saveTimer.expires_after(kSaveDelay);
        impl_->saveTimer.async_wait(
            asio::bind_executor(impl_->strand, [this](const std::error_code& ec) {
                // Cancelled only when the library goes: nothing of it may be touched then.
                if (ec) return;
                impl_->saveArmed = false;
                SaveHashes();
            }));
    });
}

void Library::SetFolders(const std::vector<std::string>& entries, bool keepFlags) {
    // Host paths are resolved once, before taking the lock.
    std::vector<std::pair<ParsedFolder, std::string>> parsed;
    for (const std::string& entry : entries) {
        ParsedFolder folder = ParseFolderEntry(entry);
        // Entries with an empty path or a line break are dropped.
        if (!folder.path.empty() && folder.path.find_first_of("\r\n") == std::string::npos)
            parsed.emplace_back(folder, HostText(folder.path));
    }
    {
        std::lock_guard lock(mutex_);
        std::vector<Folder> folders;
        std::set<std::string> seen;
        for (const auto& [entry, host] : parsed) {
            // When two entries resolve to the same host path, the first is kept.
            if (!seen.insert(host).second) continue;
            Folder folder{0, entry.path, entry.recursive, host};
            for (const Folder& old : folders_)
                if (old.host == host) {
                    folder.id = old.id;
                    // A bare path keeps the old recursion only with keepFlags; an entry with the
                    // marker, or any entry without keepFlags, sets it as written.
                    if (keepFlags && !entry.marked) folder.recursive = old.recursive;
                }
            if (folder.id == 0) folder.id = nextFolderId_++;
            folders.push_back(std::move(folder));
        }
        // Only ids and recursion are compared, in order; when they all match, folders_ is left as
        // it was.
        bool same = folders.size() == folders_.size() &&
                    std::equal(folders.begin(), folders.end(), folders_.begin(),
                               [](const Folder& a, const Folder& b) {
                                   return a.id == b.id && a.recursive == b.recursive;
                               });
        if (!same) {
            folders_ = std::move(folders);
            foldersChanged_ = true;
        }
        // The generation moves even when nothing changed, so a scan already queued with the old
        // generation is discarded in Merge, and only the scan posted below is merged.
        ++generation_;
    }
    ScheduleScan();
}

std::vector<Library::Folder> Library::Folders() const {
    std::lock_guard lock(mutex_);
    return folders_;
}

std::optional<Library::Folder> Library::FindFolder(int32_t id) const {
    std::lock_guard lock(mutex_);
    for (const Folder& folder : folders_)
        if (folder.id == id) return folder;
    return std::nullopt;
}

// FindFolder takes and releases the lock itself; taking it again while held would deadlock on the
// non-recursive mutex.
int32_t Library::FolderFileCount(int32_t id) const {
    std::optional<Folder> folder = FindFolder(id);
    if (!folder) return 0;
    std::lock_guard lock(mutex_);
    int32_t count = 0;
    for (const auto& [fileId, file] : files_)
        if (Inside(file.path, folder->host, folder->recursive) && count < INT32_MAX) ++count;
    return count;
}

void Library::Rescan() {
    ScheduleScan();
}

void Library::ScheduleScan() {
    {
        std::lock_guard lock(mutex_);
        // Counted before posting so that a WaitIdle starting now already sees the scan; Merge
        // takes it back.
        ++scansDue_;
    }
    asio::post(impl_->strand, [this] { RunScan(); });
}

void Library::RunScan() {
    std::vector<Folder> folders;
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        // A snapshot under the lock; the walk itself runs without holding it.
        folders = folders_;
        generation = generation_;
    }
    std::vector<std::pair<std::string, struct stat>> walked;
    for (const Folder& folder : folders) Walk(folder.host, folder.recursive, walked);
    std::vector<Found> found;
    std::set<std::string> seen;
    // Overlapping folders can yield a path twice; the first one stays, so the order is by folder,
    // then by path within each folder.
    for (const auto& [path, st] : walked)
        if (seen.insert(path).second)
            found.push_back({path, std::filesystem::path(path).filename().string(),
                             static_cast<uint64_t>(st.st_size), MtimeNs(st)});
    Merge(found, generation);
    // Restarts the ten-minute wait from the end of this scan.
    ArmRescan();
}

void Library::ArmRescan() {
    impl_->rescanTimer.expires_after(kRescanInterval);
    impl_->rescanTimer.async_wait(
        asio::bind_executor(impl_->strand, [this](const std::error_code& ec) {
            if (!ec) Rescan();
        }));
}

// The caller holds the lock. Files that already have a hash, and paths already queued or being
// hashed, are skipped. The jobs collected here go to the hasher only after the lock is released.
void Library::EnqueueLocked(const File& file, std::vector<Hasher::Job>& jobs) {
    if (!file.sha1.empty() || queued_.count(file.path)) return;
    queued_.insert(file.path);
    ++hashesDue_;
    jobs.push_back({file.path, file.size, file.mtimeNs});
}

void Library::Merge(const std::vector<Found>& found, uint64_t generation) {
    std::vector<Hasher::Job> jobs;
    bool reload = false;
    {
        std::lock_guard lock(mutex_);
        --scansDue_;
        // A newer folder set has its own scan queued behind this one.
        if (generation != generation_) {
            idle_.notify_all();
            return;
        }
        std::vector<int32_t> order;
        std::map<int32_t, File> files;
        std::map<std::string, int32_t> byPath;
        std::set<std::string> paths;
        bool updated = false;
        for (const Found& item : found) {
            Stamp stamp{item.size, item.mtimeNs};
            paths.insert(item.path);
            auto known = byPath_.find(item.path);
            File file;
            if (known != byPath_.end()) {
                // A known path keeps its id, its hash and its counters unless its stamp changed.
                file = files_[known->second];
                if (Stamp{file.size, file.mtimeNs} != stamp) {
                    file.size = item.size;
                    file.mtimeNs = item.mtimeNs;
                    file.sha1.clear();
                    updated = true;
                }
            } else {
                auto bad = unreadable_.find(item.path);
                // A file that failed to read stays out while its size and time are unchanged; any
                // change gives it a new try with a new id.
                if (bad != unreadable_.end() && bad->second == stamp) continue;
                unreadable_.erase(item.path);
                file = File{nextFileId_++, item.path, item.name, item.size, item.mtimeNs, {}, 0, 0};
            }
            // A missing hash is looked up in the cache by path, size and time, so a file that was
            // unchanged across restarts is not hashed again.
            if (file.sha1.empty())
                file.sha1 = hashes_.Find(file.path, file.size, file.mtimeNs).value_or("");
            order.push_back(file.id);
            byPath[file.path] = file.id;
            files[file.id] = file;
        }
        // Reload when the folder set changed, or the ids or their order changed (a file added,
        // gone or moved).
        reload = foldersChanged_ || order != order_;
        foldersChanged_ = false;
        order_ = std::move(order);
        files_ = std::move(files);
        byPath_ = std::move(byPath);
        words_.Clear();
        totalBytes_ = 0;
        for (const auto& [id, file] : files_) {
            words_.Add(id, file.name);
            totalBytes_ += file.size;
        }
        // Cache entries for paths no longer found are dropped.
        hashes_.Retain(paths);
        std::erase_if(unreadable_, [&](const auto& entry) { return !paths.count(entry.first); });

        // Queued jobs for files that went or changed are dropped; the rest go back in order.
        for (const Hasher::Job& dropped : hasher_->Clear()) {
            queued_.erase(dropped.path);
            --hashesDue_;
        }
        for (int32_t id : order_) EnqueueLocked(files_[id], jobs);
        // A changed stamp that leaves the list the same posts one OnUpdate, carrying the first
        // file's id; updated implies the list is not empty.
        if (updated && !reload)
            events_.Post(kOnUpdate, {order_.front()}, EventChannel::Coalesce::LatestOnly);
        idle_.notify_all();
    }
    for (Hasher::Job& job : jobs) hasher_->Enqueue(std::move(job));
    if (reload) events_.Post(kOnReload, {}, EventChannel::Coalesce::LatestOnly);
    // Always asked; SaveHashes writes nothing if the cache version did not move.
    ScheduleSave();
}

void Library::OnHashed(const Hasher::Job& job, const Hasher::Result& result) {
    struct stat now {};
    // stat is called before taking the lock, and only for a Changed result.
    bool exists = result.outcome == Hasher::Outcome::Changed &&
                  ::stat(job.path.c_str(), &now) == 0 && S_ISREG(now.st_mode);
    std::vector<Hasher::Job> again;
    bool reload = false;
    int32_t updatedId = 0;
    {
        std::lock_guard lock(mutex_);
        queued_.erase(job.path);
        --hashesDue_;
        auto known = byPath_.find(job.path);
        if (known != byPath_.end()) {
            File& file = files_[known->second];
            // If a scan changed the stamp during hashing, Merge cleared the hash but could not
            // queue the file while its path was still in queued_. Erasing the path above lets
            // EnqueueLocked queue it now with the new stamp.
            bool current = file.size == job.size && file.mtimeNs == job.mtimeNs;
            if (!current) {
                // A scan saw the file change while it was being hashed.
                EnqueueLocked(file, again);
            } else if (result.outcome == Hasher::Outcome::Hashed) {
                file.sha1 = result.sha1;
                hashes_.Put(file.path, file.size, file.mtimeNs, file.sha1);
                changedWhileHashed_.erase(file.path);
                updatedId = file.id;
            } else if (result.outcome == Hasher::Outcome::Unreadable) {
                // The file leaves every structure, and its stamp is kept so that Merge skips it
                // until the stamp changes.
                unreadable_[file.path] = {file.size, file.mtimeNs};
                byPath_.erase(known);
                std::erase(order_, file.id);
                words_.Remove(file.id);
                totalBytes_ -= file.size;
                files_.erase(file.id);
                reload = true;
            } else if (result.outcome == Hasher::Outcome::Changed && exists) {
                // Unsigned arithmetic wraps, so a shrink works too: 100 to 60 bytes adds 2^64 -
                // 40, which lowers the total by 40.
                totalBytes_ += static_cast<uint64_t>(now.st_size) - file.size;
                file.size = static_cast<uint64_t>(now.st_size);
                file.mtimeNs = MtimeNs(now);
                updatedId = file.id;
                // The count is cleared only by a successful hash. Once it passes three, no new job
                // is made here, and the next scan's Merge queues the file again. A Changed result
                // for a file that no longer exists, or a Stopped result, leaves the file unhashed
                // until the next scan.
                if (++changedWhileHashed_[file.path] <= kMaxChangedRetries)
                    EnqueueLocked(file, again);
            }
        }
        idle_.notify_all();
    }
    for (Hasher::Job& next : again) hasher_->Enqueue(std::move(next));
    if (updatedId) events_.Post(kOnUpdate, {updatedId}, EventChannel::Coalesce::LatestOnly);
    if (reload) events_.Post(kOnReload, {}, EventChannel::Coalesce::LatestOnly);
    if (updatedId) ScheduleSave();
}

// Takes back the count added in the constructor for the cache load.
void Library::Idle() {
    std::lock_guard lock(mutex_);
    --scansDue_;
    idle_.notify_all();
}

std::vector<int32_t> Library::FileIds() const {
    std::lock_guard lock(mutex_);
    return order_;
}

std::optional<Library::File> Library::FindFile(int32_t id) const {
    std::lock_guard lock(mutex_);
    auto found = files_.find(id);
    if (found == files_.end()) return std::nullopt;
    return found->second;
}

// A linear walk; a file not yet hashed never matches, and neither does an empty sha1.
std::optional<Library::File> Library::FindBySha1(const std::string& sha1) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, file] : files_)
        if (!file.sha1.empty() && file.sha1 == sha1) return file;
    return std::nullopt;
}

std::vector<Library::File> Library::Match(const std::vector<std::string>& words,
                                          const std::string& sha1, bool all, size_t limit,
                                          const std::function<bool(const File&)>& accept) const {
    std::vector<File> found;
    std::lock_guard lock(mutex_);
    auto take = [&](const File& file) {
        // A file rejected by accept does not count towards the limit and does not stop the search.
        if (accept && !accept(file)) return true;
        found.push_back(file);
        // False once limit files are taken, which ends the loop; with limit 0 it never ends early.
        return limit == 0 || found.size() < limit;
    };
    // A SHA-1 or all walks the shared order. A word query gives ids in ascending order, and none
    // for an empty word list.
    if (all || !sha1.empty()) {
        for (int32_t id : order_) {
            const File& file = files_.at(id);
            if (!all && file.sha1 != sha1) continue;
            if (!take(file)) break;
        }
    } else {
        for (int32_t id : words_.Find(words))
            if (!take(files_.at(id))) break;
    }
    return found;
}

std::pair<size_t, uint64_t> Library::Totals() const {
    std::lock_guard lock(mutex_);
    return {files_.size(), totalBytes_};
}

void Library::CountSearchMatch(int32_t id) {
    Count(id, &File::searched);
}

void Library::CountUpload(int32_t id) {
    Count(id, &File::uploaded);
}

// An unknown id changes nothing and posts no event.
void Library::Count(int32_t id, uint32_t File::*counter) {
    {
        std::lock_guard lock(mutex_);
        auto found = files_.find(id);
        if (found == files_.end()) return;
        ++(found->second.*counter);
    }
    events_.Post(kOnUpdate, {id}, EventChannel::Coalesce::LatestOnly);
}

void Library::SetHashSpeed(int32_t speed) {
    hasher_->SetSpeed(speed);
}

int32_t Library::HashSpeed() const {
    return hasher_->Speed();
}

uint64_t Library::FilesHashed() const {
    return hasher_->FilesHashed();
}

bool Library::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is checked again on every notify, and returns true at once when nothing is
    // due.
    return idle_.wait_for(lock, timeout, [this] { return scansDue_ == 0 && hashesDue_ == 0; });
}

void Library::ReadFrom(const ConfigFile& config) {
    // The speed is taken from the leading digits of the value, with kDefaultHashSpeed when the key
    // is missing.
    SetHashSpeed(platform::ParseDecimalPrefix(
        config.Value("Share", "HashSpeed", std::to_string(kDefaultHashSpeed))));
    // Without keepFlags each folder's recursion is exactly what its entry says.
    SetFolders(config.List("SharedFolders"), false);
}

void Library::WriteTo(ConfigFile& config) const {
    config.Set("Share", "HashSpeed", std::to_string(HashSpeed()));
    std::vector<std::string> entries;
    for (const Folder& folder : Folders())
        entries.push_back(folder.recursive ? folder.path + ", Recursive" : folder.path);
    config.SetList("SharedFolders", entries);
}

}  // namespace engine
