#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/net/HostCache.h"
#include "engine/net/HostPort.h"

namespace asio {
class io_context;
}

namespace engine {

// Host discovery through the web caches of the web-cache list: a plain
// HTTP/1.1 GET to a cache script returns hosts of a network and addresses of
// more caches.
//
// A round (Discover) runs when the host cache holds fewer than kFewHosts
// hosts of the network: it asks one cache with "get=1" (the newer form,
// "h|ip:port|age" and "u|url|age" lines) and, for Gnutella when the answer
// has none of those lines, with "hostfile=1" and "urlfile=1" (the older
// form, one host or one address per line). A cache that fails (no
// connection, timeout, an error status, a body over kMaxResponse or one
// with nothing usable) is left alone for a back-off that doubles with each
// failure, and the round tries the next one; a cache that answered is not
// asked again for that network this session. Only http:// addresses are
// asked. Hosts go into the host cache, new cache addresses into its list.
//
// Everything runs on a strand of the engine's threads; Discover and Stop may
// be called from any thread.
class WebCache {
  public:
    struct Settings {
        std::chrono::milliseconds timeout{15000};  // a whole request, connect to last byte
        std::chrono::seconds firstBackOff{300};
        std::chrono::seconds longestBackOff{4 * 3600};
        std::string client = "KORV";  // vendor code sent as client=
    };
    enum class Outcome {
        Enough,   // the host cache already held enough hosts: nothing asked
        NoCache,  // no cache could be asked (none listed, all asked or backing off)
        Found,    // a cache answered with hosts or cache addresses
        Failed,   // the caches asked failed or had nothing
    };

    static constexpr size_t kFewHosts = 20;
    static constexpr size_t kCachesPerRound = 3;
    // Status line, headers and body together.
    static constexpr size_t kMaxResponse = 64 * 1024;
    static constexpr size_t kMaxHostsPerReply = 100;
    static constexpr size_t kMaxUrlsPerReply = 20;

    struct Url {
        std::string host;
        uint16_t port = 80;
        std::string target;  // path and query, at least "/"
        std::string HostHeader() const;
    };
    // "http://host[:port][/path][?query]"; nothing for any other scheme or a
    // malformed address.
    static std::optional<Url> ParseUrl(std::string_view url);

    struct Reply {
        struct Host {
            HostPort address;  // a public dotted IPv4 address and its port
            int64_t age = 0;   // seconds since the cache last saw it
        };
        std::vector<Host> hosts;
        std::vector<std::string> urls;
        bool newer = false;     // held "h|", "u|" or "i|" lines
        bool error = false;     // held an "ERROR" line
        size_t unreadable = 0;  // lines of neither form
    };
    // Reads a cache's answer of either form (line types in any case, blank
    // and unknown lines skipped, at most the limits above kept).
    static Reply ParseBody(std::string_view body);

    // agent gives "Name/version" for User-Agent (its version also goes out as version=).
    WebCache(asio::io_context& io, HostCache& cache, std::function<std::string()> agent);
    WebCache(asio::io_context& io, HostCache& cache, std::function<std::string()> agent,
             Settings settings);
    ~WebCache();
    WebCache(const WebCache&) = delete;
    WebCache& operator=(const WebCache&) = delete;

    // Starts a round for the network unless one is running.
    void Discover(Net net);
    // Ends running requests; nothing runs afterwards.
    void Stop();
    // Told on the engine's threads how each round ended (also when it
    // asked nothing).
    void SetRoundListener(std::function<void(Net, Outcome)> listener);

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace engine
