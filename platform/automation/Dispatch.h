#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/HResult.h"

namespace platform {

class Variant;

using DispId = int32_t;

enum class InvokeKind { Method, PropertyGet, PropertyPut };

// An automation object: members are reached late-bound by dispatch id.
//
// Objects are shared through DispatchPtr; whoever holds one keeps the object
// alive. Invoke runs on the caller's thread, so an object that is also used by
// its own threads guards its state itself.
class Dispatch {
  public:
    virtual ~Dispatch();

    // The dispatch id of a member name. Names compare without regard to case
    // where an object has names at all.
    virtual HResult GetIDsOfNames(const std::string& name, DispId& id);

    // Arguments in natural order (argument 1 first); a by-reference argument
    // lets the callee write back. result may be null when the caller wants no
    // value; it is left untouched when the call fails.
    virtual HResult Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args,
                           Variant* result) = 0;
};

using DispatchPtr = std::shared_ptr<Dispatch>;

}  // namespace platform
