/*
 * Exposes the shared library through automation: file ids and per-file fields, folder ids and
 * per-folder fields, replacing the shared folders, and the hash speed property. Sinks attach to
 * the engine's share event channel.
 */
#include "engine/automation/ShareObject.h"

#include "engine/automation/AutomationValues.h"

using platform::HResult;
using platform::Variant;

namespace engine {

ShareObject::ShareObject(std::shared_ptr<Engine> engine)
    : EngineObject(engine, &engine->ShareEvents()) {
    // Unknown ids give a default File or Folder, so the getters answer with default fields instead
    // of failing.
    auto file = [this](int32_t id) { return E().Share().FindFile(id).value_or(Library::File{}); };
    auto folder = [this](int32_t id) {
        return E().Share().FindFolder(id).value_or(Library::Folder{});
    };

    AddMethod(1, "FileIds", [this] { return E().Share().FileIds(); });
    AddMethod(3, "FilePath", [file](int32_t id) { return file(id).path; });
    AddMethod(4, "FileName", [file](int32_t id) { return file(id).name; });
    // Sizes and counts go through ClampToInt32, so values beyond the int32 range do not wrap.
    AddMethod(5, "FileSize", [file](int32_t id) { return ClampToInt32(file(id).size); });
    AddMethod(6, "FileSearchMatches", [file](int32_t id) {
        return ClampToInt32(static_cast<uint64_t>(file(id).searched));
    });
    AddMethod(7, "FileUploads", [file](int32_t id) {
        return ClampToInt32(static_cast<uint64_t>(file(id).uploaded));
    });
    AddMethod(12, "FileHash", [file](int32_t id, int32_t kind) {
        return kind == kSha1HashKind ? file(id).sha1 : std::string();
    });
    // Folder ids are collected in the order in which Folders() returns them.
    AddMethod(16, "FolderIds", [this] {
        std::vector<int32_t> ids;
        for (const Library::Folder& f : E().Share().Folders()) ids.push_back(f.id);
        return ids;
    });
    AddMethod(17, "FolderPath", [folder](int32_t id) { return folder(id).path; });
    AddMethod(18, "FolderRecursive", [folder](int32_t id) { return folder(id).recursive; });
    AddMethod(19, "FolderFileCount",
              [this](int32_t id) { return E().Share().FolderFileCount(id); });
    // SetFolders is always called with true as its second argument.
    AddTextListMethod(20, "SetFolders", [this](const std::vector<std::string>& entries) {
        E().Share().SetFolders(entries, true);
    });
    // Not used by the client: how many files this engine run has hashed (0
    // after a restart over an unchanged library), for diagnostics and tests.
    AddMethod(100, "FilesHashed", [this] { return ClampToInt32(E().Share().FilesHashed()); });
    // One dispatch id carries both the getter and the setter of HashSpeed.
    AddProperty(
        27, "HashSpeed", [this] { return E().Share().HashSpeed(); },
        [this](int32_t speed) { E().Share().SetHashSpeed(speed); });
}

}  // namespace engine
