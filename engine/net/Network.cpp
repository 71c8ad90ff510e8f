/*
 * Front end for connecting to the two networks. It keeps atomic per-network connecting and forced
 * flags and a table of nodes, and hands the real connection work to the hooks it is given. Every
 * change posts kOnChange with a node id, 0 for network-wide changes. ConnectTo adds a node at
 * once, then either asks the connectNode hook to connect or first resolves the name asynchronously
 * on the io_context, and updates the node when the answer arrives.
 */
#include "engine/net/Network.h"

#include <arpa/inet.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "platform/Format.h"

namespace engine {

namespace {

int Index(Net net) {
    return static_cast<int>(net) - 1;
}

}  // namespace

struct Network::Impl {
    explicit Impl(asio::io_context& io) : resolver(io) {}
    asio::ip::tcp::resolver resolver;
};

Network::Network(asio::io_context& io, Preferences& prefs, HostCache& cache, EventChannel& events)
    : prefs_(prefs), cache_(cache), events_(events), impl_(std::make_unique<Impl>(io)) {}

Network::~Network() = default;

void Network::Changed(int32_t id) {
    // LatestOnly lets repeated change events coalesce instead of piling up.
    events_.Post(kOnChange, {id}, EventChannel::Coalesce::LatestOnly);
}

void Network::SetHooks(Hooks hooks) {
    hooks_ = std::move(hooks);
}

void Network::Connect(Net net) {
    // exchange returns the old flag, so the event is posted only on a real change, while the
    // connect hook runs on every call.
    if (!connecting_[Index(net)].exchange(true)) Changed(0);
    if (hooks_.connect) hooks_.connect(net);
}

void Network::Disconnect(Net net) {
    // When the network was not connecting, nothing happens: no hook runs and no event is posted.
    if (!connecting_[Index(net)].exchange(false)) return;
    if (hooks_.disconnect) hooks_.disconnect(net);
    // Connections of that network end; nodes asked for by hand stay known.
    for (int32_t id : nodes_.Ids(net))
        nodes_.Update(id, [](NodeTable::Node& node) {
            if (node.status == kNodeKnown) return;
            node.status = kNodeKnown;
            node.bytesInPerSecond = node.bytesOutPerSecond = 0;
        });
    Changed(0);
}

bool Network::IsConnecting(Net net) const {
    return connecting_[Index(net)];
}

bool Network::IsConnectingAny() const {
    return connecting_[0] || connecting_[1];
}

void Network::ForceMode(bool on, Net net) {
    if (forced_[Index(net)].exchange(on) != on) Changed(0);
}

bool Network::Forced(Net net) const {
    return forced_[Index(net)];
}

int32_t Network::OwnMode() const {
    // When both are forced, Gnutella's mode wins.
    if (forced_[0]) return kModeUltrapeer;
    if (forced_[1]) return kModeHub;
    return IsConnectingAny() ? kModeChild : kModeNode;
}

std::string Network::StateFor(uint32_t address) const {
    // A non-empty reason is added after a colon: "Blocked: <reason>", or just "Blocked".
    if (std::optional<std::string> reason = prefs_.BlockReason(address))
        return "Blocked" + (reason->empty() ? std::string() : ": " + *reason);
    return hooks_.connectNode ? "Connecting" : kNoConnectionsText;
}

int32_t Network::ConnectTo(std::string_view hostText, int32_t port) {
    std::string host = platform::ToLowerAscii(platform::TrimWhite(hostText));
    if (port == 0) port = kDefaultPort;
    // The port is range-checked as int32_t before it is narrowed.
    if (port < 1 || port > 65535 || !HostPort::Parse(host)) return 0;
    // A host that carries its own ":port" passes Parse but is refused here; the port must come as
    // the argument.
    if (host.find(':') != std::string::npos) return 0;
    // Gnutella2 is chosen only when it alone is connecting; otherwise the node belongs to
    // Gnutella.
    Net net = IsConnecting(Net::Gnutella2) && !IsConnecting(Net::Gnutella) ? Net::Gnutella2
                                                                           : Net::Gnutella;
    // Asking again for the same network, host and port returns the existing node, with no second
    // lookup or hook call.
    if (std::optional<NodeTable::Node> known = nodes_.Find(net, host, static_cast<uint16_t>(port)))
        return known->id;

    NodeTable::Node node;
    node.net = net;
    node.host = host;
    node.port = static_cast<uint16_t>(port);
    std::optional<uint32_t> literal = ParseDottedIPv4(host);
    if (literal) {
        node.address = *literal;
        node.stateText = StateFor(*literal);
    } else {
        node.stateText = "Resolving host name";
    }
    int32_t id = nodes_.Add(node);
    // Only an unblocked literal address connects right away, and only when a connectNode hook is
    // set.
    if (literal && !prefs_.BlockReason(*literal) && hooks_.connectNode) hooks_.connectNode(id);
    if (!literal) {
        impl_->resolver.async_resolve(
            asio::ip::tcp::v4(), host, std::to_string(port),
            [this, id](const std::error_code& ec, asio::ip::tcp::resolver::results_type results) {
                uint32_t address = 0;
                if (!ec && !results.empty())
                    address = htonl(results.begin()->endpoint().address().to_v4().to_uint());
                std::string state = address ? StateFor(address) : "Host name not found";
                nodes_.Update(id, [&](NodeTable::Node& node) {
                    node.address = address;
                    node.stateText = state;
                });
                if (address && !prefs_.BlockReason(address) && hooks_.connectNode)
                    hooks_.connectNode(id);
                Changed(id);
            });
    }
    // Posted at once for the new node. A resolving node posts again from the callback.
    Changed(id);
    return id;
}

void Network::Drop(int32_t id) {
    if (hooks_.dropNode) hooks_.dropNode(id);
    // The hook runs even for an unknown id, but an event is posted only when a node was removed.
    if (nodes_.Remove(id)) Changed(id);
}

}  // namespace engine
