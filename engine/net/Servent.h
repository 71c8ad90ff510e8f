#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Preferences.h"
#include "engine/net/GnutellaMessage.h"
#include "engine/net/HostCache.h"
#include "engine/net/Network.h"
#include "engine/search/SearchTable.h"
#include "engine/share/Library.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace engine {

// The Gnutella 0.6 servent: the listening port, the connections to other
// servents (three-block handshake, ultrapeer and leaf roles, keep-alive,
// Bye, timeouts, deflate compression), routing of pings, pongs, queries,
// hits and pushes by GUID with expiring routes, query routing tables (sent
// by leaves, used by ultrapeers to pick the leaves a query goes to), answers
// to queries from the shared files and the client's searches sent out and
// their hits gathered.
//
// All of its state lives on one strand of the engine's threads; the public
// calls may come from any thread. HTTP requests and push replies (GIV)
// reaching the port are handed over whole to the transfers.
class Servent {
  public:
    struct Parts {
        Preferences& prefs;
        HostCache& cache;
        Network& network;
        Library& library;
        SearchTable& searches;
        // "Name/version" for User-Agent and Server headers.
        std::function<std::string()> agent;
    };
    // A socket the listener took, with the bytes it already read from it.
    struct Accepted {
        explicit Accepted(asio::ip::tcp::socket s) : socket(std::move(s)) {}
        asio::ip::tcp::socket socket;
        std::string bytes;
        uint32_t address = 0;  // the peer's, network byte order
    };
    using SocketHandler = std::function<void(std::shared_ptr<Accepted>)>;
    // Hits for a query the transfers sent (by SHA-1, to find sources).
    using HitHandler = std::function<void(const QueryHit&)>;

    static constexpr size_t kMaxHandshake = 16 * 1024;
    static constexpr uint8_t kQueryTtl = 3;

    Servent(asio::io_context& io, Parts parts);
    ~Servent();
    Servent(const Servent&) = delete;
    Servent& operator=(const Servent&) = delete;

    // Opens the listening port (0 = any free one) on the forced address or
    // every address; returns the port, 0 when it cannot be opened. Opening
    // again while listening keeps the open port.
    uint16_t Listen(uint16_t port);
    uint16_t ListenPort() const;
    // Closes every connection and the port; nothing runs afterwards.
    void Stop();

    void SetHttpHandler(SocketHandler handler);
    void SetGivHandler(SocketHandler handler);
    // Whether an upload slot is free (hits say busy otherwise).
    // Pushes addressed to us: the transfers connect back and send GIV.
    void SetPushHandler(std::function<void(const Push&)> handler);
    void SetSlotCheck(std::function<bool()> slotFree);

    // Whether connections offer and accept deflate compression (on by default).
    void SetCompression(bool on);
    // Queries that reached us from peers (each GUID once).
    uint64_t QueriesSeen() const;

    // Our address and port as peers should see them.
    uint32_t OwnAddress() const;
    const Guid16& ServentId() const { return serventId_; }

    // Sends a query for the SHA-1 to every connection; hits go to handler.
    void QuerySha1(const std::string& sha1, HitHandler handler);
    // Routes a push request towards the servent; false when no route is known.
    void SendPush(const Guid16& servent, uint32_t index);

  private:
    struct Impl;
    Parts parts_;
    Guid16 serventId_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace engine
