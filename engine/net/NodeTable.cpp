/*
 * Implements the node table as one map behind one mutex. Each call holds the lock for its whole
 * body, so a lookup never sees a node half way through an Update's change function, and results
 * leave as copies.
 */
#include "engine/net/NodeTable.h"

namespace engine {

// Ids come from a counter that only grows, so a removed node's id is not handed out again while
// the counter lasts. Any id the caller set is overwritten.
int32_t NodeTable::Add(Node node) {
    std::lock_guard lock(mutex_);
    node.id = nextId_++;
    int32_t id = node.id;
    nodes_.emplace(id, std::move(node));
    return id;
}

std::optional<NodeTable::Node> NodeTable::Find(int32_t id) const {
    std::lock_guard lock(mutex_);
    auto found = nodes_.find(id);
    if (found == nodes_.end()) return std::nullopt;
    return found->second;
}

// A linear scan in id order. The host must match as stored, so a name and its dotted address count
// as different nodes.
std::optional<NodeTable::Node> NodeTable::Find(Net net, const std::string& host,
                                               uint16_t port) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, node] : nodes_)
        if (node.net == net && node.host == host && node.port == port) return node;
    return std::nullopt;
}

// The change runs under the table lock, so it must not call back into this table.
bool NodeTable::Update(int32_t id, const std::function<void(Node&)>& change) {
    std::lock_guard lock(mutex_);
    auto found = nodes_.find(id);
    if (found == nodes_.end()) return false;
    change(found->second);
    return true;
}

bool NodeTable::Remove(int32_t id) {
    std::lock_guard lock(mutex_);
    return nodes_.erase(id) > 0;
}

std::vector<int32_t> NodeTable::Ids(Net net) const {
    std::lock_guard lock(mutex_);
    std::vector<int32_t> ids;
    for (const auto& [id, node] : nodes_)
        if (node.net == net) ids.push_back(id);
    return ids;
}

int32_t NodeTable::ConnectedCount(Net net) const {
    std::lock_guard lock(mutex_);
    int32_t count = 0;
    for (const auto& [id, node] : nodes_)
        if (node.net == net && node.status == kNodeConnected) ++count;
    return count;
}

}  // namespace engine
