// The network engine module: registers "GnucCOM.Core" and creates its core objects.

#include <memory>

#include "engine/automation/CoreObject.h"
#include "platform/automation/Module.h"

namespace {

const platform::ModuleClass kClasses[] = {
    {engine::CoreObject::kProgId, engine::CoreObject::kClassId,
     [] { return platform::DispatchPtr(std::make_shared<engine::CoreObject>()); }},
};

}  // namespace

KORVANA_DEFINE_MODULE(kClasses)
