/*
 * Maps network numbers and names to Net and back, and parses host text. HostPort::Parse splits at
 * the last colon, checks the port digits and the host characters, and lowercases the host.
 * ParseDottedIPv4 leaves IPv4 literals to inet_pton.
 */
#include "engine/net/HostPort.h"

#include <arpa/inet.h>

#include "platform/Format.h"

namespace engine {

std::optional<Net> NetFromNumber(int32_t number) {
    if (number == 1) return Net::Gnutella;
    if (number == 2) return Net::Gnutella2;
    return std::nullopt;
}

std::optional<Net> NetFromName(std::string_view name) {
    std::string lower = platform::ToLowerAscii(platform::TrimWhite(name));
    if (lower == "gnutella") return Net::Gnutella;
    if (lower == "gnutella2") return Net::Gnutella2;
    return std::nullopt;
}

const char* NetName(Net net) {
    return net == Net::Gnutella ? "gnutella" : "gnutella2";
}

std::optional<HostPort> HostPort::Parse(std::string_view text, uint16_t defaultPort) {
    text = platform::TrimWhite(text);
    HostPort out;
    out.port = defaultPort;
    // With no colon, substr(0, npos) takes the whole text and the port stays defaultPort.
    // "peer:80" gives host "peer" and port 80.
    size_t colon = text.rfind(':');
    std::string_view host = text.substr(0, colon);
    if (colon != std::string_view::npos) {
        std::string_view digits = platform::TrimWhite(text.substr(colon + 1));
        // Five digits at most, so the value fits in uint32_t before the range check: "99999"
        // reaches the check and is refused there.
        if (digits.empty() || digits.size() > 5) return std::nullopt;
        uint32_t port = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            port = port * 10 + static_cast<uint32_t>(c - '0');
        }
        if (port == 0 || port > 65535) return std::nullopt;
        out.port = static_cast<uint16_t>(port);
    }
    host = platform::TrimWhite(host);
    if (host.empty()) return std::nullopt;
    for (char c : host)
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '\\') return std::nullopt;
    // The host is lowercased, so hosts that differ only in case compare equal afterwards.
    out.host = platform::ToLowerAscii(host);
    return out;
}

std::optional<uint32_t> ParseDottedIPv4(std::string_view text) {
    std::string copy(platform::TrimWhite(text));
    in_addr address{};
    // inet_pton takes exactly four decimal parts, unlike inet_addr.
    if (inet_pton(AF_INET, copy.c_str(), &address) != 1) return std::nullopt;
    // s_addr is already in network byte order, which is the order the header promises.
    return address.s_addr;
}

}  // namespace engine
