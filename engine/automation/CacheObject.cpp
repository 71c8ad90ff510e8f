#include "engine/automation/CacheObject.h"

#include <ctime>

namespace engine {

CacheObject::CacheObject(std::shared_ptr<Engine> engine)
    : EngineObject(std::move(engine), nullptr) {
    AddMethod(1, "LoadHostCache",
              [this](std::string path) { E().Cache().Load(EngineFile::HostPath(path)); });
    AddMethod(5, "SaveHostCache",
              [this](std::string path) { E().Cache().Save(EngineFile::HostPath(path)); });
    AddMethod(3, "LoadWebCaches",
              [this](std::string path) { E().Cache().LoadWebCaches(EngineFile::HostPath(path)); });
    AddMethod(8, "HostCount", [this] { return E().Cache().Count(); });
    AddMethod(9, "Capacity", [this] { return E().Cache().Capacity(); });
    // The flag names the network: true a Gnutella2 hub, false a Gnutella host.
    AddMethod(14, "AddHost", [this](std::string hostPort, bool gnutella2) {
        E().Cache().Add(gnutella2 ? Net::Gnutella2 : Net::Gnutella, hostPort, std::time(nullptr));
    });
    // The client's start request for a network: while that network is being connected
    // and the cache runs short of its hosts, the web caches are asked for more.
    AddMethod(16, "RefreshNetwork", [this](std::string name) {
        std::optional<Net> net = NetFromName(name);
        if (!net) return;
        E().Cache().RequestDiscovery(*net);
        if (E().Net().IsConnecting(*net)) E().WebCaches().Discover(*net);
    });
}

}  // namespace engine
