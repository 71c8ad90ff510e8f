/*
 * Keeps the uploads in a map guarded by one mutex, with ids from a counter that only goes up, so
 * an id is never reused after Remove. Each Add, each Update that finds its id and each Remove that
 * erased something posts OnUpdate for that id, always after the lock is released.
 */
#include "engine/transfer/UploadTable.h"

namespace engine {

UploadTable::UploadTable(EventChannel& events) : events_(events) {}

int32_t UploadTable::Add(Upload upload) {
    int32_t id;
    {
        std::lock_guard lock(mutex_);
        upload.id = id = nextId_++;
        uploads_[id] = std::move(upload);
    }
    events_.Post(kOnUpdate, {id});
    return id;
}

bool UploadTable::Update(int32_t id, const std::function<void(Upload&)>& change) {
    {
        std::lock_guard lock(mutex_);
        auto found = uploads_.find(id);
        if (found == uploads_.end()) return false;
        // The change runs while the mutex is held, so it must not call back into this table: the
        // mutex is not recursive and such a call would block forever.
        change(found->second);
    }
    events_.Post(kOnUpdate, {id});
    return true;
}

void UploadTable::Remove(int32_t id) {
    bool removed;
    {
        std::lock_guard lock(mutex_);
        removed = uploads_.erase(id) > 0;
    }
    if (removed) events_.Post(kOnUpdate, {id});
}

std::vector<int32_t> UploadTable::Ids() const {
    std::lock_guard lock(mutex_);
    std::vector<int32_t> ids;
    for (const auto& [id, upload] : uploads_) ids.push_back(id);
    return ids;
}

std::optional<UploadTable::Upload> UploadTable::Find(int32_t id) const {
    std::lock_guard lock(mutex_);
    auto found = uploads_.find(id);
    if (found == uploads_.end()) return std::nullopt;
    return found->second;
}

}  // namespace engine
