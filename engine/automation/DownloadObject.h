#pragma once

#include <memory>

#include "engine/automation/EngineObject.h"

namespace engine {

// The download object: downloads and their state changes; OnUpdate events.
class DownloadObject : public EngineObject {
  public:
    explicit DownloadObject(std::shared_ptr<Engine> engine);
};

}  // namespace engine
