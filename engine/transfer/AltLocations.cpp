/*
 * Collects, filters and hands out the download mesh, which lists other hosts that have a file
 * keyed by its Base32 SHA-1. FromHeaders parses the X-Alt and X-Gnutella-Alternate-Location
 * headers of a reply or request into locations and keeps only those Acceptable passes. Add stores
 * them per file under the mutex, and For reads them back newest first. XAlt formats a list back
 * into header text. A file's list holds at most kPerFile entries, and at most kFiles files are
 * kept, evicted in the order they were first seen.
 */
#include "engine/transfer/AltLocations.h"

#include <algorithm>

#include "engine/net/HostPort.h"
#include "engine/share/HashText.h"
#include "platform/Format.h"

namespace engine {

namespace {

// Calls each(item) for every comma-separated item of the text, trimmed.
template <typename Each>
void ForEachItem(std::string_view text, Each each) {
    // Empty items are skipped, so "a, ,b" calls each twice, for "a" and "b".
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view item = platform::TrimWhite(text.substr(0, comma));
        if (!item.empty()) each(item);
        // The last item has no comma after it; without this break, remove_prefix(npos + 1) would
        // be called.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
}

// Accepts only a dotted IPv4 address with a port, so any item that names a host by name yields
// nothing.
std::optional<AltLocations::Location> ParseHost(std::string_view text) {
    std::optional<HostPort> host = HostPort::Parse(text);
    if (!host) return std::nullopt;
    std::optional<uint32_t> address = ParseDottedIPv4(host->host);
    if (!address) return std::nullopt;
    return AltLocations::Location{*address, host->port};
}

// "http://a.b.c.d:p/uri-res/N2R?urn:sha1:X 2002-04-30T08:30Z" → the host,
// when the URL names no other file.
std::optional<AltLocations::Location> ParseUrl(std::string_view text, const std::string& sha1) {
    // Cuts off the timestamp that may follow the URL after a space.
    text = text.substr(0, text.find(' '));
    constexpr std::string_view kScheme = "http://";
    if (platform::ToLowerAscii(text.substr(0, kScheme.size())) != kScheme) return std::nullopt;
    text.remove_prefix(kScheme.size());
    size_t slash = text.find('/');
    std::string_view path = slash == std::string_view::npos ? "" : text.substr(slash);
    std::string lower = platform::ToLowerAscii(path);
    constexpr std::string_view kUrn = "urn:sha1:";
    // The "urn:sha1:" marker is matched case-insensitively, but the 32 hash characters are taken
    // from the path as it was. A URL with no URN is kept.
    if (size_t urn = lower.find(kUrn); urn != std::string::npos)
        if (NormalizeSha1Base32(path.substr(urn + kUrn.size(), 32)) != sha1) return std::nullopt;
    return ParseHost(text.substr(0, slash));
}

}  // namespace

AltLocations::AltLocations(Preferences& prefs, SelfCheck isSelf)
    : prefs_(prefs), isSelf_(std::move(isSelf)) {}

bool AltLocations::HostAllowed(const Preferences& prefs, uint32_t address) {
    return prefs.AllowsHost(address);
}

bool AltLocations::Acceptable(const Location& location) const {
    // Nobody listens on 0.x.x.x, broadcast or multicast addresses.
    auto first = static_cast<uint8_t>(location.address & 0xFF);
    // The low byte of the network-order address is taken as its first octet. Port 0, first octet 0
    // and first octets 224 to 255 are refused. The self check and the preference filters follow.
    if (location.port == 0 || first == 0 || first >= 224) return false;
    if (isSelf_ && isSelf_(location)) return false;
    return HostAllowed(prefs_, location.address);
}

std::vector<AltLocations::Location> AltLocations::FromHeaders(const HeaderBlock& head,
                                                              const std::string& sha1) const {
    std::vector<Location> found;
    auto keep = [&](std::optional<Location> location) {
        // The kPerHeader cap counts over the whole header block, so both header kinds together
        // yield at most 64 locations. Duplicates are dropped.
        if (location && found.size() < kPerHeader && Acceptable(*location) &&
            std::find(found.begin(), found.end(), *location) == found.end())
            found.push_back(*location);
    };
    for (const auto& [name, value] : head.headers) {
        // Header names are compared in lower case, so "X-ALT" and "x-alt" both count.
        std::string lower = platform::ToLowerAscii(name);
        if (lower == "x-alt")
            ForEachItem(value, [&](std::string_view item) { keep(ParseHost(item)); });
        else if (lower == "x-gnutella-alternate-location")
            ForEachItem(value, [&](std::string_view item) { keep(ParseUrl(item, sha1)); });
    }
    return found;
}

void AltLocations::Add(const std::string& sha1, const std::vector<Location>& locations) {
    // Locations with no file hash are not stored.
    if (sha1.empty()) return;
    std::lock_guard lock(mutex_);
    auto [file, fresh] = files_.try_emplace(sha1);
    // Only a newly seen file joins order_. A full table then evicts the file seen first, even if
    // it was updated recently; the 2049th file drops the first.
    if (fresh) {
        order_.push_back(sha1);
        if (order_.size() > kFiles) {
            files_.erase(order_.front());
            order_.pop_front();
        }
    }
    for (const Location& location : locations) {
        if (!Acceptable(location)) continue;
        // Re-adding a known location moves it to the front. Once past 32 entries, the oldest falls
        // off the back.
        std::erase(file->second, location);
        file->second.push_front(location);
        if (file->second.size() > kPerFile) file->second.pop_back();
    }
}

std::vector<AltLocations::Location> AltLocations::For(const std::string& sha1, size_t most,
                                                      const std::vector<Location>& except) const {
    std::vector<Location> out;
    std::lock_guard lock(mutex_);
    auto file = files_.find(sha1);
    if (file == files_.end()) return out;
    // The deque is newest-first, so out holds the newest `most` locations not in except. A `most`
    // of 0 gives an empty list.
    for (const Location& location : file->second) {
        if (out.size() >= most) break;
        if (std::find(except.begin(), except.end(), location) == except.end())
            out.push_back(location);
    }
    return out;
}

std::string AltLocations::XAlt(const std::vector<Location>& locations) {
    std::string text;
    for (const Location& location : locations) {
        if (!text.empty()) text += ", ";
        text += platform::FormatIPv4(location.address) + ":" + std::to_string(location.port);
    }
    return text;
}

}  // namespace engine
