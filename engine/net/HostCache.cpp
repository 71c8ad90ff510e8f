/*
 * Keeps the host list and the web cache list behind one mutex. Load and LoadWebCaches parse the
 * whole file into a local vector before they lock, then replace the list, which ends up empty
 * unless the file read as Loaded. Every added host goes through AddLocked, which merges
 * duplicates, caps the list at kCapacity and keeps it sorted newest first. Discovery requests are
 * only counted, one counter per network.
 */
#include "engine/net/HostCache.h"

#include <algorithm>

#include "platform/Format.h"

namespace engine {

namespace {

// Splits at blanks.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// At most 18 digits, so the value stays below the int64_t limit. A sign or any other non-digit
// fails, and out may hold a partial value when it does.
bool ParseSeconds(std::string_view text, int64_t& out) {
    if (text.empty() || text.size() > 18) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

bool IsWebCacheAddress(std::string_view url) {
    std::string lower = platform::ToLowerAscii(url);
    bool web = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
    return web && url.find_first_of(" \t") == std::string_view::npos &&
           std::none_of(url.begin(), url.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

EngineFile::Status HostCache::Load(const std::filesystem::path& path) {
    std::vector<Host> loaded;
    // A line is used only with exactly three words, a known network name, a parsable host:port and
    // an all-digit time, for example "gnutella somehost:6346 500".
    EngineFile::Status status = EngineFile::ReadLines(path, [&](std::string_view line) {
        std::vector<std::string_view> words = Words(line);
        Host host;
        // words[1] and words[2] are read only when there are three words, because net, and then
        // address, stay empty otherwise.
        std::optional<Net> net = words.size() == 3 ? NetFromName(words[0]) : std::nullopt;
        std::optional<HostPort> address = net ? HostPort::Parse(words[1]) : std::nullopt;
        if (!address || !ParseSeconds(words[2], host.lastSeen)) return false;
        host.net = *net;
        host.address = *address;
        loaded.push_back(host);
        return true;
    });
    // The loaded hosts go through AddLocked, so duplicate lines merge and the file's order does
    // not matter.
    std::lock_guard lock(mutex_);
    hosts_.clear();
    if (status == EngineFile::Status::Loaded)
        for (Host& host : loaded) AddLocked(std::move(host));
    return status;
}

bool HostCache::Save(const std::filesystem::path& path) const {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mutex_);
        // Lines are written newest first, in the three-word form that Load reads back.
        for (const Host& host : hosts_)
            lines.push_back(std::string(NetName(host.net)) + " " + host.address.ToString() + " " +
                            std::to_string(host.lastSeen));
    }
    return EngineFile::WriteLines(
        path, "#", {"Korvana host cache: <network> <host>:<port> <last seen, seconds since 1970>"},
        lines);
}

EngineFile::Status HostCache::LoadWebCaches(const std::filesystem::path& path) {
    std::vector<std::string> loaded;
    EngineFile::Status status = EngineFile::ReadLines(path, [&](std::string_view line) {
        std::string_view url = platform::TrimWhite(line);
        if (!IsWebCacheAddress(url)) return false;
        // Repeated addresses are dropped by exact text. kMaxWebCaches is not applied when loading.
        if (std::find(loaded.begin(), loaded.end(), url) == loaded.end()) loaded.emplace_back(url);
        return true;
    });
    std::lock_guard lock(mutex_);
    webCaches_ =
        status == EngineFile::Status::Loaded ? std::move(loaded) : std::vector<std::string>();
    return status;
}

std::vector<std::string> HostCache::WebCaches() const {
    std::lock_guard lock(mutex_);
    return webCaches_;
}

bool HostCache::AddWebCache(std::string_view url) {
    url = platform::TrimWhite(url);
    // The length is checked before the lock is taken.
    if (!IsWebCacheAddress(url) || url.size() > 1024) return false;
    std::lock_guard lock(mutex_);
    if (webCaches_.size() >= kMaxWebCaches ||
        std::find(webCaches_.begin(), webCaches_.end(), url) != webCaches_.end())
        return false;
    webCaches_.emplace_back(url);
    return true;
}

int32_t HostCache::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(hosts_.size());
}

bool HostCache::Add(Net net, std::string_view hostPort, int64_t lastSeen) {
    std::optional<HostPort> address = HostPort::Parse(hostPort);
    if (!address) return false;
    Add(net, *address, lastSeen);
    return true;
}

void HostCache::Add(Net net, const HostPort& address, int64_t lastSeen) {
    std::lock_guard lock(mutex_);
    AddLocked({net, address, lastSeen});
}

void HostCache::AddLocked(Host host) {
    auto same = [&](const Host& h) {
        return h.net == host.net && h.address.host == host.address.host &&
               h.address.port == host.address.port;
    };
    auto found = std::find_if(hosts_.begin(), hosts_.end(), same);
    if (found != hosts_.end()) {
        // A refresh never moves lastSeen backwards: the merged entry keeps the later of the two
        // times.
        host.lastSeen = std::max(host.lastSeen, found->lastSeen);
        hosts_.erase(found);
    }
    // When the list is full, a host older than every cached one is dropped. Otherwise the oldest
    // entry goes. With the oldest at 100, a new host at 50 is dropped, and one at 100 replaces it.
    if (static_cast<int32_t>(hosts_.size()) >= kCapacity) {
        auto oldest =
            std::min_element(hosts_.begin(), hosts_.end(),
                             [](const Host& a, const Host& b) { return a.lastSeen < b.lastSeen; });
        if (oldest->lastSeen > host.lastSeen) return;
        hosts_.erase(oldest);
    }
    // The new host is inserted before the first entry that is not newer than it, so the list stays
    // in descending order and the new host comes first among equal times.
    auto position = std::find_if(hosts_.begin(), hosts_.end(),
                                 [&](const Host& h) { return h.lastSeen <= host.lastSeen; });
    hosts_.insert(position, std::move(host));
}

std::vector<HostCache::Host> HostCache::Hosts(Net net) const {
    std::lock_guard lock(mutex_);
    std::vector<Host> out;
    for (const Host& host : hosts_)
        if (host.net == net) out.push_back(host);
    return out;
}

void HostCache::RequestDiscovery(Net net) {
    std::lock_guard lock(mutex_);
    // Net numbers 1 and 2 map to slots 0 and 1.
    ++discoveryRequests_[static_cast<int>(net) - 1];
}

uint32_t HostCache::DiscoveryRequests(Net net) const {
    std::lock_guard lock(mutex_);
    return discoveryRequests_[static_cast<int>(net) - 1];
}

}  // namespace engine
