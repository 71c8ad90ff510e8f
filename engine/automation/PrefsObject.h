#pragma once

#include <memory>

#include "engine/automation/EngineObject.h"

namespace engine {

// The prefs object: preferences as properties, the configuration and blocked-list files, the four
// lists.
class PrefsObject : public EngineObject {
  public:
    explicit PrefsObject(std::shared_ptr<Engine> engine);
};

}  // namespace engine
