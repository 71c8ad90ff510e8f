#pragma once

#include <memory>

#include "engine/automation/EngineObject.h"

namespace engine {

// The cache object: host cache and web-cache files, counts, adding hosts, host discovery per
// network.
class CacheObject : public EngineObject {
  public:
    explicit CacheObject(std::shared_ptr<Engine> engine);
};

}  // namespace engine
