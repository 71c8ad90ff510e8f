/*
 * Exposes the engine's download table by id to automation clients and is wired to the engine's
 * download events. Most getters read a copy of the record through find, which returns a
 * default-constructed record for an unknown id, so such ids read as empty or zero. 64-bit sizes
 * and counts are clamped to the 32-bit range. The actions pass the id straight to the table.
 */
#include "engine/automation/DownloadObject.h"

#include <ctime>

#include "engine/automation/AutomationValues.h"

namespace engine {

DownloadObject::DownloadObject(std::shared_ptr<Engine> engine)
    : EngineObject(engine, &engine->DownloadEvents()) {
    auto find = [this](int32_t id) {
        // Each getter that captures this helper performs its own lookup, so two calls for one id
        // may see different states of the download.
        return E().Downloads().Find(id).value_or(DownloadTable::Download{});
    };

    AddMethod(1, "Ids", [this] { return E().Downloads().Ids(); });
    AddMethod(2, "Status", [this](int32_t id) {
        std::optional<DownloadTable::Download> d = E().Downloads().Find(id);
        // An unknown id reports status 0.
        return d ? d->status : 0;
    });
    AddMethod(4, "Name", [find](int32_t id) { return find(id).name; });
    // Both values are clamped: a 3 GiB download reports INT32_MAX instead of a wrapped negative.
    AddMethod(5, "Completed", [find](int32_t id) { return ClampToInt32(find(id).completed); });
    AddMethod(6, "Size", [find](int32_t id) { return ClampToInt32(find(id).size); });
    AddMethod(7, "HostCount", [find](int32_t id) {
        return ClampToInt32(static_cast<uint64_t>(find(id).sources.size()));
    });
    AddMethod(8, "Searching", [find](int32_t id) { return find(id).searching; });
    AddMethod(9, "Retrying",
              [find](int32_t id) { return find(id).status == kDownloadWaitingToRetry; });
    AddMethod(10, "SecondsToRetry", [find](int32_t id) {
        DownloadTable::Download d = find(id);
        // No retry time (0) or a time already past gives 0; a retry due in 100 s gives 100.
        return d.retryAt > 0 ? ClampToInt32(std::max<int64_t>(0, d.retryAt - std::time(nullptr)))
                             : 0;
    });
    AddMethod(11, "ReceivingFrom", [find](int32_t id) { return find(id).receivingFrom; });
    AddMethod(12, "Reason", [find](int32_t id) { return find(id).reason; });
    AddMethod(13, "Speed", [find](int32_t id) { return find(id).bytesPerSecond; });
    AddMethod(14, "SecondsLeft", [find](int32_t id) {
        DownloadTable::Download d = find(id);
        // This guard avoids dividing by zero and the unsigned underflow of size minus completed.
        // With a size of 10,000,000, 4,000,000 completed and a speed of 50,000, the answer is 120
        // seconds.
        if (d.bytesPerSecond <= 0 || d.size <= d.completed) return 0;
        return ClampToInt32((d.size - d.completed) / static_cast<uint64_t>(d.bytesPerSecond));
    });
    AddMethod(15, "TryingHost", [find](int32_t id) { return find(id).tryingHost; });
    AddMethod(16, "ClearCompleted", [this] { E().Downloads().ClearCompleted(); });
    AddMethod(17, "Start", [this](int32_t id) { E().Downloads().Start(id); });
    AddMethod(18, "Pause", [this](int32_t id) { E().Downloads().Pause(id); });
    AddMethod(19, "Remove", [this](int32_t id) { E().Downloads().Remove(id); });
    AddMethod(20, "Open", [this](int32_t id) {
        std::optional<DownloadTable::Download> d = E().Downloads().Find(id);
        // Only a completed download with a known path is opened; anything else is ignored.
        if (d && d->status == kDownloadCompleted && !d->path.empty()) E().OpenFile(d->path);
    });
    AddMethod(21, "FindMoreSources", [this](int32_t id) { E().Downloads().FindMoreSources(id); });
    // The third argument is reserved (always 0); a size of 0 or less is unknown.
    AddMethod(37, "AddBySha1", [this](std::string name, int32_t size, int32_t, std::string sha1) {
        // A size of 0 or less is passed on as 0, meaning unknown; a positive size is widened
        // unchanged.
        return E().Downloads().AddBySha1(name, size > 0 ? static_cast<uint64_t>(size) : 0, sha1);
    });
}

}  // namespace engine
