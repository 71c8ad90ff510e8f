#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/ConfigFile.h"
#include "engine/core/EngineFile.h"
#include "platform/automation/Dispatch.h"
#include "platform/automation/HResult.h"
#include "platform/automation/Variant.h"

namespace engine {

// The engine's preferences. Defaults are those of a modern Gnutella servent
// on a home connection: a leaf that may become an ultrapeer, 3 ultrapeer
// connections as a leaf, 24-32 as an ultrapeer, 30 leaves, listening on
// 6346, no bandwidth limits, downloads in the engine folder's Downloads
// and Partials folders.
struct PreferenceValues {
    uint32_t forcedIp = 0;      // network byte order; 0 = none
    int32_t forcedPort = 6346;  // 0 = the default port 6346
    bool supernodeAble = true;
    int32_t maxLeaves = 30;
    bool behindFirewall = false;
    int32_t leafConnections = 3;
    int32_t ultrapeerMinConnections = 24;  // -1 = no figure
    int32_t ultrapeerMaxConnections = 32;  // -1 = no limit
    std::string downloadFolder;
    bool doubleCheck = true;
    bool hideFiltered = true;
    bool includePath = false;
    int32_t maxReplies = 64;  // 0 = no limit
    bool sendOnlyAvailable = false;
    int32_t maxDownloads = 10;  // 0 = no limit
    int32_t maxUploads = 6;     // 0 = no limit
    bool multisource = true;
    float uploadLimit = 0;  // KB/s, 0 = none
    float downloadLimit = 0;
    float minDownloadSpeed = 0;  // KB/s, 0 = never drop
    float minUploadSpeed = 0;
    std::string partialsFolder;
};

class Preferences {
  public:
    using Field = std::variant<uint32_t PreferenceValues::*, int32_t PreferenceValues::*,
                               bool PreferenceValues::*, float PreferenceValues::*,
                               std::string PreferenceValues::*>;
    // One preference: its property id, its name (automation name and
    // configuration key), its configuration section and, for numbers, the
    // range a value is clamped to.
    struct Setting {
        platform::DispId id;
        const char* name;
        const char* section;
        Field field;
        int32_t min;
        int32_t max;
    };
    static std::span<const Setting> Settings();

    // The four lists the client reads and replaces whole.
    enum class List { PermanentHosts, HostFilters, SearchFilters, BlockedRanges };

    explicit Preferences(std::string engineFolder);

    PreferenceValues Values() const;

    // Property access by id; DISP_E_MEMBERNOTFOUND for an unknown id, a
    // coercion error for a value of the wrong type. Numbers are clamped to
    // their range; an empty folder text restores the default folder.
    platform::Variant Get(platform::DispId id) const;
    platform::HResult Put(platform::DispId id, const platform::Variant& value);

    // Defaults, then whatever the configuration holds.
    void ReadFrom(const ConfigFile& config);
    void WriteTo(ConfigFile& config) const;

    std::vector<std::string> GetList(List list) const;
    // Entries are trimmed; empty ones, ones with control characters and ones
    // of the wrong form are dropped (see the entry forms in the .cpp).
    void SetList(List list, const std::vector<std::string>& entries);

    // The blocked-host list file: one entry per line,
    // "a.b.c.d[-e.f.g.h]:reason:", "#" comments.
    EngineFile::Status LoadBlocked(const std::filesystem::path& path);
    bool SaveBlocked(const std::filesystem::path& path) const;
    // The reason of the first blocked range holding the address (network byte order).
    std::optional<std::string> BlockReason(uint32_t address) const;
    // Whether connections and transfers with the address may happen: it is in
    // no blocked range, and the host filters' "address:allow|deny" entry for
    // it (the first one) does not deny it.
    bool AllowsHost(uint32_t address) const;

    // Entry forms, also used by the tests.
    static std::optional<std::string> CleanEntry(List list, std::string_view entry);

  private:
    PreferenceValues Defaults() const;

    std::string engineFolder_;
    mutable std::mutex mutex_;
    PreferenceValues values_;
    std::vector<std::string> lists_[4];
};

}  // namespace engine
