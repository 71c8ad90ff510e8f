#include "platform/automation/Dispatch.h"

namespace platform {

// Defined here so every module shares the platform library's type
// information for Dispatch (cross-module casts rely on it).
Dispatch::~Dispatch() = default;

HResult Dispatch::GetIDsOfNames(const std::string&, DispId&) {
    return DISP_E_UNKNOWNNAME;
}

}  // namespace platform
