#pragma once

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

// Upload status values as the automation interface reports them.
enum UploadStatus : int32_t {
    kUploadConnecting = 3,
    kUploadConnected = 4,
    kUploadSending = 5,
    kUploadPushing = 7,
    kUploadClosed = 8,
    kUploadCompleted = 9,
    kUploadQueued = 11,
};

// The uploads to other hosts, added by the transfers as peers ask for
// files (so empty while nobody asks).
//
// Events on the upload interface: OnUpdate (1, upload id), coalesced per upload.
class UploadTable {
  public:
    struct Upload {
        int32_t id = 0;
        std::string name;
        int32_t status = kUploadConnecting;
        std::time_t started = 0;
        uint64_t sent = 0;
        int32_t bytesPerSecond = 0;
        int32_t secondsLeft = 0;
        std::string closedText;
        int32_t queuePosition = 0;
    };

    static constexpr platform::DispId kOnUpdate = 1;

    explicit UploadTable(EventChannel& events);

    int32_t Add(Upload upload);
    bool Update(int32_t id, const std::function<void(Upload&)>& change);
    void Remove(int32_t id);
    std::vector<int32_t> Ids() const;
    std::optional<Upload> Find(int32_t id) const;

  private:
    EventChannel& events_;
    mutable std::mutex mutex_;
    std::map<int32_t, Upload> uploads_;
    int32_t nextId_ = 1;
};

}  // namespace engine
