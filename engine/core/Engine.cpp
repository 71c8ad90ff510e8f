/*
 * Builds and runs one engine. The constructor creates the five event channels on a shared
 * io_context, then builds the parts in dependency order, wires the servent's HTTP, push, GIV and
 * slot callbacks to the upload server and downloader, and starts the thread pool last. LoadConfig
 * reads preferences and library settings and then starts the downloader. Shutdown runs once,
 * guarded by a flag under the mutex: it stops the parts and the pool, then saves the hashes. The
 * same mutex guards the client identity and the file opener.
 */
#include "engine/core/Engine.h"

#include <spawn.h>
#include <sys/wait.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <cstdlib>

#include "engine/core/ConfigFile.h"
#include "engine/core/EngineFile.h"
#include "platform/Paths.h"
#include "platform/automation/Module.h"

extern char** environ;

namespace engine {

namespace {

platform::Guid Id(const char* text) {
    // The parse result is dereferenced directly, so only well-formed GUID texts may be passed.
    return *platform::Guid::Parse(text);
}

// Enough threads that a slow disk scan never holds up timers and, later, sockets.
constexpr unsigned kPoolThreads = 2;
constexpr char kEngineVersion[] = "1.0.0.0";

std::string WithSeparator(std::string folder) {
    // For example, "data" becomes "data/", while an empty folder and "data/" are left unchanged.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

void SpawnOpener(const std::string& path) {
    const char* argv[] = {"xdg-open", path.c_str(), nullptr};
    pid_t pid = 0;
    // xdg-open is found through PATH and waited for, so the calling pool thread blocks until it
    // exits; a failed spawn is ignored.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
        ::waitpid(pid, nullptr, 0);
}

}  // namespace

const platform::Guid Engine::kNetworkEvents = Id("{7468213E-010E-4EC6-A17D-642E909BA7EC}");
const platform::Guid Engine::kShareEvents = Id("{284477E4-A7CB-4055-9E1B-0EA7CBA28945}");
const platform::Guid Engine::kSearchEvents = Id("{E2032EC2-A9AC-4ED7-9BDB-EBECACF076F2}");
const platform::Guid Engine::kDownloadEvents = Id("{0BE385A3-85A5-4722-B677-68DAE891FF21}");
const platform::Guid Engine::kUploadEvents = Id("{CB971AC0-6408-40DA-A540-92F9F256F51F}");

struct Engine::Pool {
    asio::io_context io;
    // The work guard keeps io.run() from returning while the queue is empty, until Stop resets it.
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::vector<std::thread> threads;

    void Start() {
        for (unsigned i = 0; i < kPoolThreads; ++i) threads.emplace_back([this] { io.run(); });
    }
    void Stop() {
        work.reset();
        // Stopping makes run() return without executing handlers still queued, and each thread is
        // then joined.
        io.stop();
        for (std::thread& thread : threads)
            if (thread.joinable()) thread.join();
        threads.clear();
    }
};

Engine::Engine(std::string folder, Hasher::Waiter hashWait)
    : folder_(WithSeparator(std::move(folder))), pool_(std::make_unique<Pool>()), prefs_(folder_) {
    asio::io_context& io = pool_->io;
    networkEvents_ = std::make_unique<EventChannel>(io, kNetworkEvents);
    shareEvents_ = std::make_unique<EventChannel>(io, kShareEvents);
    searchEvents_ = std::make_unique<EventChannel>(io, kSearchEvents);
    downloadEvents_ = std::make_unique<EventChannel>(io, kDownloadEvents);
    uploadEvents_ = std::make_unique<EventChannel>(io, kUploadEvents);

    // The parts hold references to the channels, the io_context and each other, so each is made
    // after everything it uses.
    network_ = std::make_unique<Network>(io, prefs_, cache_, *networkEvents_);
    webCache_ = std::make_unique<WebCache>(io, cache_, [this] { return Agent(); });
    library_ = std::make_unique<Library>(io, *shareEvents_,
                                         EngineFile::HostPath(folder_ + "Data/GnuHashes.net"),
                                         std::move(hashWait));
    searches_ = std::make_unique<SearchTable>(prefs_, schemas_, *searchEvents_);
    downloads_ = std::make_unique<DownloadTable>(*downloadEvents_);
    uploads_ = std::make_unique<UploadTable>(*uploadEvents_);
    servent_ =
        std::make_unique<Servent>(io, Servent::Parts{prefs_, cache_, *network_, *library_,
                                                     *searches_, [this] { return Agent(); }});
    uploadServer_ = std::make_unique<UploadServer>(prefs_, *library_, *uploads_, *servent_,
                                                   [this] { return Agent(); });
    servent_->SetHttpHandler(
        [server = uploadServer_.get()](std::shared_ptr<Servent::Accepted> accepted) {
            server->Serve(std::move(accepted));
        });
    servent_->SetSlotCheck([server = uploadServer_.get()] { return server->SlotFree(); });
    downloader_ = std::make_unique<Downloader>(prefs_, *downloads_, *servent_,
                                               uploadServer_->Mesh(), [this] { return Agent(); });
    // Pushes to us go to the uploads; push replies (GIV) to the download that asked.
    servent_->SetPushHandler(
        [server = uploadServer_.get()](const Push& push) { server->OnPush(push); });
    servent_->SetGivHandler(
        [downloader = downloader_.get()](std::shared_ptr<Servent::Accepted> accepted) {
            downloader->OnGiv(std::move(accepted));
        });
    opener_ = SpawnOpener;
    // The pool starts last, so no pool thread runs before every part is built and wired.
    pool_->Start();
}

Engine::~Engine() {
    Shutdown();
}

std::string Engine::DefaultFolder() {
    std::string folder;
    if (const char* forced = std::getenv("KORVANA_ENGINE_FOLDER"); forced && *forced)
        folder = forced;
    else
        folder = platform::ExtractFilePath(platform::ThisModulePath());
    return WithSeparator(folder);
}

void Engine::Shutdown() {
    {
        std::lock_guard lock(mutex_);
        // A second call, such as the destructor's call after an explicit Shutdown, returns here.
        if (stopped_) return;
        stopped_ = true;
    }
    // The parts are stopped before the pool is joined, and the hashes are saved only after every
    // thread has stopped.
    library_->Stop();
    servent_->Stop();
    downloader_->Stop();
    uploadServer_->Stop();
    webCache_->Stop();
    pool_->Stop();
    library_->SaveHashes();
}

std::string Engine::Agent() const {
    Identity identity = ClientIdentity();
    // With no identity set, the name falls back to a default and the version to kEngineVersion;
    // for example, name X and version 2 give "X/2".
    std::string name = identity.name.empty() ? "Korvana" : identity.name;
    return name + "/" + (identity.version.empty() ? kEngineVersion : identity.version);
}

Engine::Identity Engine::ClientIdentity() const {
    std::lock_guard lock(mutex_);
    return identity_;
}

void Engine::SetClientIdentity(const std::function<void(Identity&)>& change) {
    std::lock_guard lock(mutex_);
    change(identity_);
}

void Engine::LoadConfig(std::string_view path) {
    ConfigFile config;
    // Load's status is ignored: a missing or damaged file leaves the config empty, and the parts
    // then read from that empty config.
    config.Load(EngineFile::HostPath(path));
    prefs_.ReadFrom(config);
    library_->ReadFrom(config);
    // The partials folder is known now: earlier downloads come back and run.
    downloader_->Start();
}

void Engine::SaveConfig(std::string_view path) const {
    ConfigFile config;
    prefs_.WriteTo(config);
    library_->WriteTo(config);
    config.Save(EngineFile::HostPath(path));
}

void Engine::OpenFile(const std::string& path) {
    std::function<void(const std::string&)> opener;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        // The opener is copied under the lock, so SetFileOpener can replace it while a posted call
        // is still running.
        opener = opener_;
    }
    // The desktop's opener may take a moment: never on the caller's thread.
    asio::post(pool_->io, [opener, path] { opener(path); });
}

void Engine::SetFileOpener(std::function<void(const std::string&)> opener) {
    std::lock_guard lock(mutex_);
    opener_ = std::move(opener);
}

}  // namespace engine
