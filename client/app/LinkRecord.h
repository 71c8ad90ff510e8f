#pragma once

#include <array>
#include <cstdint>
#include <string>

// One magnet, gnutella, gnet or web link taken apart. Submitting a link
// creates the record and, when the link is recognised, hands it to the main
// window with the link message; from then on the main window owns it and
// frees it once it has acted on it.
struct LinkRecord {
    enum Kind : int32_t {
        kNothing = 0,     // nothing recognised
        kWebLink = 1,     // plain http:// or ftp:// link
        kContent = 2,     // content link with a hash or sources
        kNameOnly = 3,    // content link with a name only
        kHost = 4,        // host link
        kBrowseHost = 5,  // browse-host link
    };
    static constexpr int32_t kDefaultPort = 6346;

    uint32_t hasSha1 = 0;
    std::array<uint8_t, 20> sha1{};
    uint32_t hasMd5 = 0;
    std::array<uint8_t, 16> md5{};
    int32_t kind = kNothing;
    // The content's display name; the host name or address for host links.
    std::string name;
    int32_t port = kDefaultPort;
    // The web link of kind 1, or the source addresses of a content link.
    std::string sources;
};

// WM_USER + 105: posted (never sent) to the main window with the record as
// its first parameter and 0 as its second.
inline constexpr uint32_t kLinkMessage = 0x0400 + 105;
