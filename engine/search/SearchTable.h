#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/EventChannel.h"
#include "engine/core/Preferences.h"
#include "engine/meta/SchemaSet.h"

namespace engine {

// The searches the client started and the results the networks send back.
// Hits for the same file (same SHA-1, or same name and size when a hit has
// no hash) are gathered into one result with all the hosts that have it.
//
// A hit is dropped when its search has ended, when double-checking is on
// and its name lacks a query word, when its name holds a search-word filter
// and filtered results are hidden, when the search asks for a file type the
// name's extension does not belong to, or when its metadata contradicts an
// "attribute:value" filter of the search. A hit's metadata comes from the
// XML it carried for the file; its type then also counts for the type test.
//
// Events on the search interface: OnResult (2, sid, rid) at once for every
// new result; OnUpdate (1, sid, rid) when a result gains a host, and
// OnProgress (5, sid) as hits arrive, coalesced.
class SearchTable {
  public:
    struct Host {
        uint32_t address = 0;  // IPv4, network byte order
        uint16_t port = 0;
        uint32_t speedKBs = 0;
        bool firewalled = false;
        std::array<uint8_t, 16> servent{};  // the responder's servent id, for pushes
        uint32_t index = 0;                 // its file index, for /get/ and pushes
    };
    struct Hit {
        std::string name;
        uint64_t size = 0;
        std::string sha1;  // Base32 or empty
        Host host;
        int32_t metaType = 0;  // schema type of the metadata, 0 = none
        std::vector<std::pair<std::string, std::string>> metadata;  // attribute name, value
        // The metadata XML the hit carried for the file; read into metaType
        // and metadata by AddHit when those are empty.
        std::string xml;
    };
    struct Result {
        int32_t id = 0;
        std::string name;
        uint64_t size = 0;
        std::string sha1;
        std::vector<Host> hosts;
        int32_t metaType = 0;
        std::vector<std::pair<std::string, std::string>> metadata;

        int32_t AverageSpeed() const;
    };
    struct Search {
        int32_t id = 0;
        std::string query;
        int32_t type = 0;                  // schema type id, 0 = any
        std::vector<std::string> filters;  // "attribute:value"
        bool active = true;
        int32_t hits = 0;
        std::vector<Result> results;
    };

    static constexpr platform::DispId kOnUpdate = 1;
    static constexpr platform::DispId kOnResult = 2;
    static constexpr platform::DispId kOnProgress = 5;
    // Ended searches kept for late questions about their results.
    static constexpr size_t kEndedKept = 32;

    SearchTable(Preferences& prefs, SchemaSet& schemas, EventChannel& events);

    int32_t Start(std::string query, int32_t type, std::vector<std::string> filters);
    void End(int32_t id);
    // Searches the networks should be running.
    std::vector<Search> Active() const;

    // The result id the hit went to, or nothing when it was dropped.
    std::optional<int32_t> AddHit(int32_t searchId, const Hit& given);

    std::optional<Result> FindResult(int32_t searchId, int32_t resultId) const;

    // Metadata on the wire, in the terms of the loaded schemas (see MetaXml).
    // The XML the search's queries carry: its file type and filters; "" when
    // it names no known type.
    std::string QueryXml(const Search& search) const;
    // Whether a shared file answers a query carrying the XML ("" matches).
    bool FileMatchesXml(std::string_view queryXml, std::string_view fileName) const;
    // The XML a hit carries for a shared file; "" when there is none.
    std::string FileXml(std::string_view fileName) const;
    // Hits received so far (0 for an unknown search).
    int32_t Progress(int32_t searchId) const;

  private:
    bool Accepts(const Search& search, const Hit& hit) const;
    Search* FindLocked(int32_t id);

    Preferences& prefs_;
    SchemaSet& schemas_;
    EventChannel& events_;
    mutable std::mutex mutex_;
    std::deque<Search> searches_;
    int32_t nextId_ = 1;
};

}  // namespace engine
