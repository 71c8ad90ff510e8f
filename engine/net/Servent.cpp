/*
 * Runs the Gnutella side of the engine on one asio strand. It listens for connections and sniffs
 * each new socket, passing HTTP and GIV requests to their handlers and running handshakes and
 * message traffic itself, inbound and outbound. The constructor installs network hooks that open
 * the listener, start the Tick loop, open outbound links and send Byes. Tick then keeps timeouts,
 * byte rates, route generations, new searches, the leaf routing table and the connection counts
 * current. Every connection's reads, writes and handlers run on the strand and mirror its node in
 * the network's node table. The mutex guards listenPort, ownAddress and stopped for callers on
 * other threads; the public setters post their changes to the strand.
 */
#include "engine/net/Servent.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <asio/bind_executor.hpp>
#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "engine/net/DeflateStream.h"
#include "engine/net/HeaderBlock.h"
#include "engine/net/InflateStream.h"
#include "engine/net/QueryRouteTable.h"
#include "engine/share/HashText.h"
#include "engine/share/WordIndex.h"
#include "platform/Format.h"

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

// Tick runs about four times a second.
constexpr auto kTick = std::chrono::milliseconds(250);
constexpr auto kHandshakeTimeout = std::chrono::seconds(20);
constexpr auto kIdleTimeout = std::chrono::seconds(120);
constexpr auto kKeepAlive = std::chrono::seconds(30);
// After this age the newer route generation is swapped out; the swap also happens early once a
// generation reaches kRoutesPerGeneration.
constexpr auto kRouteLife = std::chrono::minutes(3);
constexpr auto kRetryHost = std::chrono::minutes(2);
constexpr size_t kRoutesPerGeneration = 50000;
// Past this much queued output a peer that does not read is dropped.
constexpr size_t kMaxQueuedOutput = 1024 * 1024;
// More messages than this per second from one peer is a flood.
constexpr uint32_t kMaxMessagesPerSecond = 2000;
// How many recent pongs are kept for answering pings on behalf of other hosts.
constexpr size_t kPongCache = 30;
// 23 matching files go out as three hits of 10, 10 and 3 records.
constexpr size_t kRecordsPerHit = 10;
// Cache hosts join an X-Try-Ultrapeers list only while it holds fewer than this; connected
// ultrapeers are listed regardless.
constexpr size_t kTryHosts = 10;
// Compressed input is inflated this much at a time, each piece framed and
// handled before the next, so memory stays bounded whatever it inflates to.
constexpr size_t kInflateChunk = 16 * 1024;
// More inflated bytes than this per second from one compressed link is a flood.
constexpr uint64_t kMaxInflatedPerSecond = 4 * 1024 * 1024;
// A leaf looks at its shared files this often and sends its table once two
// looks in a row agree on a change.
constexpr auto kRouteTableCheck = std::chrono::seconds(3);
const std::string kUrnSha1Prefix = "urn:sha1:";

// Takes the address in network byte order, the form the node table keeps. If the conversion fails,
// the zeroed buffer gives an empty string.
std::string Dotted(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Gives 0 for an IPv6 endpoint, otherwise the address in network byte order.
uint32_t AddressOf(const tcp::endpoint& endpoint) {
    if (!endpoint.address().is_v4()) return 0;
    return htonl(endpoint.address().to_v4().to_uint());
}

std::string Lower(std::string_view text) {
    return platform::ToLowerAscii(text);
}

// "host:port" (port optional) of a dotted address; used for X-Try and Listen-IP.
// A comma-separated header value names the token (any case).
bool HasToken(const std::optional<std::string>& value, std::string_view token) {
    if (!value) return false;
    // Each comma-separated item is trimmed and lower-cased before comparing, so "gzip, Deflate"
    // matches; the token itself must be given in lower case.
    for (std::string_view rest = *value; !rest.empty();) {
        size_t comma = rest.find(',');
        if (platform::ToLowerAscii(platform::TrimWhite(rest.substr(0, comma))) == token)
            return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

std::optional<std::pair<uint32_t, uint16_t>> ParseAddressPort(std::string_view text) {
    text = platform::TrimWhite(text);
    if (size_t space = text.find(' '); space != std::string_view::npos)
        text = text.substr(0, space);
    std::optional<HostPort> host = HostPort::Parse(text);
    if (!host) return std::nullopt;
    std::optional<uint32_t> address = ParseDottedIPv4(host->host);
    if (!address || *address == 0) return std::nullopt;
    return std::pair{*address, host->port};
}

}  // namespace

// All servent state lives here, held by shared_ptr. Every async handler captures shared_from_this,
// which keeps Impl alive while work is pending.
struct Servent::Impl : std::enable_shared_from_this<Servent::Impl> {
    // One TCP peer from accept or connect until close. handshaking covers the header exchange.
    // closed is set by Close and makes every later read handler return.
    struct Connection {
        explicit Connection(asio::io_context& io) : socket(io) {}
        tcp::socket socket;
        int32_t nodeId = 0;
        bool outbound = false;
        bool handshaking = true;
        bool closed = false;
        bool closeAfterWrite = false;
        // Counts header blocks received, which tells InboundBlock the peer's CONNECT from its
        // final answer.
        int block = 0;  // header blocks received
        bool peerUltrapeer = false;
        bool peerLeaf = false;   // a leaf of ours
        bool weAreLeaf = false;  // we are this peer's leaf
        bool peerBye = false;
        bool peerRoutesQueries = false;  // announced X-Query-Routing
        bool peerAcceptsDeflate = false;
        bool compressOut = false;  // agreed in the handshake; the streams start on Connected
        bool inflateIn = false;
        std::unique_ptr<DeflateStream> deflate;
        std::unique_ptr<InflateStream> inflate;
        // A deflate flush is already posted, so a burst of messages posts only one.
        bool flushPosted = false;
        // Reset each second by Tick, together with messagesThisSecond.
        uint64_t inflatedThisSecond = 0;
        // Ours as this ultrapeer last got it (we are its leaf).
        std::shared_ptr<const QueryRouteTable> sentTable;
        // The leaf's (we are its ultrapeer).
        std::unique_ptr<QueryRouteTable> routeTable;
        uint32_t address = 0;
        uint16_t port = 0;
        std::string agent;
        // Bytes read during sniffing and the handshake; whatever follows the last block is fed to
        // the message stream in Connected.
        std::string input;
        MessageReframer reframer;
        std::deque<std::string> output;
        // Bytes in output not yet written, checked against kMaxQueuedOutput.
        size_t queued = 0;
        bool writing = false;
        Clock::time_point started = Clock::now();
        Clock::time_point lastInput = Clock::now();
        Clock::time_point lastPing = Clock::now();
        // Counted since the last whole second; Tick turns them into the node's rates and zeroes
        // them.
        uint64_t bytesIn = 0, bytesOut = 0;
        uint32_t messagesThisSecond = 0;
        std::array<char, 16 * 1024> buffer{};
    };
    using ConnectionPtr = std::shared_ptr<Connection>;

    // A broadcast is known by its GUID and message type, so a ping and a query sharing a GUID keep
    // separate routes. std::tie gives the ordering std::map needs.
    struct RouteKey {
        Guid16 guid;
        uint8_t type;
        bool operator<(const RouteKey& other) const {
            return std::tie(guid, type) < std::tie(other.guid, other.type);
        }
    };

    Impl(asio::io_context& io, Servent& owner)
        : io(io), strand(asio::make_strand(io)), acceptor(io), timer(io), owner(owner) {}

    asio::io_context& io;
    asio::strand<asio::io_context::executor_type> strand;
    tcp::acceptor acceptor;
    asio::steady_timer timer;
    Servent& owner;
    // stopped is set under the mutex by Stop. ticking keeps StartTicking from starting a second
    // timer chain.
    bool stopped = false;
    bool ticking = false;

    mutable std::mutex mutex;  // guards what other threads read
    uint16_t listenPort = 0;
    uint32_t ownAddress = 0;
    SocketHandler httpHandler;
    SocketHandler givHandler;
    std::function<bool()> slotFree;

    std::map<int32_t, ConnectionPtr> connections;  // by node id
    // Inbound sockets still being sniffed. Raised on accept and lowered on every way out of
    // SniffFirstLine.
    int32_t pendingInbound = 0;

    // Routes: two generations swapped every kRouteLife, so an entry lives
    // between one and two lifetimes and the tables stay bounded.
    std::map<RouteKey, int32_t> routes[2];
    // Maps the servent GUID of a query hit to the node it came through, for routing pushes; kept
    // in two generations like routes.
    std::map<Guid16, int32_t> pushRoutes[2];
    Clock::time_point routesSwapped = Clock::now();

    std::map<Guid16, int32_t> ownSearches;  // query GUID → search id
    std::map<Guid16, HitHandler> ownHashQueries;
    // Search ids already broadcast, so each search goes out once.
    std::set<int32_t> searchesSent;
    std::deque<Pong> pongs;
    std::map<std::string, Clock::time_point> tried;  // "ip:port" → last attempt
    // Whether we offer and use deflate; changed only through SetCompression.
    bool compression = true;
    // Counted on the strand and read by QueriesSeen from any thread.
    std::atomic<uint64_t> queriesSeen{0};
    // The table our leaf connections were sent, and a changed one waiting to settle.
    std::shared_ptr<const QueryRouteTable> ownTable;
    std::shared_ptr<const QueryRouteTable> changedTable;
    Clock::time_point tableChecked = Clock::now();
    Clock::time_point secondStarted = Clock::now();

    Parts& P() { return owner.parts_; }
    Network& Net() { return P().network; }

    // ---- roles ----

    bool ForcedUltrapeer() { return Net().Forced(Net::Gnutella); }
    // Connections still handshaking are not counted, so the limits below compare against finished
    // links only.
    int32_t Count(bool (*which)(const Connection&)) {
        int32_t count = 0;
        for (auto& [id, c] : connections)
            if (!c->handshaking && which(*c)) ++count;
        return count;
    }
    int32_t Leaves() {
        return Count([](const Connection& c) { return c.peerLeaf; });
    }
    int32_t UltrapeerLinks() {
        return Count([](const Connection& c) { return c.peerUltrapeer && !c.weAreLeaf; });
    }
    int32_t OurUltrapeers() {
        return Count([](const Connection& c) { return c.weAreLeaf; });
    }
    // We act as ultrapeer when forced, or when able and not already some ultrapeer's leaf.
    bool ActingUltrapeer() {
        // Decided afresh on each call, so the role changes as soon as we gain or lose an ultrapeer
        // of our own.
        if (ForcedUltrapeer()) return true;
        PreferenceValues v = P().prefs.Values();
        return v.supernodeAble && !v.behindFirewall && OurUltrapeers() == 0;
    }

    // ---- the node table ----

    void UpdateNode(const ConnectionPtr& c, const std::function<void(NodeTable::Node&)>& change) {
        // Does nothing for a connection without a node (an inbound one mid-handshake). A change
        // event is raised only when Update found the node.
        if (c->nodeId && Net().Nodes().Update(c->nodeId, change)) Net().Changed(c->nodeId);
    }

    std::string AgentText() { return P().agent ? P().agent() : std::string("Korvana"); }

    // A forced IP from the preferences wins. Otherwise this socket's local address is used, or 0
    // when it cannot be read or is not IPv4.
    uint32_t OurAddress(const ConnectionPtr& c) {
        PreferenceValues v = P().prefs.Values();
        if (v.forcedIp) return v.forcedIp;
        std::error_code ec;
        tcp::endpoint local = c->socket.local_endpoint(ec);
        return ec ? 0 : AddressOf(local);
    }

    // ---- listening ----

    void Accept() {
        // Each accepted socket gets its own strand. The handler moves onto the servent strand
        // before touching state and then accepts again, so one accept is outstanding at a time. An
        // aborted accept, as when the acceptor closes, ends the loop.
        acceptor.async_accept(asio::make_strand(io), [self = shared_from_this()](
                                                         const std::error_code& ec, tcp::socket s) {
            if (ec == asio::error::operation_aborted) return;
            asio::post(self->strand, [self, ec, s = std::move(s)]() mutable {
                if (self->stopped || !self->acceptor.is_open()) return;
                if (!ec) self->Accepted(std::move(s));
                self->Accept();
            });
        });
    }

    bool Allowed(uint32_t address) { return P().prefs.AllowsHost(address); }

    void Accepted(tcp::socket s) {
        std::error_code ec;
        tcp::endpoint remote = s.remote_endpoint(ec);
        // On an unreadable peer address or a host the preferences refuse, the socket goes out of
        // scope and closes.
        if (ec || !Allowed(AddressOf(remote))) return;  // closes
        auto c = std::make_shared<Connection>(io);
        c->socket = std::move(s);
        c->address = AddressOf(remote);
        ++pendingInbound;
        SniffFirstLine(c);
    }

    // Reads until the first line tells a Gnutella handshake from an HTTP request or a GIV.
    void SniffFirstLine(const ConnectionPtr& c) {
        c->socket.async_read_some(
            asio::buffer(c->buffer),
            asio::bind_executor(strand, [self = shared_from_this(), c](const std::error_code& ec,
                                                                       size_t n) {
                if (ec || self->stopped) {
                    --self->pendingInbound;
                    return;
                }
                c->input.append(c->buffer.data(), n);
                c->lastInput = Clock::now();
                std::string_view in = c->input;
                // True when the input so far agrees with the prefix as far as either goes, so
                // "GNUT" keeps reading for a handshake line.
                auto starts = [&](std::string_view prefix) {
                    return in.size() >= prefix.size() ? in.substr(0, prefix.size()) == prefix
                                                      : prefix.substr(0, in.size()) == in;
                };
                // On exactly four bytes "HEAD" fails the five-byte test here and falls to the
                // partial check, which reads more.
                if (in.size() >= 4 && (in.substr(0, 4) == "GET " || in.substr(0, 5) == "HEAD ")) {
                    --self->pendingInbound;
                    self->HandOver(c, self->httpHandler);
                } else if (in.size() >= 4 && in.substr(0, 4) == "GIV ") {
                    --self->pendingInbound;
                    self->HandOver(c, self->givHandler);
                } else if (in.size() >= 17 && in.substr(0, 17) == "GNUTELLA CONNECT/") {
                    --self->pendingInbound;
                    self->StartInbound(c);
                } else if (in.size() < 17 && (starts("GNUTELLA CONNECT/") || starts("GET ") ||
                                              starts("HEAD ") || starts("GIV "))) {
                    // Another read appends to input, so a first line split across packets is still
                    // recognised.
                    self->SniffFirstLine(c);
                } else {
                    --self->pendingInbound;  // nothing we speak: closes
                }
            }));
    }

    // Moves the socket and every byte read so far to the handler, which owns the connection from
    // then on. With no handler set the Connection is dropped and its socket goes with it.
    void HandOver(const ConnectionPtr& c, const SocketHandler& handler) {
        if (!handler) return;
        auto accepted = std::make_shared<Servent::Accepted>(std::move(c->socket));
        accepted->bytes = std::move(c->input);
        accepted->address = c->address;
        handler(accepted);
    }

    // ---- handshakes ----

    HeaderBlock OurBlock(std::string startLine, const ConnectionPtr& c, bool ultrapeer) {
        HeaderBlock block;
        block.startLine = std::move(startLine);
        block.Add("User-Agent", AgentText());
        // Listen-IP pairs the address we appear to have with our listening port. Remote-IP tells
        // the peer the address we see it from.
        block.Add("Listen-IP", Dotted(OurAddress(c)) + ":" + std::to_string(ListenPortLocked()));
        block.Add("Remote-IP", Dotted(c->address));
        block.Add("X-Ultrapeer", ultrapeer ? "True" : "False");
        block.Add("X-Query-Routing", "0.1");
        block.Add("X-Max-TTL", std::to_string(kQueryTtl));
        block.Add("Pong-Caching", "0.1");
        block.Add("Bye-Packet", "0.1");
        // Offered only while compression is on; the peer's answer decides whether a stream is
        // used.
        if (compression) block.Add("Accept-Encoding", "deflate");
        return block;
    }

    uint16_t ListenPortLocked() {
        std::lock_guard lock(mutex);
        return listenPort;
    }

    // Lists connected ultrapeers with a known listening port first, then cache hosts not yet
    // listed while fewer than kTryHosts are. The result is comma-joined, or empty when there is
    // none.
    std::string TryHosts(const ConnectionPtr& except) {
        std::vector<std::string> hosts;
        for (auto& [id, c] : connections)
            if (c != except && !c->handshaking && c->peerUltrapeer && c->port)
                hosts.push_back(Dotted(c->address) + ":" + std::to_string(c->port));
        for (const HostCache::Host& host : P().cache.Hosts(Net::Gnutella)) {
            if (hosts.size() >= kTryHosts) break;
            std::string text = host.address.ToString();
            if (std::find(hosts.begin(), hosts.end(), text) == hosts.end()) hosts.push_back(text);
        }
        std::string text;
        for (const std::string& host : hosts) text += (text.empty() ? "" : ",") + host;
        return text;
    }

    // Takes at most 20 allowed dotted addresses from each of the two headers into the host cache,
    // stamped now. Unparsable or refused entries are skipped without counting.
    void LearnFrom(const HeaderBlock& block) {
        int64_t now = std::time(nullptr);
        for (const char* name : {"X-Try-Ultrapeers", "X-Try"}) {
            std::optional<std::string> value = block.Get(name);
            if (!value) continue;
            size_t added = 0;
            for (std::string_view rest = *value; !rest.empty() && added < 20;) {
                size_t comma = rest.find(',');
                if (auto host = ParseAddressPort(rest.substr(0, comma));
                    host && Allowed(host->first)) {
                    P().cache.Add(Net::Gnutella, HostPort{Dotted(host->first), host->second}, now);
                    ++added;
                }
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        }
    }

    void ReadPeerBlock(const ConnectionPtr& c, const HeaderBlock& block) {
        c->agent = block.Get("User-Agent").value_or("");
        // Any X-Query-Routing value, whatever its version, counts as support.
        c->peerRoutesQueries = block.Get("X-Query-Routing").has_value();
        c->peerAcceptsDeflate = HasToken(block.Get("Accept-Encoding"), "deflate");
        if (std::optional<std::string> listen = block.Get("Listen-IP"))
            if (auto host = ParseAddressPort(*listen)) c->port = host->second;
        if (std::optional<std::string> remote = block.Get("Remote-IP"))
            if (std::optional<uint32_t> seen = ParseDottedIPv4(platform::TrimWhite(*remote))) {
                std::lock_guard lock(mutex);
                // The first Remote-IP any peer reports becomes our own address and is not replaced
                // later.
                if (!ownAddress) ownAddress = *seen;
            }
    }

    // An inbound connection has no node until its final block, so nodeId stays 0 and it is not in
    // connections while handshaking.
    void StartInbound(const ConnectionPtr& c) {
        c->nodeId = 0;
        ReadHandshake(c);
    }

    void StartOutbound(int32_t nodeId) {
        std::optional<NodeTable::Node> node = Net().Nodes().Find(nodeId);
        // Missing nodes, nodes without a resolved address and nodes already linked are ignored.
        if (!node || !node->address || connections.count(nodeId)) return;
        if (!Allowed(node->address)) {
            Net().Nodes().Update(nodeId, [](NodeTable::Node& n) { n.stateText = "Blocked"; });
            Net().Changed(nodeId);
            return;
        }
        auto c = std::make_shared<Connection>(io);
        c->nodeId = nodeId;
        c->outbound = true;
        c->address = node->address;
        c->port = node->port;
        // Entered in connections from the start, so Tick's handshake timeout and a repeated
        // StartOutbound both see it.
        connections[nodeId] = c;
        // Marked tried, so ConnectMore leaves this address alone for kRetryHost.
        tried[Dotted(c->address) + ":" + std::to_string(c->port)] = Clock::now();
        UpdateNode(c, [](NodeTable::Node& n) {
            n.status = kNodeConnecting;
            n.stateText = "Connecting";
        });
        // The node table keeps network byte order; asio wants host order.
        tcp::endpoint to(asio::ip::address_v4(ntohl(c->address)), c->port);
        c->socket.async_connect(
            to,
            asio::bind_executor(strand, [self = shared_from_this(), c](const std::error_code& ec) {
                if (c->closed || self->stopped) return;
                if (ec) return self->Close(c, "Could not connect");
                self->UpdateNode(c, [](NodeTable::Node& n) { n.stateText = "Handshake"; });
                // Our CONNECT offers the role we would take now; the peer's reply can still make
                // us its leaf in OutboundBlock.
                HeaderBlock hello =
                    self->OurBlock("GNUTELLA CONNECT/0.6", c, self->ActingUltrapeer());
                self->Send(c, hello.Serialize());
                self->ReadHandshake(c);
            }));
    }

    // Each call parses before reading, so two blocks arriving in one read are both handled.
    void ReadHandshake(const ConnectionPtr& c) {
        // Whatever already arrived may hold the block.
        if (ProcessHandshake(c)) return;
        c->socket.async_read_some(
            asio::buffer(c->buffer),
            asio::bind_executor(
                strand, [self = shared_from_this(), c](const std::error_code& ec, size_t n) {
                    if (c->closed || self->stopped) return;
                    if (ec) return self->Close(c, "Closed during the handshake");
                    c->input.append(c->buffer.data(), n);
                    c->bytesIn += n;
                    c->lastInput = Clock::now();
                    self->ReadHandshake(c);
                }));
    }

    // Handles a complete block if there is one; true when reading should not continue here.
    bool ProcessHandshake(const ConnectionPtr& c) {
        // kMaxHandshake caps the block. A malformed or oversized block closes the connection. The
        // used bytes are cut from input, and the rest waits for the next block or the message
        // stream.
        HeaderBlock block;
        size_t used = 0;
        switch (HeaderBlock::Parse(c->input, kMaxHandshake, block, used)) {
            case HeaderBlock::Status::NeedMore:
                return false;
            case HeaderBlock::Status::Error:
                Close(c, "Bad handshake");
                return true;
            case HeaderBlock::Status::Done:
                break;
        }
        c->input.erase(0, used);
        ++c->block;
        if (c->outbound)
            OutboundBlock(c, block);
        else
            InboundBlock(c, block);
        return true;
    }

    // Answers 503 with the reason and, when any are known, X-Try-Ultrapeers. The connection closes
    // once that answer is written.
    void Refuse(const ConnectionPtr& c, const char* reason, bool ultrapeer) {
        HeaderBlock no = OurBlock(std::string("GNUTELLA/0.6 503 ") + reason, c, ultrapeer);
        if (std::string hosts = TryHosts(c); !hosts.empty()) no.Add("X-Try-Ultrapeers", hosts);
        Send(c, no.Serialize());
        c->closeAfterWrite = true;
        Close(c, reason, /*now=*/false);
    }

    void InboundBlock(const ConnectionPtr& c, const HeaderBlock& block) {
        // First block, the peer's CONNECT. The role checks leave three cases: we are a leaf and
        // take the peer only as our ultrapeer; we and the peer are both ultrapeers; or the peer
        // becomes our leaf.
        if (c->block == 1) {
            if (block.startLine.rfind("GNUTELLA CONNECT/0.6", 0) != 0)
                return Close(c, "Bad handshake");
            ReadPeerBlock(c, block);
            c->peerUltrapeer = HeaderTrue(block.Get("X-Ultrapeer"));
            bool ultrapeer = ActingUltrapeer();
            PreferenceValues v = P().prefs.Values();
            // While we are not connecting to Gnutella, every handshake is refused whatever the
            // roles.
            if (!Net().IsConnecting(Net::Gnutella)) return Refuse(c, "Not connected", ultrapeer);
            if (!ultrapeer) {
                if (!c->peerUltrapeer) return Refuse(c, "I am a shielded leaf node", false);
                // At least one ultrapeer slot, even when the preference is 0 or negative.
                if (OurUltrapeers() >= std::max(1, v.leafConnections))
                    return Refuse(c, "Too many connections", false);
                c->weAreLeaf = true;
            } else if (c->peerUltrapeer) {
                // A negative maximum means no limit on ultrapeer links.
                if (v.ultrapeerMaxConnections >= 0 && UltrapeerLinks() >= v.ultrapeerMaxConnections)
                    return Refuse(c, "Too many connections", true);
            } else {
                if (Leaves() >= v.maxLeaves) return Refuse(c, "Too many leaves", true);
                c->peerLeaf = true;
            }
            HeaderBlock yes = OurBlock("GNUTELLA/0.6 200 OK", c, ultrapeer);
            if (ultrapeer) {
                // Needed when the minimum is negative, not yet reached, or we are forced: with a
                // minimum of 3 and 2 links the answer is true.
                bool needed = v.ultrapeerMinConnections < 0 ||
                              UltrapeerLinks() < v.ultrapeerMinConnections || ForcedUltrapeer();
                // A forced ultrapeer asks capable peers to be its leaves.
                if (ForcedUltrapeer() && c->peerUltrapeer) needed = false;
                yes.Add("X-Ultrapeer-Needed", needed ? "true" : "false");
                if (std::string hosts = TryHosts(c); !hosts.empty())
                    yes.Add("X-Try-Ultrapeers", hosts);
            }
            // We compress our output when compression is on and the peer offered deflate. The
            // stream itself starts in Connected, so this block still goes out plain.
            if (compression && c->peerAcceptsDeflate) {
                yes.Add("Content-Encoding", "deflate");
                c->compressOut = true;
            }
            Send(c, yes.Serialize());
            return ReadHandshake(c);
        }
        // Block 3: the initiator's answer.
        if (block.StatusCode() != 200) return Close(c, "Refused by the peer");
        // The peer compresses from the first byte after this block.
        c->inflateIn = HasToken(block.Get("Content-Encoding"), "deflate");
        // The peer called itself an ultrapeer in its CONNECT but now answers False: it follows our
        // guidance and joins as our leaf, if there is room.
        if (std::optional<std::string> up = block.Get("X-Ultrapeer"))
            if (c->peerUltrapeer && !HeaderTrue(up)) {
                // Leaf guidance taken: the peer joins as our leaf.
                if (Leaves() >= P().prefs.Values().maxLeaves) return Close(c, "Too many leaves");
                c->peerUltrapeer = false;
                c->peerLeaf = true;
            }
        // Only now does the inbound node enter the table, with the port from Listen-IP or the
        // default.
        NodeTable::Node node;
        node.net = Net::Gnutella;
        node.host = Dotted(c->address);
        node.address = c->address;
        node.port = c->port ? c->port : kDefaultPort;
        c->nodeId = Net().Nodes().Add(node);
        connections[c->nodeId] = c;
        Connected(c);
    }

    // Handles the peer's reply to our CONNECT. Hosts it offers are cached even when it refuses us.
    void OutboundBlock(const ConnectionPtr& c, const HeaderBlock& block) {
        ReadPeerBlock(c, block);
        LearnFrom(block);
        int code = block.StatusCode();
        if (block.startLine.rfind("GNUTELLA/0.6", 0) != 0) return Close(c, "Bad handshake");
        // The reason is the start line after the 13 characters of "GNUTELLA/0.6 ", e.g. "503 Too
        // many connections".
        if (code != 200)
            return Close(c, "Refused: " + block.startLine.substr(
                                              std::min<size_t>(13, block.startLine.size())));
        c->peerUltrapeer = HeaderTrue(block.Get("X-Ultrapeer"));
        bool ultrapeer = ActingUltrapeer();
        // We step down to leaf only when not forced, with no leaves of our own, and the peer
        // ultrapeer says it needs no more ultrapeers.
        if (ultrapeer && c->peerUltrapeer && !ForcedUltrapeer() && Leaves() == 0) {
            std::optional<std::string> needed = block.Get("X-Ultrapeer-Needed");
            if (needed && !HeaderTrue(needed)) ultrapeer = false;  // leaf guidance
        }
        // Two leaves cannot link, so a 503 goes out and the connection closes once it is written.
        if (!ultrapeer && !c->peerUltrapeer) {
            Send(c, OurBlock("GNUTELLA/0.6 503 I am a shielded leaf node", c, false).Serialize());
            c->closeAfterWrite = true;
            return Close(c, "Both sides are leaves", false);
        }
        if (!ultrapeer) {
            if (OurUltrapeers() >= std::max(1, P().prefs.Values().leafConnections)) {
                Send(c, OurBlock("GNUTELLA/0.6 503 Too many connections", c, false).Serialize());
                c->closeAfterWrite = true;
                return Close(c, "Enough ultrapeers", false);
            }
            c->weAreLeaf = true;
        } else if (!c->peerUltrapeer) {
            c->peerLeaf = true;
        }
        HeaderBlock answer;
        answer.startLine = "GNUTELLA/0.6 200 OK";
        answer.Add("X-Ultrapeer", ultrapeer ? "True" : "False");
        if (compression && c->peerAcceptsDeflate) {
            answer.Add("Content-Encoding", "deflate");
            c->compressOut = true;
        }
        // The peer compresses from the first byte after its block.
        c->inflateIn = HasToken(block.Get("Content-Encoding"), "deflate");
        Send(c, answer.Serialize());
        Connected(c);
    }

    // Finishes either handshake path. It marks the node connected with the peer's mode and caches
    // an ultrapeer's listening address. It then starts the compression streams and sends a ping,
    // our routing table when we are the peer's leaf and it routes queries, and our running
    // searches, before reading messages.
    void Connected(const ConnectionPtr& c) {
        c->handshaking = false;
        c->lastPing = Clock::now();
        int32_t mode = c->peerUltrapeer ? kModeUltrapeer : c->peerLeaf ? kModeLeaf : kModeNode;
        std::string agent = c->agent;
        UpdateNode(c, [&](NodeTable::Node& n) {
            n.status = kNodeConnected;
            n.mode = mode;
            n.agent = agent;
            n.connectedAt = std::time(nullptr);
            n.stateText = "Connected";
        });
        if (c->peerUltrapeer && c->port)
            P().cache.Add(Net::Gnutella, HostPort{Dotted(c->address), c->port}, std::time(nullptr));
        // The streams start only here, so every handshake block went out and came in plain.
        if (c->compressOut) c->deflate = std::make_unique<DeflateStream>();
        if (c->inflateIn) c->inflate = std::make_unique<InflateStream>();
        GnutellaMessage ping;
        ping.guid = GnutellaMessage::NewGuid();
        ping.type = GnutellaMessage::kPing;
        ping.ttl = 1;
        SendMessage(c, ping);
        if (c->weAreLeaf && c->peerRoutesQueries) SendRouteTable(c);
        SendPendingSearches(c);
        // Leftover bytes after the last block already belong to the message stream.
        std::string rest = std::move(c->input);
        c->input.clear();
        // Take may close the connection on bad leftover data; then no read is started.
        if (!Take(c, rest)) return;
        ReadMessages(c);
    }

    // ---- messages ----

    void ReadMessages(const ConnectionPtr& c) {
        // One read is outstanding at a time; the next starts only after Take has handled this one
        // and the connection is still open.
        c->socket.async_read_some(
            asio::buffer(c->buffer),
            asio::bind_executor(
                strand, [self = shared_from_this(), c](const std::error_code& ec, size_t n) {
                    if (c->closed || self->stopped) return;
                    if (ec) return self->Close(c, "Closed by the peer");
                    c->bytesIn += n;
                    c->lastInput = Clock::now();
                    if (self->Take(c, std::string_view(c->buffer.data(), n))) self->ReadMessages(c);
                }));
    }

    // Handles what arrived on the message stream; false when the connection ended.
    bool Take(const ConnectionPtr& c, std::string_view bytes) {
        // Plain links feed the reframer directly. Compressed ones inflate at most kInflateChunk
        // bytes per round, framing and handling each round before the next, until the inflater
        // yields nothing.
        if (!c->inflate) {
            c->reframer.Feed(bytes);
            return Drain(c);
        }
        c->inflate->Feed(bytes);
        std::string plain;
        for (;;) {
            plain.clear();
            if (c->inflate->Read(plain, kInflateChunk) != InflateStream::Status::Ok) {
                Close(c, "Bad compressed data");
                return false;
            }
            if (plain.empty()) return true;
            c->inflatedThisSecond += plain.size();
            // Counted over the second that Tick resets; more than 4 MiB inflated within it closes
            // the link.
            if (c->inflatedThisSecond > kMaxInflatedPerSecond) {
                Close(c, "Flooding");
                return false;
            }
            c->reframer.Feed(plain);
            if (!Drain(c)) return false;
        }
    }

    // Handles every complete message; false when the connection ended.
    bool Drain(const ConnectionPtr& c) {
        GnutellaMessage message;
        // Handling a message can close the connection (a Bye, a bad table, a full queue). The loop
        // then stops and returns false.
        while (!c->closed) {
            switch (c->reframer.Next(message)) {
                case MessageReframer::Status::NeedMore:
                    return true;
                case MessageReframer::Status::Error:
                    Close(c, "Message too large");
                    return false;
                case MessageReframer::Status::Ready:
                    // Reset each second by Tick, so the 2001st message within one second closes
                    // the link.
                    if (++c->messagesThisSecond > kMaxMessagesPerSecond) {
                        Close(c, "Flooding");
                        return false;
                    }
                    Handle(c, message);
                    break;
            }
        }
        return false;
    }

    // A connection without a node counts nothing. These counters raise no change event.
    void CountPacket(const ConnectionPtr& c, bool useful) {
        Net().Nodes().Update(c->nodeId, [&](NodeTable::Node& n) {
            ++n.allPackets;
            if (useful) ++n.usefulPackets;
        });
    }

    void Handle(const ConnectionPtr& c, GnutellaMessage& m) {
        // Cut the TTL of anything claiming more hops than the network allows.
        if (m.ttl + m.hops > GnutellaMessage::kMaxTtl)
            m.ttl = static_cast<uint8_t>(std::max(0, GnutellaMessage::kMaxTtl - m.hops));
        // Feeds the node's useful-packet count; duplicates, undecodable payloads and vendor
        // messages count as not useful.
        bool useful = true;
        switch (m.type) {
            case GnutellaMessage::kPing:
                useful = OnPing(c, m);
                break;
            case GnutellaMessage::kPong:
                useful = OnPong(c, m);
                break;
            case GnutellaMessage::kBye:
                // A Bye ends the connection at once with its code and reason, and is not counted.
                if (std::optional<Bye> bye = Bye::Decode(m.payload))
                    return Close(c, "Bye: " + std::to_string(bye->code) + " " + bye->reason);
                return Close(c, "Bye");
            case GnutellaMessage::kQuery:
                useful = OnQuery(c, m);
                break;
            case GnutellaMessage::kQueryHit:
                useful = OnHit(c, m);
                break;
            case GnutellaMessage::kPush:
                useful = OnPush(c, m);
                break;
            case GnutellaMessage::kQrp:
                useful = OnRouteTable(c, m);
                // A bad table has closed the connection, so the packet is not counted.
                if (c->closed) return;
                break;
            default:
                useful = false;  // vendor messages
                break;
        }
        CountPacket(c, useful);
    }

    // Looks in the newer generation first. The pointer holds only until either map changes.
    int32_t* Route(const RouteKey& key) {
        for (auto& table : routes)
            if (auto found = table.find(key); found != table.end()) return &found->second;
        return nullptr;
    }
    // Remembers where a broadcast came from; false when it was seen before.
    bool Remember(const RouteKey& key, int32_t from) {
        // A GUID and type seen in either generation is a duplicate; a new one goes into the newer
        // map.
        if (Route(key)) return false;
        routes[0][key] = from;
        return true;
    }

    bool OnPing(const ConnectionPtr& c, const GnutellaMessage& m) {
        // A duplicate ping gets no pong.
        if (!Remember({m.guid, m.type}, c->nodeId)) return false;
        // An ultrapeer passes pings on among ultrapeers while the TTL lasts;
        // their pongs come back along the route just remembered.
        if (ActingUltrapeer() && m.ttl > 1)
            for (auto& [id, other] : connections)
                if (other != c && !other->handshaking && other->peerUltrapeer && !other->weAreLeaf)
                    Forward(id, m);
        Pong own = OwnPong(c);
        GnutellaMessage reply;
        reply.guid = m.guid;
        reply.type = GnutellaMessage::kPong;
        // A TTL of hops + 1 lets the pong travel back exactly as far as the ping came.
        reply.ttl = static_cast<uint8_t>(m.hops + 1);
        reply.payload = own.Encode();
        SendMessage(c, reply);
        // Pong caching: answer for the hosts we know instead of flooding the ping.
        if (m.ttl > 1) {
            size_t sent = 0;
            for (const Pong& pong : pongs) {
                // At most ten cached pongs are looked at; one skipped because it belongs to the
                // asking peer still counts.
                if (sent++ >= 10) break;
                if (pong.address == c->address && pong.port == c->port) continue;
                // Cached pongs reuse the ping's GUID and go out as one hop away.
                reply.hops = 1;
                reply.payload = pong.Encode();
                SendMessage(c, reply);
            }
        }
        return true;
    }

    Pong OwnPong(const ConnectionPtr& c) {
        Pong pong;
        pong.address = OurAddress(c);
        pong.port = ListenPortLocked();
        auto [files, bytes] = P().library.Totals();
        // Counts that do not fit 32 bits are capped, and sizes are given in whole kilobytes.
        pong.files = static_cast<uint32_t>(std::min<size_t>(files, UINT32_MAX));
        pong.kilobytes = static_cast<uint32_t>(std::min<uint64_t>(bytes / 1024, UINT32_MAX));
        return pong;
    }

    bool OnPong(const ConnectionPtr& c, const GnutellaMessage& m) {
        std::optional<Pong> pong = Pong::Decode(m.payload);
        if (!pong) return false;
        // Only pongs with an address, a port and an allowed host are cached. The newest goes in
        // front, and the 31st is dropped from the back.
        if (pong->address && pong->port && Allowed(pong->address)) {
            P().cache.Add(Net::Gnutella, HostPort{Dotted(pong->address), pong->port},
                          std::time(nullptr));
            pongs.push_front(*pong);
            if (pongs.size() > kPongCache) pongs.pop_back();
        }
        // A pong follows the route of its ping back, never to the connection it came from. Our own
        // pings leave no route, so pongs to them stop here.
        if (int32_t* route = Route({m.guid, GnutellaMessage::kPing}); route && *route != c->nodeId)
            Forward(*route, m);
        return true;
    }

    // Takes the message by value and spends one TTL for one hop. A TTL of 0, or a missing or
    // handshaking target, sends nothing.
    void Forward(int32_t to, GnutellaMessage m) {
        auto found = connections.find(to);
        if (found == connections.end() || found->second->handshaking || m.ttl == 0) return;
        --m.ttl;
        ++m.hops;
        SendMessage(found->second, m);
    }

    bool OnQuery(const ConnectionPtr& c, const GnutellaMessage& m) {
        // Duplicates are dropped before decoding, so a repeated query is neither forwarded nor
        // answered again.
        if (!Remember({m.guid, m.type}, c->nodeId)) return false;
        std::optional<Query> query = Query::Decode(m.payload);
        if (!query) return false;
        ++queriesSeen;
        // Leaves do not route others' traffic; an ultrapeer floods to its
        // other ultrapeers while the TTL lasts and hands the query to the
        // leaves whose tables may match as one last hop, also when it came
        // from another ultrapeer with its last TTL.
        if (ActingUltrapeer()) {
            std::vector<std::string> words = WordIndex::Split(query->text);
            // True when the query has TTL to spare, or has its last TTL and came from an
            // ultrapeer. A leaf's own query with TTL 1 is not passed to other leaves.
            bool lastHop = m.ttl > 1 || (m.ttl == 1 && c->peerUltrapeer);
            for (auto& [id, other] : connections) {
                // Queries are never passed on to our own ultrapeers (those we are a leaf of).
                if (other == c || other->handshaking || other->weAreLeaf) continue;
                if (other->peerUltrapeer && m.ttl > 1) {
                    Forward(id, m);
                } else if (other->peerLeaf && lastHop && LeafMayMatch(*other, *query, words)) {
                    GnutellaMessage copy = m;
                    // Raised to at least 2 so that Forward's decrement still leaves TTL 1 for the
                    // leaf: TTL 1 becomes 2 and goes out as 1.
                    copy.ttl = std::max<uint8_t>(copy.ttl, 2);
                    Forward(id, copy);
                }
            }
        }
        // Four spaces with TTL 1 and no hops is passed to the library as an index query.
        bool index = query->text == "    " && m.ttl == 1 && m.hops == 0;
        Answer(c, m, *query, index);
        return true;
    }

    // A leaf that routes by tables gets a query only when its table may
    // hold the SHA-1 or every word; one that does not gets every query.
    static bool LeafMayMatch(const Connection& leaf, const Query& query,
                             const std::vector<std::string>& words) {
        // A leaf without table support gets every query that has words or a hash.
        if (!leaf.peerRoutesQueries) return !words.empty() || !query.sha1.empty();
        // A table-routing leaf whose table is not Known (no RESET yet, or emptied by a bad
        // message) gets no queries.
        if (!leaf.routeTable || !leaf.routeTable->Known()) return false;
        // A hash query is judged by its URN alone, whatever words it has.
        if (!query.sha1.empty()) return leaf.routeTable->MayContain(kUrnSha1Prefix + query.sha1);
        return leaf.routeTable->MayContainAll(words);
    }

    // ---- query routing tables ----

    // A leaf's table: the words of its shared file names and their SHA-1 URNs.
    std::shared_ptr<const QueryRouteTable> BuildTable() {
        // Default table: 2^16 slots, infinity 7. A file that vanished between FileIds and FindFile
        // is skipped.
        auto table = std::make_shared<QueryRouteTable>();
        for (int32_t id : P().library.FileIds()) {
            std::optional<Library::File> file = P().library.FindFile(id);
            if (!file) continue;
            for (const std::string& word : WordIndex::Split(file->name)) table->Add(word);
            if (!file->sha1.empty()) table->Add(kUrnSha1Prefix + file->sha1);
        }
        return table;
    }

    void SendRouteTable(const ConnectionPtr& c) {
        if (!ownTable) ownTable = BuildTable();
        // Nothing is sent when the peer already holds an equal table. Otherwise only the deltas
        // from its copy go out, or a RESET and the whole table the first time.
        if (c->sentTable && *c->sentTable == *ownTable) return;
        for (std::string& payload : ownTable->UpdateFrom(c->sentTable.get())) {
            GnutellaMessage m;
            m.guid = GnutellaMessage::NewGuid();
            m.type = GnutellaMessage::kQrp;
            m.ttl = 1;
            m.payload = std::move(payload);
            SendMessage(c, m);
        }
        // The shared pointer is kept, so later comparisons see what the peer holds even after
        // ownTable changes.
        c->sentTable = ownTable;
    }

    // Sends the table again when the shared files changed, once the change
    // has held for one look.
    void CheckRouteTable(Clock::time_point now) {
        // Example: a file is shared just before t. The look at t finds a table unlike ownTable and
        // keeps it as changedTable. At t+3 the fresh build equals it, so it goes to every
        // ultrapeer that routes queries. A table still changing at t+3 restarts the wait.
        if (now - tableChecked < kRouteTableCheck) return;
        tableChecked = now;
        bool anyone = false;
        for (auto& [id, c] : connections)
            anyone = anyone || (!c->handshaking && c->weAreLeaf && c->peerRoutesQueries);
        if (!anyone) {
            // The next ultrapeer gets a table built when it connects.
            ownTable.reset();
            changedTable.reset();
            return;
        }
        std::shared_ptr<const QueryRouteTable> fresh = BuildTable();
        // Back to the table already sent, so any pending change is forgotten.
        if (ownTable && *fresh == *ownTable) {
            changedTable.reset();
            return;
        }
        if (!changedTable || !(*changedTable == *fresh)) {
            changedTable = fresh;
            return;
        }
        ownTable = fresh;
        changedTable.reset();
        for (auto& [id, c] : connections)
            if (!c->handshaking && c->weAreLeaf && c->peerRoutesQueries) SendRouteTable(c);
    }

    bool OnRouteTable(const ConnectionPtr& c, const GnutellaMessage& m) {
        if (!c->peerLeaf) return false;  // tables between ultrapeers are not swapped
        // Created on the leaf's first table message. Until a RESET arrives it is not Known, and
        // the leaf gets no queries.
        if (!c->routeTable) c->routeTable = std::make_unique<QueryRouteTable>();
        switch (c->routeTable->Receive(m.payload)) {
            case QueryRouteTable::Update::Bad:
                Close(c, "Bad query routing table");
                return false;
            case QueryRouteTable::Update::Pending:
                return true;
            case QueryRouteTable::Update::Complete:
                break;
        }
        if (!m.payload.empty() && m.payload[0] != 0)  // a whole patch, not a RESET
            UpdateNode(c, [](NodeTable::Node& n) { ++n.routeTableUpdates; });
        return true;
    }

    void Answer(const ConnectionPtr& c, const GnutellaMessage& m, const Query& query, bool index) {
        PreferenceValues v = P().prefs.Values();
        // With no slot check set, a slot always counts as free.
        bool free = !slotFree || slotFree();
        if (v.sendOnlyAvailable && !free) return;
        // The firewalled bit counts only when the flags bit marks the speed field as flags.
        if ((query.speedFlags & Query::kFlags) && (query.speedFlags & Query::kFirewalled) &&
            v.behindFirewall)
            return;  // neither side could connect to the other
        std::vector<std::string> words = WordIndex::Split(query.text);
        // A query with no words, no hash and no index request gets no answer.
        if (words.empty() && query.sha1.empty() && !index) return;
        // Metadata narrows what the words or the hash found.
        std::function<bool(const Library::File&)> metadata;
        if (!query.xml.empty())
            metadata = [&](const Library::File& file) {
                return P().searches.FileMatchesXml(query.xml, file.name);
            };
        // A maxReplies of 0 or less passes 0 to Match.
        std::vector<Library::File> found =
            P().library.Match(words, query.sha1, index,
                              v.maxReplies > 0 ? static_cast<size_t>(v.maxReplies) : 0, metadata);
        // Descriptions only for queriers that asked for them: they are most of a hit's bytes.
        const bool wantsXml =
            (query.speedFlags & Query::kFlags) && (query.speedFlags & Query::kWantsXml);
        std::vector<QueryHit::Record> records;
        for (const Library::File& file : found) {
            P().library.CountSearchMatch(file.id);
            QueryHit::Record record;
            record.index = static_cast<uint32_t>(file.id);
            // Sizes above 32 bits are capped at UINT32_MAX.
            record.size = static_cast<uint32_t>(std::min<uint64_t>(file.size, UINT32_MAX));
            record.name = v.includePath ? file.path : file.name;
            record.sha1 = file.sha1;
            if (wantsXml) record.xml = P().searches.FileXml(file.name);
            records.push_back(std::move(record));
        }
        for (size_t at = 0; at < records.size(); at += kRecordsPerHit) {
            QueryHit hit;
            hit.address = OurAddress(c);
            hit.port = ListenPortLocked();
            // The upload limit times 8, or 10000 without a limit; OnHit divides a hit's speed by 8
            // again.
            hit.speed = v.uploadLimit > 0 ? static_cast<uint32_t>(v.uploadLimit * 8) : 10000;
            hit.firewalled = v.behindFirewall;
            hit.busy = !free;
            hit.servent = owner.serventId_;
            size_t end = std::min(records.size(), at + kRecordsPerHit);
            hit.records.assign(records.begin() + static_cast<std::ptrdiff_t>(at),
                               records.begin() + static_cast<std::ptrdiff_t>(end));
            GnutellaMessage reply;
            reply.guid = m.guid;
            reply.type = GnutellaMessage::kQueryHit;
            // Hops + 2 lets the hit cover the path back with one hop to spare, capped at kMaxTtl.
            reply.ttl = static_cast<uint8_t>(std::min<int>(m.hops + 2, GnutellaMessage::kMaxTtl));
            reply.payload = hit.Encode();
            SendMessage(c, reply);
        }
    }

    bool OnHit(const ConnectionPtr& c, const GnutellaMessage& m) {
        std::optional<QueryHit> hit = QueryHit::Decode(m.payload);
        if (!hit) return false;
        // Every decodable hit records which connection leads to its servent, so pushes can follow
        // it.
        pushRoutes[0][hit->servent] = c->nodeId;
        // Hits for our own searches and hash queries stop here and are not forwarded.
        if (auto own = ownSearches.find(m.guid); own != ownSearches.end()) {
            for (const QueryHit::Record& record : hit->records) {
                SearchTable::Hit found;
                found.name = record.name;
                found.size = record.size;
                found.sha1 = record.sha1;
                found.xml = record.xml;
                found.host = {hit->address,    hit->port,    hit->speed / 8,
                              hit->firewalled, hit->servent, record.index};
                P().searches.AddHit(own->second, found);
            }
            return true;
        }
        if (auto own = ownHashQueries.find(m.guid); own != ownHashQueries.end()) {
            if (own->second) own->second(*hit);
            return true;
        }
        // Other hits follow the route of their query back, never to the connection they came from.
        if (int32_t* route = Route({m.guid, GnutellaMessage::kQuery});
            route && *route != c->nodeId) {
            Forward(*route, m);
            return true;
        }
        return false;
    }

    // Looks in the newer generation first, like Route.
    int32_t* PushRoute(const Guid16& servent) {
        for (auto& table : pushRoutes)
            if (auto found = table.find(servent); found != table.end()) return &found->second;
        return nullptr;
    }

    bool OnPush(const ConnectionPtr& c, const GnutellaMessage& m) {
        std::optional<Push> push = Push::Decode(m.payload);
        if (!push) return false;
        // A push naming our own servent id goes to the handler set through SetPushHandler.
        if (push->servent == owner.serventId_) {
            if (pushHandler) pushHandler(*push);
            return true;
        }
        if (int32_t* route = PushRoute(push->servent); route && *route != c->nodeId) {
            Forward(*route, m);
            return true;
        }
        return false;
    }
    std::function<void(const Push&)> pushHandler;

    // ---- sending ----

    // On a compressed link messages go into the stream, which is flushed
    // once the socket has taken what was queued before (or right after the
    // handler that sent them), so a burst of messages shares one flush.
    void SendMessage(ConnectionPtr c, const GnutellaMessage& m) {
        // Plain links queue the encoded message at once.
        if (!c->deflate) return Send(c, m.Encode());
        // A closing connection still takes messages while it waits to write its last output, such
        // as a Bye.
        if (c->closed && !c->closeAfterWrite) return;
        // Bytes the stream returns at once are queued. Otherwise a flush is posted, unless a write
        // is running (WriteNext flushes when its queue empties) or a flush is already posted.
        if (std::string bytes = c->deflate->Write(m.Encode()); !bytes.empty())
            return Send(c, std::move(bytes));
        if (c->writing || c->flushPosted) return;
        c->flushPosted = true;
        asio::post(strand, [self = shared_from_this(), c] {
            c->flushPosted = false;
            if (!c->writing && (!c->closed || c->closeAfterWrite)) self->WriteNext(c);
        });
    }

    void Send(ConnectionPtr c, std::string bytes) {
        if (c->closed && !c->closeAfterWrite) return;
        c->queued += bytes.size();
        // More than 1 MiB unwritten closes the connection at once, dropping this message.
        if (c->queued > kMaxQueuedOutput) return Close(c, "Peer does not read");
        c->output.push_back(std::move(bytes));
        if (!c->writing) WriteNext(c);
    }

    void WriteNext(const ConnectionPtr& c) {
        // When the queue empties with compressed data still pending, a flush is queued before the
        // write loop stops.
        if (c->output.empty() && c->deflate && c->deflate->Pending()) {
            std::string bytes = c->deflate->Flush();
            c->queued += bytes.size();
            c->output.push_back(std::move(bytes));
        }
        if (c->output.empty()) {
            c->writing = false;
            // After a Refuse or a Bye, the socket is shut down and closed only once everything
            // queued is written.
            if (c->closeAfterWrite) {
                std::error_code ignored;
                c->socket.shutdown(tcp::socket::shutdown_both, ignored);
                c->socket.close(ignored);
            }
            return;
        }
        c->writing = true;
        // One async_write at a time, always of the front string, which stays in the deque until
        // the write completes.
        asio::async_write(c->socket, asio::buffer(c->output.front()),
                          asio::bind_executor(strand, [self = shared_from_this(), c](
                                                          const std::error_code& ec, size_t n) {
                              c->bytesOut += n;
                              c->queued -= std::min(c->queued, c->output.front().size());
                              c->output.pop_front();
                              // On error the rest of the queue is dropped. Close is called only
                              // for a connection not closed already.
                              if (ec) {
                                  c->output.clear();
                                  c->writing = false;
                                  if (!c->closed) self->Close(c, "Write failed");
                                  return;
                              }
                              self->WriteNext(c);
                          }));
    }

    // Ends the connection; an outbound node stays known with the reason.
    void Close(ConnectionPtr c, const std::string& reason, bool now = true) {
        // A second Close with now set only closes the socket; this ends a connection left open to
        // finish writing.
        if (c->closed && now) {
            std::error_code ignored;
            c->socket.close(ignored);
            return;
        }
        bool wasClosed = c->closed;
        c->closed = true;
        // With now false the socket stays open so queued output (a 503 or a Bye) can still go out;
        // WriteNext closes it afterwards.
        if (now) {
            std::error_code ignored;
            c->socket.close(ignored);
        }
        if (wasClosed) return;
        if (c->nodeId) {
            auto found = connections.find(c->nodeId);
            // The map entry is erased only if it still holds this connection.
            if (found != connections.end() && found->second == c) connections.erase(found);
            // Outbound nodes stay known, with the reason as their state text, so they can be
            // retried. Inbound nodes leave the table.
            if (c->outbound) {
                UpdateNode(c, [&](NodeTable::Node& n) {
                    n.status = kNodeKnown;
                    n.mode = kModeUnknown;
                    n.bytesInPerSecond = n.bytesOutPerSecond = 0;
                    n.stateText = reason;
                });
            } else if (Net().Nodes().Remove(c->nodeId)) {
                Net().Changed(c->nodeId);
            }
        }
    }

    // During a handshake there is no message stream, so the connection just closes. Otherwise a
    // Bye is queued and the socket closes after it is written.
    void SayBye(ConnectionPtr c, const std::string& reason) {
        if (c->handshaking) return Close(c, reason);
        Bye bye;
        bye.reason = reason;
        GnutellaMessage m;
        m.guid = GnutellaMessage::NewGuid();
        m.type = GnutellaMessage::kBye;
        m.ttl = 1;
        m.payload = bye.Encode();
        SendMessage(c, m);
        c->closeAfterWrite = true;
        Close(c, reason, false);
    }

    // ---- searches ----

    GnutellaMessage QueryMessage(const Query& query, const Guid16& guid) {
        GnutellaMessage m;
        m.guid = guid;
        m.type = GnutellaMessage::kQuery;
        // Our own queries start with kQueryTtl.
        m.ttl = kQueryTtl;
        m.payload = query.Encode();
        return m;
    }

    // A query text starting "urn:sha1:" in any case becomes a hash query with no text, provided
    // the rest normalizes to a SHA-1; otherwise it stays a text query.
    Query QueryFor(const SearchTable::Search& search) {
        Query query;
        query.text = search.query;
        // Our results take their metadata from the hits' XML.
        query.speedFlags |= Query::kWantsXml;
        query.xml = P().searches.QueryXml(search);
        if (P().prefs.Values().behindFirewall) query.speedFlags |= Query::kFirewalled;
        std::string trimmed(platform::TrimWhite(search.query));
        std::string_view text = trimmed;
        if (Lower(text.substr(0, 9)) == "urn:sha1:") {
            query.sha1 = NormalizeSha1Base32(text.substr(9));
            if (!query.sha1.empty()) query.text.clear();
        }
        return query;
    }

    void BroadcastOwn(const GnutellaMessage& m, const ConnectionPtr& only = nullptr) {
        // Route 0 marks the GUID as ours, so the query coming back to us is dropped as a
        // duplicate.
        routes[0][{m.guid, m.type}] = 0;
        for (auto& [id, c] : connections) {
            if (c->handshaking || (only && c != only)) continue;
            // Leaves query their ultrapeers only.
            if (!ActingUltrapeer() && !c->weAreLeaf) continue;
            SendMessage(c, m);
        }
    }

    // Each active search is broadcast once under a new GUID. Searches no longer active leave
    // ownSearches and searchesSent, so hits for them stop reaching the search table.
    void SendNewSearches() {
        std::vector<SearchTable::Search> active = P().searches.Active();
        std::set<int32_t> live;
        for (const SearchTable::Search& search : active) {
            live.insert(search.id);
            if (searchesSent.count(search.id)) continue;
            searchesSent.insert(search.id);
            Guid16 guid = GnutellaMessage::NewGuid();
            ownSearches[guid] = search.id;
            BroadcastOwn(QueryMessage(QueryFor(search), guid));
        }
        // Ended searches stop taking hits.
        for (auto it = ownSearches.begin(); it != ownSearches.end();)
            it = live.count(it->second) ? std::next(it) : ownSearches.erase(it);
        for (auto it = searchesSent.begin(); it != searchesSent.end();)
            it = live.count(*it) ? std::next(it) : searchesSent.erase(it);
    }

    // A connection that arrives after a search started still gets its query.
    void SendPendingSearches(const ConnectionPtr& c) {
        // Re-sends every running search to the new connection only, under the GUID it first went
        // out with.
        for (const auto& [guid, sid] : ownSearches)
            for (const SearchTable::Search& search : P().searches.Active())
                if (search.id == sid) BroadcastOwn(QueryMessage(QueryFor(search), guid), c);
    }

    // ---- upkeep ----

    void Tick() {
        // Runs on the strand every kTick. The connections are copied first because Close erases
        // from the map during the loop.
        if (stopped) return;
        auto now = Clock::now();
        // Rates use the real time elapsed: 3000 bytes over 1.25 s give 2400 bytes per second.
        bool newSecond = now - secondStarted >= std::chrono::seconds(1);
        double seconds = std::chrono::duration<double>(now - secondStarted).count();
        std::vector<ConnectionPtr> all;
        for (auto& [id, c] : connections) all.push_back(c);
        for (const ConnectionPtr& c : all) {
            if (c->closed) continue;
            if (c->handshaking && now - c->started > kHandshakeTimeout) {
                Close(c, "Handshake timed out");
                continue;
            }
            // Two minutes without input ends a finished link with a Bye.
            if (!c->handshaking && now - c->lastInput > kIdleTimeout) {
                SayBye(c, "Timed out");
                continue;
            }
            // Every 30 seconds a one-hop ping goes out, so a live peer's pongs keep lastInput
            // fresh.
            if (!c->handshaking && now - c->lastPing > kKeepAlive) {
                c->lastPing = now;
                GnutellaMessage ping;
                ping.guid = GnutellaMessage::NewGuid();
                ping.ttl = 1;
                SendMessage(c, ping);
            }
            if (newSecond) {
                auto in = static_cast<int32_t>(static_cast<double>(c->bytesIn) / seconds);
                auto out = static_cast<int32_t>(static_cast<double>(c->bytesOut) / seconds);
                c->bytesIn = c->bytesOut = 0;
                c->messagesThisSecond = 0;
                c->inflatedThisSecond = 0;
                // Rates are written only when they changed, so an idle link raises no event each
                // second.
                NodeTable::Node before{};
                if (auto node = Net().Nodes().Find(c->nodeId)) before = *node;
                if (before.bytesInPerSecond != in || before.bytesOutPerSecond != out)
                    UpdateNode(c, [&](NodeTable::Node& n) {
                        n.bytesInPerSecond = in;
                        n.bytesOutPerSecond = out;
                    });
            }
        }
        if (newSecond) secondStarted = now;
        // Generation 0 becomes 1 and the old generation 1 is discarded, after kRouteLife or when
        // either newer map grows past kRoutesPerGeneration.
        if (now - routesSwapped > kRouteLife || routes[0].size() > kRoutesPerGeneration ||
            pushRoutes[0].size() > kRoutesPerGeneration) {
            routes[1] = std::move(routes[0]);
            routes[0].clear();
            pushRoutes[1] = std::move(pushRoutes[0]);
            pushRoutes[0].clear();
            routesSwapped = now;
        }
        SendNewSearches();
        CheckRouteTable(now);
        if (Net().IsConnecting(Net::Gnutella)) ConnectMore();
        timer.expires_after(kTick);
        // The next tick is scheduled last; a cancelled timer (Stop) ends the chain.
        timer.async_wait(
            asio::bind_executor(strand, [self = shared_from_this()](const std::error_code& ec) {
                if (!ec) self->Tick();
            }));
    }

    void StartTicking() {
        if (ticking || stopped) return;
        ticking = true;
        Tick();
    }

    // Keeps the connection counts the preferences ask for, from the
    // permanent hosts first and then the host cache, newest first.
    void ConnectMore() {
        // An ultrapeer aims for its minimum link count (0 when negative), a leaf for
        // leafConnections with at least 1. Outbound connections, handshaking or not, and links to
        // ultrapeers count as already had.
        PreferenceValues v = P().prefs.Values();
        bool ultrapeer = ActingUltrapeer();
        int32_t want = ultrapeer ? (v.ultrapeerMinConnections < 0 ? 0 : v.ultrapeerMinConnections)
                                 : std::max(1, v.leafConnections);
        int32_t have = 0;
        for (auto& [id, c] : connections)
            if (c->outbound || c->peerUltrapeer) ++have;
        if (have >= want) return;
        std::vector<HostPort> candidates;
        for (const std::string& entry : P().prefs.GetList(Preferences::List::PermanentHosts))
            if (std::optional<HostPort> host = HostPort::Parse(entry)) candidates.push_back(*host);
        for (const HostCache::Host& host : P().cache.Hosts(Net::Gnutella))
            candidates.push_back(host.address);
        auto now = Clock::now();
        uint32_t self = OwnAddressLocked();
        uint16_t port = ListenPortLocked();
        int32_t started = 0;
        for (const HostPort& host : candidates) {
            // At most four new attempts per tick.
            if (have + started >= want || started >= 4) break;
            std::string key = host.ToString();
            // Each address is tried at most once per kRetryHost, whether or not the attempt
            // worked.
            if (auto last = tried.find(key); last != tried.end() && now - last->second < kRetryHost)
                continue;
            std::optional<uint32_t> address = ParseDottedIPv4(host.host);
            // Our own address, or loopback, at our listening port is skipped.
            if (address && ((*address == self && host.port == port) ||
                            (*address == htonl(INADDR_LOOPBACK) && host.port == port)))
                continue;  // ourselves
            tried[key] = now;
            std::optional<NodeTable::Node> known =
                Net().Nodes().Find(Net::Gnutella, host.host, host.port);
            // A node already linked is skipped, though it stays marked as tried.
            if (known && connections.count(known->id)) continue;
            ++started;
            // Through the network so that the node shows in the table.
            asio::post(io, [this, host, self = shared_from_this()] {
                Net().ConnectTo(host.host, host.port);
            });
        }
    }

    uint32_t OwnAddressLocked() {
        std::lock_guard lock(mutex);
        return ownAddress;
    }
};

// The hooks capture only a weak pointer to Impl, so a hook called after Impl is gone does nothing.
// The work on Impl state is posted to the strand.
Servent::Servent(asio::io_context& io, Parts parts)
    : parts_(std::move(parts)),
      serventId_(GnutellaMessage::NewGuid()),
      impl_(std::make_shared<Impl>(io, *this)) {
    Network::Hooks hooks;
    std::weak_ptr<Impl> weak = impl_;
    // Connecting to Gnutella opens the listener on the forced port (0 lets the system choose) if
    // none is open, and starts the tick loop; other networks are ignored.
    hooks.connect = [this, weak](Net net) {
        if (net != Net::Gnutella) return;
        if (ListenPort() == 0) Listen(static_cast<uint16_t>(parts_.prefs.Values().forcedPort));
        if (auto impl = weak.lock()) asio::post(impl->strand, [impl] { impl->StartTicking(); });
    };
    // Every connection, handshaking or not, gets a Bye or is closed. The map is copied first
    // because Close erases from it.
    hooks.disconnect = [weak](Net net) {
        if (net != Net::Gnutella) return;
        if (auto impl = weak.lock())
            asio::post(impl->strand, [impl] {
                std::vector<Impl::ConnectionPtr> all;
                for (auto& [id, c] : impl->connections) all.push_back(c);
                for (auto& c : all) impl->SayBye(c, "Disconnected");
            });
    };
    hooks.connectNode = [weak](int32_t id) {
        if (auto impl = weak.lock())
            asio::post(impl->strand, [impl, id] {
                if (!impl->stopped) impl->StartOutbound(id);
            });
    };
    hooks.dropNode = [weak](int32_t id) {
        if (auto impl = weak.lock())
            asio::post(impl->strand, [impl, id] {
                auto found = impl->connections.find(id);
                if (found == impl->connections.end()) return;
                Impl::ConnectionPtr c = found->second;  // Close takes it out of the map
                impl->SayBye(c, "Dropped");
            });
    };
    parts_.network.SetHooks(std::move(hooks));
}

Servent::~Servent() {
    // Hooks are cleared before stopping, so the network no longer calls into this servent.
    parts_.network.SetHooks({});
    Stop();
}

// Opens the acceptor once, under the mutex. A second call, or one after Stop, returns the port in
// use (0 if none). It binds to the forced IP if one is set, else to any address. On failure the
// acceptor is closed and 0 returned. Port 0 lets the system pick; the real port is read back from
// the bound endpoint.
uint16_t Servent::Listen(uint16_t port) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->listenPort || impl_->stopped) return impl_->listenPort;
    uint32_t forced = parts_.prefs.Values().forcedIp;
    asio::ip::address_v4 address =
        forced ? asio::ip::address_v4(ntohl(forced)) : asio::ip::address_v4::any();
    std::error_code ec;
    tcp::acceptor& acceptor = impl_->acceptor;
    acceptor.open(tcp::v4(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(tcp::endpoint(address, port), ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        std::error_code ignored;
        acceptor.close(ignored);
        return 0;
    }
    impl_->listenPort = acceptor.local_endpoint(ec).port();
    asio::post(impl_->strand, [impl = impl_] { impl->Accept(); });
    return impl_->listenPort;
}

uint16_t Servent::ListenPort() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->listenPort;
}

// Sets stopped once; later calls return at once. The posted close ends accepts, the timer chain
// and every connection, and handlers still queued then see stopped or closed and return.
void Servent::Stop() {
    std::shared_ptr<Impl> impl = impl_;
    {
        std::lock_guard lock(impl->mutex);
        if (impl->stopped) return;
        impl->stopped = true;
    }
    // The sockets close on the strand; if the threads are gone they close with the objects.
    asio::post(impl->strand, [impl] {
        std::error_code ignored;
        impl->acceptor.close(ignored);
        impl->timer.cancel();
        for (auto& [id, c] : impl->connections) {
            c->closed = true;
            c->socket.close(ignored);
        }
        impl->connections.clear();
    });
}

// The setters post to the strand, so a new value applies to work that runs after it there.
void Servent::SetHttpHandler(SocketHandler handler) {
    asio::post(impl_->strand, [impl = impl_, handler] { impl->httpHandler = handler; });
}

void Servent::SetGivHandler(SocketHandler handler) {
    asio::post(impl_->strand, [impl = impl_, handler] { impl->givHandler = handler; });
}

void Servent::SetPushHandler(std::function<void(const Push&)> handler) {
    asio::post(impl_->strand, [impl = impl_, handler] { impl->pushHandler = handler; });
}

void Servent::SetSlotCheck(std::function<bool()> slotFree) {
    asio::post(impl_->strand, [impl = impl_, slotFree] { impl->slotFree = slotFree; });
}

void Servent::SetCompression(bool on) {
    asio::post(impl_->strand, [impl = impl_, on] { impl->compression = on; });
}

uint64_t Servent::QueriesSeen() const {
    return impl_->queriesSeen.load();
}

// A forced IP wins. Otherwise this is the address first reported in a peer's Remote-IP, 0 until
// then.
uint32_t Servent::OwnAddress() const {
    if (uint32_t forced = parts_.prefs.Values().forcedIp) return forced;
    std::lock_guard lock(impl_->mutex);
    return impl_->ownAddress;
}

// Broadcasts a hash query under a new GUID, whose hits go to handler instead of a search. At most
// 256 handlers are kept; beyond that, the entry first in GUID order is erased.
void Servent::QuerySha1(const std::string& sha1, HitHandler handler) {
    asio::post(impl_->strand, [impl = impl_, sha1, handler] {
        Query query;
        query.sha1 = sha1;
        Guid16 guid = GnutellaMessage::NewGuid();
        impl->ownHashQueries[guid] = handler;
        if (impl->ownHashQueries.size() > 256)
            impl->ownHashQueries.erase(impl->ownHashQueries.begin());
        impl->BroadcastOwn(impl->QueryMessage(query, guid));
    });
}

// A push goes only along the route learned from a hit by that servent; with no route, or with that
// connection gone, nothing is sent. Our address and listening port tell the other side where to
// connect.
void Servent::SendPush(const Guid16& servent, uint32_t index) {
    asio::post(impl_->strand, [impl = impl_, servent, index] {
        int32_t* route = impl->PushRoute(servent);
        if (!route) return;
        auto found = impl->connections.find(*route);
        if (found == impl->connections.end()) return;
        Push push;
        push.servent = servent;
        push.index = index;
        push.address = impl->OurAddress(found->second);
        push.port = impl->ListenPortLocked();
        GnutellaMessage m;
        m.guid = GnutellaMessage::NewGuid();
        m.type = GnutellaMessage::kPush;
        m.ttl = kQueryTtl;
        m.payload = push.Encode();
        impl->SendMessage(found->second, m);
    });
}

}  // namespace engine
