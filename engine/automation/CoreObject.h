#pragma once

#include <memory>

#include "engine/automation/EngineObject.h"
#include "platform/automation/Dispatch.h"

namespace engine {

// The core object, created by the programmatic id "GnucCOM.Core": the
// engine's version, the client's identity, the engine folder, the eight
// sub-objects and connecting to the networks. Releasing the core stops the
// engine's threads; sub-objects the client still holds keep answering.
class CoreObject : public EngineObject {
  public:
    static constexpr char kProgId[] = "GnucCOM.Core";
    static constexpr char kClassId[] = "{73CB04BA-62A2-4B36-88E9-3E1F4B6998F0}";
    static constexpr char kVersion[] = "1.0.0.0";

    // An engine in Engine::DefaultFolder().
    CoreObject();
    explicit CoreObject(std::shared_ptr<Engine> engine);
    ~CoreObject() override;

    Engine& GetEngine() { return *engine_; }

  private:
    std::shared_ptr<Engine> engine_;
    platform::DispatchPtr prefs_, network_, cache_, meta_, share_, search_, download_, upload_;
};

}  // namespace engine
