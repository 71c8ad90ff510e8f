/*
 * Keeps the registry entries that tie a programmatic id to a class id and a class id to a module
 * file, and serves objects from a module's class table. RegisterProgId writes three default
 * values. UnregisterProgId deletes both trees, but keeps the programmatic id when it now names
 * another class. The class-table functions parse each entry's braced class id and apply these per
 * entry. GetModuleObject finds an entry by name and runs its factory.
 */
#include "platform/automation/Module.h"

#include <dlfcn.h>

#include <filesystem>

#include "platform/Paths.h"
#include "platform/Registry.h"

namespace platform {

namespace {

std::string ClassKey(const Guid& clsid) {
    return "CLSID\\" + clsid.ToString();
}

bool SetDefault(const std::string& subKey, const std::string& text) {
    RegKey key;
    // Create opens the key or makes it, and the empty value name addresses its default value.
    return RegKey::Create(RegRoot::ClassesRoot, subKey, key) == kRegOk &&
           key.SetString("", text) == kRegOk;
}

bool DeleteTreeIfPresent(const std::string& subKey) {
    RegKey root;
    if (RegKey::Open(RegRoot::ClassesRoot, "", root) != kRegOk) return false;
    long status = root.DeleteTree(subKey);
    // A tree that is already gone counts as success, so unregistering twice still succeeds.
    return status == kRegOk || status == kRegNotFound;
}

bool ValidProgId(const std::string& progId) {
    // A backslash would turn the id into a nested key path.
    return !progId.empty() && progId.find('\\') == std::string::npos;
}

}  // namespace

HResult RegisterProgId(const std::string& progId, const Guid& clsid,
                       const std::string& modulePath) {
    if (!ValidProgId(progId) || modulePath.empty()) return E_INVALIDARG;
    std::string classKey = ClassKey(clsid);
    // The && chain stops at the first failed write, and the writes before it stay in place.
    bool written = SetDefault(progId + "\\CLSID", clsid.ToString()) &&
                   SetDefault(classKey + "\\InprocServer32", modulePath) &&
                   SetDefault(classKey + "\\ProgID", progId);
    return written ? S_OK : E_FAIL;
}

HResult UnregisterProgId(const std::string& progId, const Guid& clsid) {
    if (!ValidProgId(progId)) return E_INVALIDARG;
    bool deleted = DeleteTreeIfPresent(ClassKey(clsid));
    RegKey key;
    std::string registered;
    if (RegKey::Open(RegRoot::ClassesRoot, progId + "\\CLSID", key) == kRegOk &&
        key.QueryString("", registered) == kRegOk) {
        std::optional<Guid> owner = Guid::Parse(registered);
        // The programmatic id now belongs to another class, so its tree is kept and only the
        // deletion of the class tree decides the result.
        if (owner && *owner != clsid) return deleted ? S_OK : E_FAIL;
    }
    // The deletion runs before the && test, so the id's tree is removed even when the class tree
    // failed.
    deleted = DeleteTreeIfPresent(progId) && deleted;
    return deleted ? S_OK : E_FAIL;
}

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(info.dli_fname, error);
    // When the path cannot be made absolute, the loader's own name is returned unchanged.
    return error ? std::string(info.dli_fname) : path.lexically_normal().string();
}

HResult GetModuleObject(std::span<const ModuleClass> classes, const char* progId,
                        DispatchPtr* out) {
    if (!progId || !out) return E_POINTER;
    for (const ModuleClass& entry : classes) {
        if (!SameName(entry.progId, progId)) continue;
        try {
            DispatchPtr object = entry.create();
            // A factory that returns null is a failure, and out is left untouched.
            if (!object) return E_FAIL;
            *out = std::move(object);
            return S_OK;
        } catch (...) {
            return E_FAIL;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HResult RegisterModuleClasses(std::span<const ModuleClass> classes, const std::string& modulePath) {
    for (const ModuleClass& entry : classes) {
        std::optional<Guid> clsid = Guid::Parse(entry.clsid);
        // Stops at the first bad id or failed write, and the classes before it stay registered.
        if (!clsid) return E_INVALIDARG;
        HResult hr = RegisterProgId(entry.progId, *clsid, modulePath);
        if (Failed(hr)) return hr;
    }
    return S_OK;
}

HResult UnregisterModuleClasses(std::span<const ModuleClass> classes) {
    HResult result = S_OK;
    for (const ModuleClass& entry : classes) {
        std::optional<Guid> clsid = Guid::Parse(entry.clsid);
        HResult hr = clsid ? UnregisterProgId(entry.progId, *clsid) : E_INVALIDARG;
        // Remove what can be removed even when one class fails.
        if (Failed(hr) && Succeeded(result)) result = hr;
    }
    return result;
}

}  // namespace platform
