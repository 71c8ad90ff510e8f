#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The two networks, numbered as the automation interface numbers them.
enum class Net : int32_t { Gnutella = 1, Gnutella2 = 2 };

inline constexpr uint16_t kDefaultPort = 6346;

// 1 / 2 → the network; anything else → nothing.
std::optional<Net> NetFromNumber(int32_t number);
// "gnutella" / "gnutella2" (any case) → the network.
std::optional<Net> NetFromName(std::string_view name);
const char* NetName(Net net);

// "host:port" or "host" (port defaultPort). The host is trimmed and must be
// non-empty without blanks or control characters; the port must be 1-65535.
struct HostPort {
    std::string host;
    uint16_t port = kDefaultPort;

    static std::optional<HostPort> Parse(std::string_view text,
                                         uint16_t defaultPort = kDefaultPort);
    std::string ToString() const { return host + ":" + std::to_string(port); }
};

// A dotted IPv4 literal (exactly four decimal parts) in network byte order.
std::optional<uint32_t> ParseDottedIPv4(std::string_view text);

}  // namespace engine
