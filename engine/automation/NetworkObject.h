#pragma once

#include <memory>

#include "engine/automation/EngineObject.h"

namespace engine {

// The network object: the node table, connecting to and dropping nodes, forced modes; OnChange
// events.
class NetworkObject : public EngineObject {
  public:
    explicit NetworkObject(std::shared_ptr<Engine> engine);
};

}  // namespace engine
