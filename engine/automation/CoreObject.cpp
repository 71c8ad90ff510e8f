/*
 * Builds the root automation object. One engine is shared by the core and by each of its eight
 * sub-objects. Each sub-object is created once in the constructor, and its dispatch method returns
 * that same instance on every call. The identity properties edit the engine's client identity
 * through SetClientIdentity callbacks. Connect, Disconnect and IsConnectingTo first turn the
 * network number into a Net, and the destructor shuts the engine down.
 */
#include "engine/automation/CoreObject.h"

#include "engine/automation/CacheObject.h"
#include "engine/automation/DownloadObject.h"
#include "engine/automation/MetaObject.h"
#include "engine/automation/NetworkObject.h"
#include "engine/automation/PrefsObject.h"
#include "engine/automation/SearchObject.h"
#include "engine/automation/ShareObject.h"
#include "engine/automation/UploadObject.h"

namespace engine {

namespace {

// The client code is vendor-code material: four letters at most.
constexpr size_t kCodeLength = 4;

}  // namespace

CoreObject::CoreObject() : CoreObject(std::make_shared<Engine>(Engine::DefaultFolder())) {}

// The core and each sub-object hold shared ownership of the engine, so a sub-object the client
// keeps still has a live engine after the core is released. The core passes no event source.
CoreObject::CoreObject(std::shared_ptr<Engine> engine)
    : EngineObject(engine, nullptr),
      engine_(engine),
      prefs_(std::make_shared<PrefsObject>(engine)),
      network_(std::make_shared<NetworkObject>(engine)),
      cache_(std::make_shared<CacheObject>(engine)),
      meta_(std::make_shared<MetaObject>(engine)),
      share_(std::make_shared<ShareObject>(engine)),
      search_(std::make_shared<SearchObject>(engine)),
      download_(std::make_shared<DownloadObject>(engine)),
      upload_(std::make_shared<UploadObject>(engine)) {
    AddMethod(18, "Version", [] { return std::string(kVersion); });
    AddProperty(
        16, "ClientName", [this] { return E().ClientIdentity().name; },
        [this](std::string name) { E().SetClientIdentity([&](auto& id) { id.name = name; }); });
    AddProperty(
        17, "ClientVersion", [this] { return E().ClientIdentity().version; },
        [this](std::string version) {
            E().SetClientIdentity([&](auto& id) { id.version = version; });
        });
    AddProperty(
        22, "ClientCode", [this] { return E().ClientIdentity().code; },
        [this](std::string code) {
            // Keeps at most four characters: "ABCDE" is stored as "ABCD", and shorter codes are
            // kept whole.
            E().SetClientIdentity([&](auto& id) { id.code = code.substr(0, kCodeLength); });
        });
    AddGetter(2, "EngineFolder", [this] { return E().Folder(); });

    AddMethod(9, "Prefs", [this] { return prefs_; });
    AddMethod(5, "Network", [this] { return network_; });
    AddMethod(6, "Cache", [this] { return cache_; });
    AddMethod(23, "Meta", [this] { return meta_; });
    AddMethod(7, "Share", [this] { return share_; });
    AddMethod(10, "Search", [this] { return search_; });
    AddMethod(11, "Download", [this] { return download_; });
    AddMethod(12, "Upload", [this] { return upload_; });

    // A number that NetFromNumber does not recognise is ignored without an error; Disconnect does
    // the same.
    AddMethod(24, "Connect", [this](int32_t net) {
        if (std::optional<Net> which = NetFromNumber(net)) E().Net().Connect(*which);
    });
    AddMethod(25, "Disconnect", [this](int32_t net) {
        if (std::optional<Net> which = NetFromNumber(net)) E().Net().Disconnect(*which);
    });
    AddMethod(8, "IsConnecting", [this] { return E().Net().IsConnectingAny(); });
    AddMethod(26, "IsConnectingTo", [this](int32_t net) {
        std::optional<Net> which = NetFromNumber(net);
        // Reports false for an unknown network number.
        return which && E().Net().IsConnecting(*which);
    });
}

CoreObject::~CoreObject() {
    // Stops the engine's threads, even though sub-objects may still hold the engine.
    engine_->Shutdown();
}

}  // namespace engine
