#pragma once

#include <memory>

#include "engine/automation/EngineObject.h"

namespace engine {

// The meta object: the metadata schemas (file types and their attributes).
class MetaObject : public EngineObject {
  public:
    explicit MetaObject(std::shared_ptr<Engine> engine);
};

}  // namespace engine
