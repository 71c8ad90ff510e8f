/*
 * Keeps the table of downloads under one mutex and reports each change as an OnUpdate event
 * carrying the download's id. Add and AddBySha1 create a download or merge into a matching one,
 * and AddSources merges hosts into it. Start, Pause, Remove, ClearCompleted and FindMoreSources
 * move a download between the states the header lists. Update lets the transfer code change a
 * download in place. Events and the removal handler are always called after the lock is released.
 */
#include "engine/transfer/DownloadTable.h"

#include <algorithm>

#include "engine/share/HashText.h"
#include "platform/Format.h"

namespace engine {

namespace {

// Stopped and completed are the only inactive states. Every other status counts as active for
// Pause and FindMoreSources.
bool IsActive(int32_t status) {
    return status != kDownloadStopped && status != kDownloadCompleted;
}

}  // namespace

DownloadTable::DownloadTable(EventChannel& events) : events_(events) {}

// For example "../a\tb" becomes ".._a_b": slashes, backslashes, control characters and DEL each
// become '_'.
std::string DownloadTable::SafeFileName(const std::string& name) {
    std::string safe;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        safe += (u < ' ' || u == 0x7F || c == '/' || c == '\\') ? '_' : c;
    }
    safe = std::string(platform::TrimWhite(safe));
    // A name that is empty after trimming, or is "." or "..", would not name a file, so "download"
    // is used instead.
    if (safe.empty() || safe == "." || safe == "..") safe = "download";
    // The name is cut to a 240-byte prefix by Utf8Prefix.
    return std::string(platform::Utf8Prefix(safe, 240));
}

void DownloadTable::Changed(int32_t id) {
    // Every change, including a change that altered nothing, posts one event carrying the
    // download's id.
    events_.Post(kOnUpdate, {id});
}

int32_t DownloadTable::AddBySha1(const std::string& name, uint64_t size, const std::string& sha1) {
    std::string hash = NormalizeSha1Base32(sha1);
    // A text that is not a SHA-1 gives 0, which no download has because ids start at 1.
    if (hash.empty()) return 0;
    return Add(name, size, hash, {});
}

int32_t DownloadTable::Add(const std::string& name, uint64_t size, const std::string& sha1,
                           const std::vector<Source>& sources) {
    int32_t id = 0;
    {
        std::lock_guard lock(mutex_);
        // With a SHA-1 the match is on the hash alone. Without one, the match is on the raw remote
        // name and the size of a download that also has no hash. When several match, the last in
        // id order wins.
        for (const auto& [existing, download] : downloads_)
            if (sha1.empty()
                    ? download.sha1.empty() && download.remoteName == name && download.size == size
                    : download.sha1 == sha1)
                id = existing;
        if (id == 0) {
            Download download;
            download.id = id = nextId_++;
            // name is the sanitised file name for the disk. remoteName keeps the text the sources
            // use in /get/ requests.
            download.name = SafeFileName(name);
            download.remoteName = name;
            download.size = size;
            download.sha1 = sha1;
            downloads_[id] = std::move(download);
        }
    }
    // AddSources takes the lock itself through Update, so it must run after the scope above has
    // released it.
    AddSources(id, sources);
    Changed(id);
    return id;
}

void DownloadTable::AddSources(int32_t id, const std::vector<Source>& sources) {
    Update(id, [&](Download& download) {
        for (const Source& source : sources) {
            // A source is identified by address and port alone.
            auto known = std::find_if(
                download.sources.begin(), download.sources.end(), [&](const Source& s) {
                    return s.address == source.address && s.port == source.port;
                });
            if (known == download.sources.end()) {
                download.sources.push_back(source);
            } else if (source.servent != std::array<uint8_t, 16>{}) {
                // A hit knows more about the host than an alternate location.
                *known = source;
            }
        }
        // The first source moves a download waiting for hosts to pending, which lets the scheduler
        // pick it up.
        if (download.status == kDownloadWaitingForHosts && !download.sources.empty())
            download.status = kDownloadPending;
    });
}

std::vector<int32_t> DownloadTable::Ids() const {
    std::lock_guard lock(mutex_);
    std::vector<int32_t> ids;
    for (const auto& [id, download] : downloads_) ids.push_back(id);
    return ids;
}

// Returns a copy, so callers read it without holding the lock.
std::optional<DownloadTable::Download> DownloadTable::Find(int32_t id) const {
    std::lock_guard lock(mutex_);
    auto found = downloads_.find(id);
    if (found == downloads_.end()) return std::nullopt;
    return found->second;
}

// change runs while the non-recursive mutex is held, so it must not call back into the table. It
// returns false, with no event, for an unknown id.
bool DownloadTable::Update(int32_t id, const std::function<void(Download&)>& change) {
    {
        std::lock_guard lock(mutex_);
        auto found = downloads_.find(id);
        if (found == downloads_.end()) return false;
        change(found->second);
    }
    Changed(id);
    return true;
}

void DownloadTable::Start(int32_t id) {
    Update(id, [](Download& download) {
        // Only a stopped download can be started. Calling Start on any other download does
        // nothing, but still posts an event.
        if (download.status != kDownloadStopped) return;
        download.status = download.sources.empty() ? kDownloadWaitingForHosts : kDownloadPending;
        download.reason.clear();
    });
}

void DownloadTable::Pause(int32_t id) {
    Update(id, [](Download& download) {
        // Clears the live transfer fields, so the display shows no speed or host for a paused
        // download.
        if (!IsActive(download.status)) return;
        download.status = kDownloadStopped;
        download.reason = kPausedReason;
        download.searching = false;
        download.receivingFrom = 0;
        download.bytesPerSecond = 0;
        download.tryingHost = 0;
        download.retryAt = 0;
    });
}

void DownloadTable::SetRemovedHandler(std::function<void(const Download&)> removed) {
    std::lock_guard lock(mutex_);
    removed_ = std::move(removed);
}

// The download is moved out and the handler copied under the lock. The handler then runs outside
// it, so it may take its own locks. An event is still posted for the vanished id.
void DownloadTable::Remove(int32_t id) {
    std::optional<Download> removed;
    std::function<void(const Download&)> handler;
    {
        std::lock_guard lock(mutex_);
        auto found = downloads_.find(id);
        if (found == downloads_.end()) return;
        removed = std::move(found->second);
        downloads_.erase(found);
        handler = removed_;
    }
    if (handler) handler(*removed);
    Changed(id);
}

// Completed downloads are erased directly, without the removal handler, because their partial has
// already become the finished file.
void DownloadTable::ClearCompleted() {
    std::vector<int32_t> cleared;
    {
        std::lock_guard lock(mutex_);
        for (auto it = downloads_.begin(); it != downloads_.end();) {
            if (it->second.status == kDownloadCompleted) {
                cleared.push_back(it->first);
                it = downloads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (int32_t id : cleared) Changed(id);
}

void DownloadTable::FindMoreSources(int32_t id) {
    Update(id, [](Download& download) {
        // Only an active download is flagged. The scheduler reads the flag to start a SHA-1
        // search.
        if (IsActive(download.status)) download.searching = true;
    });
}

}  // namespace engine
