#pragma once

#include <memory>

#include "engine/automation/EngineObject.h"

namespace engine {

// The search object: searches, their grouped results and progress; OnResult, OnUpdate, OnProgress
// events.
class SearchObject : public EngineObject {
  public:
    explicit SearchObject(std::shared_ptr<Engine> engine);
};

}  // namespace engine
