/*
 * Keeps every started search with its results under one mutex and decides, for each incoming hit,
 * whether it is kept and which result it joins. Start registers a search and trims ended ones. The
 * networks then feed hits through AddHit, which reads any carried XML into metadata, filters the
 * hit with Accepts, and merges same-file hits into one Result whose id is its 1-based position.
 * FindResult and Progress read back by those ids. Events go out only after the lock is released.
 */
#include "engine/search/SearchTable.h"

#include <algorithm>

#include "engine/meta/MetaXml.h"
#include "platform/Format.h"

namespace engine {

namespace {

bool SameHost(const SearchTable::Host& a, const SearchTable::Host& b) {
    return a.address == b.address && a.port == b.port;
}

}  // namespace

// Integer mean of the hosts' speeds, summed in 64 bits and capped at INT32_MAX: speeds 10 and 25
// give 35 / 2 = 17, and no hosts gives 0.
int32_t SearchTable::Result::AverageSpeed() const {
    if (hosts.empty()) return 0;
    uint64_t sum = 0;
    for (const Host& host : hosts) sum += host.speedKBs;
    return static_cast<int32_t>(std::min<uint64_t>(sum / hosts.size(), INT32_MAX));
}

SearchTable::SearchTable(Preferences& prefs, SchemaSet& schemas, EventChannel& events)
    : prefs_(prefs), schemas_(schemas), events_(events) {}

int32_t SearchTable::Start(std::string query, int32_t type, std::vector<std::string> filters) {
    int32_t id;
    {
        std::lock_guard lock(mutex_);
        Search search;
        search.id = id = nextId_++;
        search.query = std::move(query);
        search.type = type;
        // A filter is kept only with a non-empty attribute before the first colon and something
        // after it, and is stored lower-cased so Accepts compares case-insensitively; "artist:"
        // and ":x" are dropped.
        for (std::string& filter : filters) {
            size_t colon = filter.find(':');
            if (colon != std::string::npos && colon > 0 && colon + 1 < filter.size())
                search.filters.push_back(platform::ToLowerAscii(filter));
        }
        searches_.push_back(std::move(search));
        // Ended searches beyond kEndedKept are erased oldest first, since the deque holds searches
        // in start order, and active ones are never removed here; later FindResult and Progress
        // calls on an erased id find nothing.
        size_t ended = static_cast<size_t>(std::count_if(
            searches_.begin(), searches_.end(), [](const Search& s) { return !s.active; }));
        for (auto it = searches_.begin(); ended > kEndedKept && it != searches_.end();) {
            if (!it->active) {
                it = searches_.erase(it);
                --ended;
            } else {
                ++it;
            }
        }
    }
    events_.Post(kOnProgress, {id});
    return id;
}

void SearchTable::End(int32_t id) {
    std::lock_guard lock(mutex_);
    // An unknown id is ignored; an ended search stays stored, so its results remain reachable
    // until a later Start trims it.
    if (Search* search = FindLocked(id)) search->active = false;
}

std::vector<SearchTable::Search> SearchTable::Active() const {
    std::lock_guard lock(mutex_);
    std::vector<Search> active;
    for (const Search& search : searches_)
        if (search.active) active.push_back(search);
    return active;
}

// The caller must hold mutex_, and the pointer is valid only until searches_ next changes.
SearchTable::Search* SearchTable::FindLocked(int32_t id) {
    for (Search& search : searches_)
        if (search.id == id) return &search;
    return nullptr;
}

bool SearchTable::Accepts(const Search& search, const Hit& hit) const {
    std::string name = platform::ToLowerAscii(hit.name);
    PreferenceValues prefs = prefs_.Values();
    // A query beginning with "urn:sha1:" in any case is a hash search whose hits need not contain
    // its words, so the double-check is skipped for it.
    bool byHash = platform::ToLowerAscii(search.query).rfind("urn:sha1:", 0) == 0;
    if (prefs.doubleCheck && !byHash)
        for (const std::string& word : MetaXml::Words(search.query))
            if (name.find(word) == std::string::npos) return false;
    if (prefs.hideFiltered)
        for (const std::string& word : prefs_.GetList(Preferences::List::SearchFilters))
            if (name.find(word) != std::string::npos) return false;
    // The type test applies only to a non-zero type the schemas know; a hit passes when either its
    // metadata type or its file name's type matches.
    if (search.type != 0 && schemas_.Find(search.type) && hit.metaType != search.type &&
        schemas_.TypeOfFile(hit.name) != search.type)
        return false;
    // Each filter rejects a hit only when the hit carries that attribute (compared
    // case-insensitively) and its value lacks the wanted text; a hit without the attribute passes.
    // Example: "artist:beat" rejects artist "Queen" but keeps "The Beatles".
    for (const std::string& filter : search.filters) {
        size_t colon = filter.find(':');
        std::string attribute = filter.substr(0, colon), wanted = filter.substr(colon + 1);
        for (const auto& [key, value] : hit.metadata)
            if (platform::ToLowerAscii(key) == attribute &&
                platform::ToLowerAscii(value).find(wanted) == std::string::npos)
                return false;
    }
    return true;
}

std::optional<int32_t> SearchTable::AddHit(int32_t searchId, const Hit& given) {
    Hit hit = given;
    // The XML is read only when the hit came without parsed metadata; it then also supplies the
    // type that Accepts tests.
    if (hit.metadata.empty() && !hit.xml.empty())
        if (std::optional<MetaXml::Described> described = MetaXml::Describe(schemas_, hit.xml)) {
            hit.metaType = described->type;
            hit.metadata = std::move(described->attributes);
        }
    int32_t resultId = 0;
    bool added = false, updated = false;
    {
        std::lock_guard lock(mutex_);
        Search* search = FindLocked(searchId);
        if (!search || !search->active || hit.name.empty() || !Accepts(*search, hit))
            return std::nullopt;
        // Counted before merging, so Progress counts every accepted hit, duplicates included.
        ++search->hits;
        // Hashed hits match a result by exact SHA-1 text; hashless ones match only hashless
        // results of equal size and case-insensitively equal name, so a hashed and an unhashed
        // copy of one file stay separate results.
        auto same = [&](const Result& r) {
            return hit.sha1.empty()
                       ? r.sha1.empty() && r.size == hit.size &&
                             platform::ToLowerAscii(r.name) == platform::ToLowerAscii(hit.name)
                       : r.sha1 == hit.sha1;
        };
        auto found = std::find_if(search->results.begin(), search->results.end(), same);
        if (found == search->results.end()) {
            Result result;
            // Ids are 1-based positions in results, which only grow, so FindResult can index by id
            // - 1.
            result.id = resultId = static_cast<int32_t>(search->results.size()) + 1;
            result.name = hit.name;
            result.size = hit.size;
            result.sha1 = hit.sha1;
            result.hosts.push_back(hit.host);
            result.metaType = hit.metaType;
            result.metadata = hit.metadata;
            search->results.push_back(std::move(result));
            added = true;
        } else {
            resultId = found->id;
            // A host already listed with the same address and port adds nothing and fires no
            // update.
            if (std::none_of(found->hosts.begin(), found->hosts.end(),
                             [&](const Host& h) { return SameHost(h, hit.host); })) {
                found->hosts.push_back(hit.host);
                updated = true;
            }
            // Metadata from a later hit fills a result that had none; existing metadata is never
            // replaced.
            if (found->metadata.empty() && !hit.metadata.empty()) {
                found->metaType = hit.metaType;
                found->metadata = hit.metadata;
            }
        }
    }
    // A new result is fired at once, while updates and progress are posted.
    if (added) events_.FireNow(kOnResult, {searchId, resultId});
    if (updated) events_.Post(kOnUpdate, {searchId, resultId});
    events_.Post(kOnProgress, {searchId});
    return resultId;
}

std::optional<SearchTable::Result> SearchTable::FindResult(int32_t searchId,
                                                           int32_t resultId) const {
    std::lock_guard lock(mutex_);
    for (const Search& search : searches_)
        if (search.id == searchId) {
            // An id outside 1..results.size() yields nothing instead of indexing past the vector.
            if (resultId < 1 || static_cast<size_t>(resultId) > search.results.size()) break;
            return search.results[static_cast<size_t>(resultId) - 1];
        }
    return std::nullopt;
}

int32_t SearchTable::Progress(int32_t searchId) const {
    std::lock_guard lock(mutex_);
    for (const Search& search : searches_)
        if (search.id == searchId) return search.hits;
    return 0;
}

std::string SearchTable::QueryXml(const Search& search) const {
    return MetaXml::ForQuery(schemas_, search.type, search.filters);
}

bool SearchTable::FileMatchesXml(std::string_view queryXml, std::string_view fileName) const {
    return MetaXml::FileMatches(schemas_, queryXml, fileName);
}

std::string SearchTable::FileXml(std::string_view fileName) const {
    return MetaXml::ForFile(schemas_, fileName);
}

}  // namespace engine
