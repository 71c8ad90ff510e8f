/*
 * Exposes searches through automation: starting and ending searches, reading a result's fields by
 * search id and result id, turning a result into a download, and progress. Sinks attach to the
 * engine's search event channel.
 */
#include "engine/automation/SearchObject.h"

#include "engine/automation/AutomationValues.h"

using platform::HResult;
using platform::Variant;

namespace engine {

// engine is copied rather than moved because the second argument still dereferences it.
SearchObject::SearchObject(std::shared_ptr<Engine> engine)
    : EngineObject(engine, &engine->SearchEvents()) {
    // A missing search or result gives a default Result, so the field getters answer with defaults
    // instead of failing.
    auto result = [this](int32_t sid, int32_t rid) {
        return E().Searches().FindResult(sid, rid).value_or(SearchTable::Result{});
    };

    // StartSearch is registered raw so that its third argument, a list of filter texts, can go
    // through TextsOf.
    AddRaw(28, platform::InvokeKind::Method, "StartSearch",
           [this](std::vector<Variant>& args, Variant* out) -> HResult {
               if (args.size() != 3) return platform::DISP_E_BADPARAMCOUNT;
               std::string query;
               int32_t type = 0;
               std::vector<std::string> filters;
               // The arguments convert in order and the first failure is returned; Start runs only
               // after all three have converted.
               HResult hr = args[0].ConvertTo(query);
               if (platform::Succeeded(hr)) hr = args[1].ConvertTo(type);
               if (platform::Succeeded(hr)) hr = TextsOf(args[2], filters);
               if (platform::Failed(hr)) return hr;
               int32_t id = E().Searches().Start(query, type, filters);
               if (out) *out = Variant(id);
               return platform::S_OK;
           });
    AddMethod(2, "EndSearch", [this](int32_t sid) { E().Searches().End(sid); });
    AddMethod(10, "ResultName",
              [result](int32_t sid, int32_t rid) { return result(sid, rid).name; });
    AddMethod(11, "ResultSize",
              [result](int32_t sid, int32_t rid) { return ClampToInt32(result(sid, rid).size); });
    AddMethod(12, "ResultSpeed",
              [result](int32_t sid, int32_t rid) { return result(sid, rid).AverageSpeed(); });
    AddMethod(13, "ResultHostCount", [result](int32_t sid, int32_t rid) {
        return ClampToInt32(static_cast<uint64_t>(result(sid, rid).hosts.size()));
    });
    AddMethod(14, "ResultHash", [result](int32_t sid, int32_t rid, int32_t kind) {
        // Only the SHA-1 kind returns a hash; any other kind gets an empty string.
        return kind == kSha1HashKind ? result(sid, rid).sha1 : std::string();
    });
    AddMethod(16, "DownloadResult", [this](int32_t sid, int32_t rid) {
        std::optional<SearchTable::Result> found = E().Searches().FindResult(sid, rid);
        // Unlike the getters, this method checks for a missing result, so no empty download is
        // added; it returns 0 instead.
        if (!found) return 0;
        std::vector<DownloadTable::Source> sources;
        // Each host of the result becomes a download source carrying its address, port, firewall
        // flag, servent and index.
        for (const SearchTable::Host& host : found->hosts)
            sources.push_back({host.address, host.port, host.firewalled, host.servent, host.index});
        return E().Downloads().Add(found->name, found->size, found->sha1, sources);
    });
    // The one selector is the result's metadata type.
    AddMethod(17, "ResultMetaSelectors", [result](int32_t sid, int32_t rid) {
        SearchTable::Result r = result(sid, rid);
        // A result without metadata has no selector, so the list is empty.
        return r.metadata.empty() ? std::vector<int32_t>() : std::vector<int32_t>{r.metaType};
    });
    AddMethod(26, "ResultMetaTexts", [result](int32_t sid, int32_t rid, int32_t selector) {
        SearchTable::Result r = result(sid, rid);
        std::vector<std::string> texts;
        // Any other selector yields an empty list. For example, metadata {bitrate: 128} gives the
        // single text "bitrate: 128".
        if (selector == r.metaType)
            for (const auto& [attribute, value] : r.metadata)
                texts.push_back(attribute + ": " + value);
        return texts;
    });
    AddMethod(35, "Progress", [this](int32_t sid) { return E().Searches().Progress(sid); });
}

}  // namespace engine
