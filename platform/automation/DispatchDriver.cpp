#include "platform/automation/DispatchDriver.h"

namespace platform {

HResult DispatchDriver::GetIDOfName(const std::string& name, DispId& id) {
    if (!object_) return lastError_ = E_POINTER;
    try {
        return lastError_ = object_->GetIDsOfNames(name, id);
    } catch (...) {
        return lastError_ = DISP_E_EXCEPTION;
    }
}

HResult DispatchDriver::Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args,
                               Variant* result) {
    if (!object_) return lastError_ = E_POINTER;
    // The object may live in another module; nothing it throws reaches our caller.
    try {
        return lastError_ = object_->Invoke(id, kind, args, result);
    } catch (...) {
        return lastError_ = DISP_E_EXCEPTION;
    }
}

}  // namespace platform
