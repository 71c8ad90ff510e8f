#pragma once

#include <memory>

#include "engine/automation/EngineObject.h"

namespace engine {

// The share object: shared files and folders, hashes, hash speed; OnReload and OnUpdate events.
class ShareObject : public EngineObject {
  public:
    explicit ShareObject(std::shared_ptr<Engine> engine);
};

}  // namespace engine
