/*
 * Keeps the member table of an automation object. AddRaw records a handler per dispatch id and
 * invoke kind, plus a lower-cased name. GetIDsOfNames looks names up without regard to case, and
 * Invoke runs the stored handler.
 */
#include "platform/automation/AutomationObject.h"

#include <cctype>

namespace platform {

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void AutomationObject::AddRaw(DispId id, InvokeKind kind, std::string name, Handler handler) {
    // Adding the same id and kind again replaces the earlier handler; an empty name leaves the
    // member reachable only by id.
    members_[id].handlers[static_cast<size_t>(kind)] = std::move(handler);
    if (!name.empty()) ids_[Lower(std::move(name))] = id;
}

HResult AutomationObject::GetIDsOfNames(const std::string& name, DispId& id) {
    auto found = ids_.find(Lower(name));
    if (found == ids_.end()) return DISP_E_UNKNOWNNAME;
    id = found->second;
    return S_OK;
}

HResult AutomationObject::Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args,
                                 Variant* result) {
    auto member = members_.find(id);
    if (member == members_.end()) return DISP_E_MEMBERNOTFOUND;
    const Handler& handler = member->second.handlers[static_cast<size_t>(kind)];
    // An empty slot means the member lacks this invoke kind.
    if (!handler) return DISP_E_MEMBERNOTFOUND;
    // An exception must not unwind into the caller, which may be another module.
    try {
        return handler(args, result);
    } catch (...) {
        return DISP_E_EXCEPTION;
    }
}

}  // namespace platform
