#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/EngineFile.h"
#include "engine/net/HostPort.h"

namespace engine {

// Hosts to connect to, per network, newest first, and the web caches that
// discovery asks for more. Shared by the automation thread and the network
// threads.
class HostCache {
  public:
    struct Host {
        Net net = Net::Gnutella;
        HostPort address;
        int64_t lastSeen = 0;  // seconds since 1970
    };

    static constexpr int32_t kCapacity = 1000;

    // GnuCache.net: one host per line, "<network> <host>:<port> <last seen>",
    // network "gnutella" or "gnutella2", last seen in seconds since 1970;
    // "#" comments. Loading replaces the cache (nothing on Missing/Damaged).
    EngineFile::Status Load(const std::filesystem::path& path);
    bool Save(const std::filesystem::path& path) const;

    // WebCache.net: one web cache address per line (http:// or https://),
    // "#" comments. Replaces the list.
    EngineFile::Status LoadWebCaches(const std::filesystem::path& path);
    std::vector<std::string> WebCaches() const;
    // Adds a web cache address learned from another cache; false when it is
    // not one, is already listed or the list is full.
    bool AddWebCache(std::string_view url);
    static constexpr size_t kMaxWebCaches = 200;

    int32_t Count() const;
    int32_t Capacity() const { return kCapacity; }

    // Adds or refreshes a host; at capacity the host seen longest ago goes.
    bool Add(Net net, std::string_view hostPort, int64_t lastSeen);
    void Add(Net net, const HostPort& address, int64_t lastSeen);
    std::vector<Host> Hosts(Net net) const;

    // Host discovery asked for by the client; the network threads serve it.
    void RequestDiscovery(Net net);
    uint32_t DiscoveryRequests(Net net) const;

  private:
    void AddLocked(Host host);

    mutable std::mutex mutex_;
    std::vector<Host> hosts_;  // newest first
    std::vector<std::string> webCaches_;
    uint32_t discoveryRequests_[2] = {0, 0};
};

}  // namespace engine
