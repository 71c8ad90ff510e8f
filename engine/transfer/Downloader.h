#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "engine/core/Preferences.h"
#include "engine/net/Servent.h"
#include "engine/transfer/DownloadTable.h"

namespace engine {

// Runs the downloads of the table: fetches a file from its sources over
// HTTP/1.1 by /uri-res/N2R?urn:sha1: with a Range from where the partial
// file ends, into the partials folder, then checks the whole file against
// its SHA-1 and moves it into the downloads folder. A file that does not
// match is discarded and its source dropped; other sources are tried.
//
// Partial downloads survive a restart: beside each partial "<SHA1>.part"
// lies "<SHA1>.part.info" with the name, size and sources, which Start
// reads back into the table.
//
// Downloads without sources (or asked to find more) search by SHA-1 and
// take the hits' hosts as sources. Failed sources are retried with a
// growing back-off. Each running download has a thread of its own.
class Downloader {
  public:
    Downloader(Preferences& prefs, DownloadTable& downloads, Servent& servent,
               std::function<std::string()> agent);
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Loads the partial downloads and starts the scheduling thread.
    void Start();
    void Stop();

    static constexpr uint64_t kRequestChunk = 4 * 1024 * 1024;

  private:
    void Schedule();
    void Run(int32_t id);
    // One attempt at one source; returns a reason text on failure, "" when the file is complete.
    std::string Fetch(int32_t id, const DownloadTable::Source& source, bool& queued,
                      int& retryAfter);
    bool Finish(int32_t id);
    void SaveInfo(const DownloadTable::Download& download) const;
    std::filesystem::path Partial(const DownloadTable::Download& download) const;
    bool StillWanted(int32_t id) const;

    Preferences& prefs_;
    DownloadTable& downloads_;
    Servent& servent_;
    std::function<std::string()> agent_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    bool started_ = false;
    std::thread scheduler_;
    std::map<int32_t, std::thread> running_;
    std::set<int32_t> finished_;
    std::set<int> sockets_;
    std::map<int32_t, std::time_t> lastSearch_;
    std::map<std::string, int> failures_;
    std::map<std::string, int> mismatches_;  // "download/ip:port" → files that did not match  //
                                             // "download/ip:port" → attempts failed in a row
};

}  // namespace engine
