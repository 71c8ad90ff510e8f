#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "engine/core/Preferences.h"
#include "engine/net/Servent.h"
#include "engine/share/Library.h"
#include "engine/transfer/AltLocations.h"
#include "engine/transfer/UploadTable.h"

namespace engine {

// Serves shared files over HTTP/1.1 to the requests the listening port
// hands over: by /uri-res/N2R?urn:sha1: and /get/<index>/<name>, whole or
// one byte range, keep-alive. Only files of the shared set are ever opened.
//
// Uploads take slots (the most-uploads preference); a request beyond them
// that announces X-Queue waits in the queue on its connection and is told
// its place, any other gets 503. The upload limit is shared by all uploads;
// an upload slower than the drop preference after a grace period ends.
//
// A push addressed to us makes the server connect out to the host that
// wants the file, say GIV and then serve that host's requests on the socket.
// Replies for a file with a SHA-1 name other hosts that have it (X-Alt);
// the alternate locations a downloader sends are learnt.
//
// Each connection runs on a thread of its own with blocking socket calls.
class UploadServer {
  public:
    static constexpr int kPollMin = 1;  // seconds a queued peer waits before asking again
    static constexpr int kPollMax = 60;

    // Pushes served at once; more are ignored until one ends.
    static constexpr int kMaxPushes = 8;

    UploadServer(Preferences& prefs, Library& library, UploadTable& uploads, Servent& servent,
                 std::function<std::string()> agent);
    ~UploadServer();
    UploadServer(const UploadServer&) = delete;
    UploadServer& operator=(const UploadServer&) = delete;

    void Serve(std::shared_ptr<Servent::Accepted> accepted);
    // A push addressed to us.
    void OnPush(const Push& push);
    // The download mesh, shared with the downloads.
    AltLocations& Mesh() { return mesh_; }
    // Ends every connection and waits for their threads.
    void Stop();
    bool SlotFree() const;

  private:
    // Serves the requests on the socket; uploadId is the entry a push made, or 0.
    void Run(int fd, std::string input, int32_t uploadId);
    void PushTo(const Push& push, int32_t uploadId);
    // Sends the file part; false when the connection ended.
    bool SendBody(int fd, const std::string& path, uint64_t from, uint64_t length,
                  int32_t uploadId);
    bool TakeSlot(int32_t uploadId, bool mayQueue, int32_t& position);
    void LeaveSlot(int32_t uploadId);

    Preferences& prefs_;
    Library& library_;
    UploadTable& uploads_;
    Servent& servent_;
    std::function<std::string()> agent_;
    AltLocations mesh_;

    mutable std::mutex mutex_;
    std::condition_variable finished_;
    bool stopped_ = false;
    int32_t threads_ = 0;
    std::set<int> sockets_;
    std::set<int32_t> active_;
    std::deque<int32_t> queue_;
    std::set<std::string> pushing_;  // "address:port/index" being pushed now
};

}  // namespace engine
