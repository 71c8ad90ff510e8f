#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/EventChannel.h"
#include "engine/core/Preferences.h"
#include "engine/net/HostCache.h"
#include "engine/net/NodeTable.h"

namespace asio {
class io_context;
}

namespace engine {

// The engine's place on the two networks: whether it is connecting to each,
// forced ultrapeer / hub modes, and the nodes it was asked to reach. The
// servent does the connecting through the hooks; without them (a network
// on its own, as in tests) a node asked for stays known and its state text
// says why.
//
// Events on the network interface: OnChange (1, node id), coalesced.
class Network {
  public:
    static constexpr platform::DispId kOnChange = 1;
    static constexpr char kNoConnectionsText[] = "Not connected: no servent is running";

    Network(asio::io_context& io, Preferences& prefs, HostCache& cache, EventChannel& events);
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    void Connect(Net net);
    void Disconnect(Net net);
    bool IsConnecting(Net net) const;
    bool IsConnectingAny() const;

    void ForceMode(bool on, Net net);
    bool Forced(Net net) const;
    // The engine's own role: 1 plain node, 2 ultrapeer (forced on
    // Gnutella), 4 hub (forced on Gnutella2), 5 leaf / child while
    // connecting. Never 3: Gnutella2 nodes are always in their own list.
    int32_t OwnMode() const;

    // Adds the host (a dotted address or a name, resolved on the engine's
    // threads) as a known node of the network being connected (Gnutella
    // unless only Gnutella2 is) and returns its id; an address already
    // known returns its node. 0 for an empty host or a port outside
    // 0-65535 (0 means 6346).
    int32_t ConnectTo(std::string_view host, int32_t port);
    void Drop(int32_t id);

    NodeTable& Nodes() { return nodes_; }

    // Where connecting, disconnecting and the nodes asked for go once the
    // servent runs; without hooks nodes only stay known.
    struct Hooks {
        std::function<void(Net)> connect;
        std::function<void(Net)> disconnect;
        std::function<void(int32_t)> connectNode;
        std::function<void(int32_t)> dropNode;
    };
    void SetHooks(Hooks hooks);
    // Reports a change of the node (0: of the network as a whole).
    void Changed(int32_t id);

  private:
    struct Impl;
    std::string StateFor(uint32_t address) const;

    Preferences& prefs_;
    [[maybe_unused]] HostCache& cache_;  // the servent learns hosts into it
    EventChannel& events_;
    NodeTable nodes_;
    std::atomic<bool> connecting_[2] = {false, false};
    std::atomic<bool> forced_[2] = {false, false};
    std::unique_ptr<Impl> impl_;
    Hooks hooks_;
};

}  // namespace engine
