/*
 * Exposes the engine's schema set through automation: loading schemas from a folder, then listing
 * type ids and attribute ids and naming each one by number.
 */
#include "engine/automation/MetaObject.h"

namespace engine {

// With no event channel passed, Advise and Unadvise answer CONNECT_E_NOCONNECTION.
MetaObject::MetaObject(std::shared_ptr<Engine> engine) : EngineObject(std::move(engine), nullptr) {
    AddMethod(1, "LoadSchemas",
              [this](std::string folder) { E().Schemas().Load(EngineFile::HostPath(folder)); });
    AddMethod(2, "TypeIds", [this] { return E().Schemas().TypeIds(); });
    AddMethod(3, "TypeName", [this](int32_t type) { return E().Schemas().TypeName(type); });
    AddMethod(4, "AttributeIds", [this](int32_t type) { return E().Schemas().AttributeIds(type); });
    AddMethod(5, "AttributeName", [this](int32_t type, int32_t attribute) {
        return E().Schemas().AttributeName(type, attribute);
    });
}

}  // namespace engine
