#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/EventChannel.h"

namespace engine {

// Download status values as the automation interface reports them.
enum DownloadStatus : int32_t {
    kDownloadWaitingForHosts = 1,
    kDownloadPending = 2,
    kDownloadConnecting = 3,
    kDownloadReceiving = 6,
    kDownloadStopped = 8,
    kDownloadCompleted = 9,
    kDownloadWaitingToRetry = 10,
    kDownloadRemotelyQueued = 11,
};

// The downloads and their states:
//
//   new, no sources ........ 1 waiting for hosts  (sources arrive → 2)
//   new, with sources ...... 2 pending            (the transfers take it on: 3, 6, 10, 11)
//   pause (1, 2, 3, 6, 10, 11) → 8 stopped, reason "Paused"
//   start (8) → 1 or 2 by whether sources are known
//   finished → 9 completed; clear completed removes every 9
//
// Events on the download interface: OnUpdate (1, download id) when a
// download is added or changes, coalesced per download.
class DownloadTable {
  public:
    struct Source {
        uint32_t address = 0;  // IPv4, network byte order
        uint16_t port = 0;
        bool firewalled = false;            // reached only by a push through the network
        std::array<uint8_t, 16> servent{};  // the host's servent id, for pushes; zero = unknown
        uint32_t index = 0;                 // its file index, for /get/ and pushes
    };
    struct Download {
        int32_t id = 0;
        std::string name;        // a plain file name, safe to create in the downloads folder
        std::string remoteName;  // the name the sources gave, for /get/<index>/<name>
        uint64_t size = 0;       // 0 = unknown
        std::string sha1;        // Base32 or empty
        int32_t status = kDownloadWaitingForHosts;
        std::string reason;  // why it stopped
        uint64_t completed = 0;
        std::vector<Source> sources;
        bool searching = false;
        std::time_t retryAt = 0;
        int32_t receivingFrom = 0;
        int32_t bytesPerSecond = 0;
        int32_t tryingHost = 0;  // 1-based number of the source being tried, 0 = none
        std::string path;        // the finished file, once completed
    };

    static constexpr platform::DispId kOnUpdate = 1;
    static constexpr char kPausedReason[] = "Paused";

    explicit DownloadTable(EventChannel& events);

    // A download of the file with that SHA-1 (an existing one when the file
    // is already downloading). 0 for a text that is not a SHA-1.
    int32_t AddBySha1(const std::string& name, uint64_t size, const std::string& sha1);
    // A download with known sources (from a search result); merges into an
    // existing download of the same SHA-1 (without one: of the same name and
    // size). Without a SHA-1 the file cannot be checked and is fetched by
    // each source's file index.
    int32_t Add(const std::string& name, uint64_t size, const std::string& sha1,
                const std::vector<Source>& sources);
    void AddSources(int32_t id, const std::vector<Source>& sources);

    std::vector<int32_t> Ids() const;
    std::optional<Download> Find(int32_t id) const;

    void Start(int32_t id);
    void Pause(int32_t id);
    void Remove(int32_t id);
    void ClearCompleted();
    void FindMoreSources(int32_t id);
    // Applies a change made by the transfers (status, progress) and reports it.
    bool Update(int32_t id, const std::function<void(Download&)>& change);

    // Called (outside the table's lock) with each download Remove takes away.
    void SetRemovedHandler(std::function<void(const Download&)> removed);

    // The name as a plain file name: no folders, no control characters,
    // never "." or "..".
    static std::string SafeFileName(const std::string& name);

  private:
    void Changed(int32_t id);

    EventChannel& events_;
    mutable std::mutex mutex_;
    std::map<int32_t, Download> downloads_;
    std::function<void(const Download&)> removed_;
    int32_t nextId_ = 1;
};

}  // namespace engine
