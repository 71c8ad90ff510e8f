#pragma once

#include <memory>

#include "engine/automation/EngineObject.h"

namespace engine {

// The upload object: uploads to other hosts; OnUpdate events.
class UploadObject : public EngineObject {
  public:
    explicit UploadObject(std::shared_ptr<Engine> engine);
};

}  // namespace engine
