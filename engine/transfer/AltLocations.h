#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Preferences.h"
#include "engine/net/HeaderBlock.h"

namespace engine {

// Other hosts known to have a file (by SHA-1): the download mesh. Uploads
// tell downloaders about them (X-Alt) and learn them from the requests;
// downloads take them as new sources from the replies.
//
// Never holds our own address, a blocked one or one the host filters deny.
class AltLocations {
  public:
    struct Location {
        uint32_t address = 0;  // IPv4, network byte order
        uint16_t port = 0;
        bool operator==(const Location&) const = default;
    };
    using SelfCheck = std::function<bool(const Location&)>;

    static constexpr size_t kPerFile = 32;
    static constexpr size_t kFiles = 2048;
    // Locations named in one header, at most.
    static constexpr size_t kPerHeader = 64;

    AltLocations(Preferences& prefs, SelfCheck isSelf);

    // Every location the headers name for that file: X-Alt ("ip:port, ...")
    // and X-Gnutella-Alternate-Location (URLs, each maybe followed by a
    // time; URLs naming another SHA-1 are skipped). Only the acceptable ones.
    std::vector<Location> FromHeaders(const HeaderBlock& head, const std::string& sha1) const;
    bool Acceptable(const Location& location) const;

    void Add(const std::string& sha1, const std::vector<Location>& locations);
    // The newest locations of the file, without `except`.
    std::vector<Location> For(const std::string& sha1, size_t most,
                              const std::vector<Location>& except = {}) const;

    // "a.b.c.d:p, ..." for an X-Alt header.
    static std::string XAlt(const std::vector<Location>& locations);
    // Whether peers may be sent to or taken from the address at all.
    static bool HostAllowed(const Preferences& prefs, uint32_t address);

  private:
    Preferences& prefs_;
    SelfCheck isSelf_;
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Location>> files_;
    std::deque<std::string> order_;  // files in the order they were first seen
};

}  // namespace engine
