#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/EventChannel.h"
#include "engine/core/Preferences.h"
#include "engine/meta/SchemaSet.h"
#include "engine/net/HostCache.h"
#include "engine/net/Network.h"
#include "engine/net/Servent.h"
#include "engine/net/WebCache.h"
#include "engine/search/SearchTable.h"
#include "engine/share/Library.h"
#include "engine/transfer/DownloadTable.h"
#include "engine/transfer/Downloader.h"
#include "engine/transfer/UploadServer.h"
#include "engine/transfer/UploadTable.h"

namespace asio {
class io_context;
}

namespace engine {

// One running engine: its folder, its threads (a small pool running the
// background work and, later, the sockets; the hasher's own thread) and
// the parts the automation objects show. Automation calls run on the
// client's thread and only take the parts' locks briefly.
//
// Shutdown stops every thread and saves the hash cache; the parts stay
// readable afterwards so that objects the client still holds answer.
class Engine {
  public:
    // The event interface ids of the network, share, search, download and upload objects.
    static const platform::Guid kNetworkEvents;
    static const platform::Guid kShareEvents;
    static const platform::Guid kSearchEvents;
    static const platform::Guid kDownloadEvents;
    static const platform::Guid kUploadEvents;

    struct Identity {
        std::string name;
        std::string version;
        std::string code;
    };

    // hashWait replaces the hasher's pause (tests).
    explicit Engine(std::string folder, Hasher::Waiter hashWait = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // $KORVANA_ENGINE_FOLDER when set, else the folder of the engine module; ends with "/".
    static std::string DefaultFolder();

    void Shutdown();

    const std::string& Folder() const { return folder_; }
    Identity ClientIdentity() const;
    void SetClientIdentity(const std::function<void(Identity&)>& change);

    // The configuration file: preferences, three of the lists, shared folders, hash speed.
    void LoadConfig(std::string_view path);
    void SaveConfig(std::string_view path) const;

    // Opens a finished download with the desktop's default program.
    void OpenFile(const std::string& path);
    // Replaces the opener (tests).
    void SetFileOpener(std::function<void(const std::string&)> opener);

    Preferences& Prefs() { return prefs_; }
    HostCache& Cache() { return cache_; }
    WebCache& WebCaches() { return *webCache_; }
    Network& Net() { return *network_; }
    SchemaSet& Schemas() { return schemas_; }
    Library& Share() { return *library_; }
    SearchTable& Searches() { return *searches_; }
    DownloadTable& Downloads() { return *downloads_; }
    UploadTable& Uploads() { return *uploads_; }
    Servent& Gnutella() { return *servent_; }
    Downloader& Transfers() { return *downloader_; }
    // "Name/version" the engine gives itself on the wire.
    std::string Agent() const;

    EventChannel& NetworkEvents() { return *networkEvents_; }
    EventChannel& ShareEvents() { return *shareEvents_; }
    EventChannel& SearchEvents() { return *searchEvents_; }
    EventChannel& DownloadEvents() { return *downloadEvents_; }
    EventChannel& UploadEvents() { return *uploadEvents_; }

  private:
    struct Pool;

    std::string folder_;
    std::unique_ptr<Pool> pool_;  // first: the io_context outlives everything using it

    std::unique_ptr<EventChannel> networkEvents_;
    std::unique_ptr<EventChannel> shareEvents_;
    std::unique_ptr<EventChannel> searchEvents_;
    std::unique_ptr<EventChannel> downloadEvents_;
    std::unique_ptr<EventChannel> uploadEvents_;

    Preferences prefs_;
    HostCache cache_;
    SchemaSet schemas_;
    std::unique_ptr<WebCache> webCache_;
    std::unique_ptr<Network> network_;
    std::unique_ptr<Library> library_;
    std::unique_ptr<SearchTable> searches_;
    std::unique_ptr<DownloadTable> downloads_;
    std::unique_ptr<UploadTable> uploads_;
    std::unique_ptr<Servent> servent_;
    std::unique_ptr<UploadServer> uploadServer_;
    std::unique_ptr<Downloader> downloader_;

    mutable std::mutex mutex_;
    Identity identity_;
    std::function<void(const std::string&)> opener_;
    bool stopped_ = false;
};

}  // namespace engine
