#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "engine/core/Preferences.h"
#include "engine/net/Servent.h"
#include "engine/transfer/AltLocations.h"
#include "engine/transfer/DownloadTable.h"
#include "engine/transfer/RangeMap.h"

namespace engine {

// Runs the downloads of the table over HTTP/1.1 into the partials folder,
// then checks the whole file against its SHA-1 and moves it into the
// downloads folder. The SHA-1 runs while the bytes come in: bytes that
// continue the complete start of the file are hashed as they arrive, and a
// range that closes a hole has what follows it read back once, so at the end
// little or nothing is left to read. (After a restart it starts again from
// the first byte.)
//
// With multi-source on, a download asks several sources at once for
// different chunks of the file, each written at its offset into the one
// partial file; a source left without work takes over the second half of
// the largest chunk still coming in. Off, one source at a time.
//
// The partial "<stem>.part" has "<stem>.part.info" beside it (the stem is
// the SHA-1, or "nohash-..." for a file without one) holding the name, the
// size, the sources and which byte ranges are complete and from whom, so a
// restart resumes exactly. An info file without ranges (older ones) means
// the partial's bytes from the start are complete.
//
// There is no hash tree, so a file that does not match its SHA-1 is
// resolved by source: when one source sent everything, it is at fault;
// otherwise the ranges of each source in turn (unknown origin first, then
// the source that sent least) are fetched again from the others into a side
// file, and when the file then matches, that source's ranges are replaced
// and the source dropped. Only when that finds nobody does the whole file
// start over.
//
// Firewalled sources are asked to connect to us by a push through the
// network; the GIV arriving on our port carries the socket on which the
// request then goes out. Alternate locations in replies become sources.
//
// A removed download's partial and info file are deleted (by the scheduling
// thread, once the download's own thread has ended).
//
// Downloads without sources (or asked to find more) search by SHA-1.
// Failed sources are retried with a growing back-off. Each running download
// has a thread of its own and one more per source it is fetching from.
class Downloader {
  public:
    Downloader(Preferences& prefs, DownloadTable& downloads, Servent& servent, AltLocations& mesh,
               std::function<std::string()> agent);
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Loads the partial downloads and starts the scheduling thread.
    void Start();
    void Stop();

    // A push reply (GIV) that reached our listening port.
    void OnGiv(std::shared_ptr<Servent::Accepted> accepted);

    static constexpr uint64_t kChunk = 1024 * 1024;
    static constexpr int kSourcesAtOnce = 4;

  private:
    struct Job;
    struct Want;
    struct Reply;
    enum class Outcome { Done, Cut, Queued, Busy, Failed };

    void Schedule();
    void Run(int32_t id);
    std::shared_ptr<Job> LoadJob(const DownloadTable::Download& download);
    void Work(std::shared_ptr<Job> job, int worker, DownloadTable::Source source);
    // A connection to the source, directly or by a push; -1 when none came.
    int Open(Job& job, const DownloadTable::Source& source, std::string& reason);
    int AwaitGiv(Job& job, const DownloadTable::Source& source);
    // One request on the connection for want's bytes.
    Outcome Request(Job& job, int fd, std::string& input, const DownloadTable::Source& source,
                    Want& want, Reply& reply);
    // All of [start, end) from the source into the file (the side file of a check).
    bool FetchSpan(Job& job, const DownloadTable::Source& source, uint64_t start, uint64_t end,
                   int file);
    // With every byte in: true when the file is good (or cannot be checked).
    bool Verify(Job& job);
    bool Finish(Job& job);
    void Show(Job& job);
    void SaveInfo(Job& job);
    void Register(int fd, int32_t id);
    void Unregister(int fd);
    void Drop(int32_t id, const std::string& key);
    bool StillWanted(int32_t id) const;

    Preferences& prefs_;
    DownloadTable& downloads_;
    Servent& servent_;
    AltLocations& mesh_;
    std::function<std::string()> agent_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    bool started_ = false;
    std::thread scheduler_;
    std::map<int32_t, std::thread> running_;
    std::set<int32_t> finished_;
    std::map<int, int32_t> sockets_;  // open transfer sockets → their download
    std::map<int32_t, std::time_t> lastSearch_;
    std::map<std::string, int> failures_;    // "download/ip:port" → attempts failed in a row
    std::map<std::string, int> mismatches_;  // "download/ip:port" → whole files that did not match
    std::map<std::string, int> givs_;        // "GUID:index" → the GIV socket, -1 while waiting
    std::map<int32_t, std::string> discard_;  // removed downloads → the stem of their partial
    int givThreads_ = 0;
};

}  // namespace engine
