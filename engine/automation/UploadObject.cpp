/*
 * Exposes the upload table through automation: upload ids and per-upload fields read by id. Sinks
 * attach to the engine's upload event channel.
 */
#include "engine/automation/UploadObject.h"

#include "engine/automation/AutomationValues.h"

namespace engine {

UploadObject::UploadObject(std::shared_ptr<Engine> engine)
    : EngineObject(engine, &engine->UploadEvents()) {
    // An unknown id gives a default Upload, so the field getters answer with its defaults.
    auto find = [this](int32_t id) {
        return E().Uploads().Find(id).value_or(UploadTable::Upload{});
    };

    AddMethod(8, "Ids", [this] { return E().Uploads().Ids(); });
    AddMethod(1, "Status", [this](int32_t id) {
        // Status looks the upload up itself and returns 0 for an unknown id.
        std::optional<UploadTable::Upload> u = E().Uploads().Find(id);
        return u ? u->status : 0;
    });
    AddMethod(2, "Name", [find](int32_t id) { return find(id).name; });
    AddMethod(3, "Started", [find](int32_t id) { return DateOf(find(id).started); });
    AddMethod(4, "Sent", [find](int32_t id) { return ClampToInt32(find(id).sent); });
    AddMethod(6, "Speed", [find](int32_t id) { return find(id).bytesPerSecond; });
    AddMethod(7, "SecondsLeft", [find](int32_t id) { return find(id).secondsLeft; });
    AddMethod(11, "ClosedText", [find](int32_t id) { return find(id).closedText; });
    AddMethod(17, "QueuePosition", [find](int32_t id) { return find(id).queuePosition; });
}

}  // namespace engine
