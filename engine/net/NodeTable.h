#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/net/HostPort.h"

namespace engine {

// Node status and mode values as the automation interface reports them.
enum NodeStatus : int32_t { kNodeKnown = 0, kNodeConnecting = 1, kNodeConnected = 2 };
enum NodeMode : int32_t {
    kModeUnknown = 0,
    kModeNode = 1,
    kModeUltrapeer = 2,
    kModeLeaf = 3,
    kModeHub = 4,
    kModeChild = 5,
};

// Every node the engine knows, connected or not, under ids that stay valid
// until the node is dropped. Guarded by its own lock; callers get copies.
class NodeTable {
  public:
    struct Node {
        int32_t id = 0;
        Net net = Net::Gnutella;
        int32_t status = kNodeKnown;
        int32_t mode = kModeUnknown;
        std::string host;      // as asked for, or the dotted address
        uint32_t address = 0;  // IPv4, network byte order; 0 until known
        uint16_t port = kDefaultPort;
        // Bytes as they cross the wire: compressed on a compressed link.
        int32_t bytesInPerSecond = 0;
        int32_t bytesOutPerSecond = 0;
        std::time_t connectedAt = 0;
        uint32_t usefulPackets = 0;
        uint32_t allPackets = 0;
        std::string agent;
        std::string stateText;
        // Whole query routing tables or patches a leaf of ours has sent.
        uint32_t routeTableUpdates = 0;
    };

    // Gives the node the next id and returns it.
    int32_t Add(Node node);
    std::optional<Node> Find(int32_t id) const;
    std::optional<Node> Find(Net net, const std::string& host, uint16_t port) const;
    // Runs change on the node under the lock; false when there is no such node.
    bool Update(int32_t id, const std::function<void(Node&)>& change);
    bool Remove(int32_t id);
    std::vector<int32_t> Ids(Net net) const;
    int32_t ConnectedCount(Net net) const;

  private:
    mutable std::mutex mutex_;
    std::map<int32_t, Node> nodes_;
    int32_t nextId_ = 1;
};

}  // namespace engine
