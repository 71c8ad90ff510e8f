/*
 * Exposes the engine's network through automation: node ids per network, per-node fields read from
 * the node table, connecting to and dropping nodes, and forced modes. Sinks attach to the engine's
 * network event channel.
 */
#include "engine/automation/NetworkObject.h"

#include "engine/automation/AutomationValues.h"

using platform::Variant;

namespace engine {

// The shared pointer is copied, not moved, because the second argument still dereferences engine
// and the order in which arguments are evaluated is unspecified.
NetworkObject::NetworkObject(std::shared_ptr<Engine> engine)
    : EngineObject(engine, &engine->NetworkEvents()) {
    // An id not in the table yields a default-constructed Node, so every per-node getter answers
    // with that Node's default fields instead of failing.
    auto node = [this](int32_t id) {
        return E().Net().Nodes().Find(id).value_or(NodeTable::Node{});
    };

    AddMethod(1, "GnutellaNodeIds", [this] { return E().Net().Nodes().Ids(Net::Gnutella); });
    AddMethod(38, "Gnutella2NodeIds", [this] { return E().Net().Nodes().Ids(Net::Gnutella2); });
    AddMethod(3, "Mode", [this] { return E().Net().OwnMode(); });
    AddMethod(2, "NodeStatus", [node](int32_t id) { return node(id).status; });
    AddMethod(4, "NodeMode", [node](int32_t id) { return node(id).mode; });
    AddMethod(5, "NodeAddress", [node](int32_t id) { return node(id).address; });
    AddMethod(6, "NodePort", [node](int32_t id) { return static_cast<int32_t>(node(id).port); });
    AddMethod(9, "NodeBytesIn", [node](int32_t id) { return node(id).bytesInPerSecond; });
    AddMethod(10, "NodeBytesOut", [node](int32_t id) { return node(id).bytesOutPerSecond; });
    AddMethod(17, "NodeConnectTime", [node](int32_t id) { return DateOf(node(id).connectedAt); });
    // Both counts go out through by-reference arguments, and each is clamped to the int32 range so
    // that larger counts do not wrap.
    AddMethod(30, "NodeEfficiency", [node](int32_t id, Variant& useful, Variant& all) {
        NodeTable::Node n = node(id);
        useful.Store(ClampToInt32(static_cast<uint64_t>(n.usefulPackets)));
        all.Store(ClampToInt32(static_cast<uint64_t>(n.allPackets)));
    });
    AddMethod(41, "NodeAgent", [node](int32_t id) { return node(id).agent; });
    AddMethod(43, "NodeStateText", [node](int32_t id) { return node(id).stateText; });
    AddMethod(13, "ConnectToHost",
              [this](std::string host, int32_t port) { E().Net().ConnectTo(host, port); });
    AddMethod(14, "DropNode", [this](int32_t id) { E().Net().Drop(id); });
    // A net number that NetFromNumber does not recognise counts as zero connected nodes.
    AddMethod(46, "ConnectedCount", [this](int32_t net) {
        std::optional<Net> which = NetFromNumber(net);
        return which ? E().Net().Nodes().ConnectedCount(*which) : 0;
    });
    // An unrecognised net number makes this call do nothing.
    AddMethod(47, "ForceMode", [this](bool on, int32_t net) {
        if (std::optional<Net> which = NetFromNumber(net)) E().Net().ForceMode(on, *which);
    });
}

}  // namespace engine
