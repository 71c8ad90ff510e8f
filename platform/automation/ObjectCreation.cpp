/*
 * Resolves a programmatic id to an object in three steps: the registry gives the class id, the
 * class id gives the module path, and the module's exported entry point builds the object.
 * LoadModule keeps one handle per host path in a process-wide map guarded by a mutex, so each
 * module is opened only once. FindEntry looks a symbol up in that handle. RunRegistration uses the
 * same path to call a module's register or unregister entry.
 */
#include "platform/automation/ObjectCreation.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <optional>

#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/automation/Guid.h"
#include "platform/automation/Module.h"

namespace platform {

namespace {

// Loaded modules by host path. Never destroyed and never unloaded: objects
// and events from a module may be around until the process ends.
struct LoadedModules {
    std::mutex mutex;
    std::map<std::string, void*> handles;
};

LoadedModules& Modules() {
    static LoadedModules* modules = new LoadedModules;
    return *modules;
}

HResult LoadModule(const std::string& modulePath, void*& handle) {
    std::filesystem::path host = ToHostPath(modulePath);
    // A bare name would make the loader search its own folders.
    if (!host.is_absolute()) return CO_E_DLLNOTFOUND;
    LoadedModules& modules = Modules();
    std::lock_guard lock(modules.mutex);
    // operator[] inserts an empty entry on first use. The failure branch below erases it again, so
    // a later call tries the load afresh.
    auto& loaded = modules.handles[host.string()];
    // RTLD_NOW resolves every symbol at load time, so a module with missing dependencies fails
    // here rather than partway through a later call. RTLD_LOCAL keeps its symbols out of other
    // modules' lookups.
    if (!loaded) loaded = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!loaded) {
        dlerror();  // the reason is not shown; clear it
        modules.handles.erase(host.string());
        return CO_E_DLLNOTFOUND;
    }
    handle = loaded;
    return S_OK;
}

template <class Entry>
HResult FindEntry(const std::string& modulePath, const char* name, Entry& entry) {
    void* handle = nullptr;
    HResult hr = LoadModule(modulePath, handle);
    if (Failed(hr)) return hr;
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        dlerror();
        return CO_E_ERRORINDLL;
    }
    // The symbol's signature is not checked, so Entry has to match what the module exports.
    entry = reinterpret_cast<Entry>(symbol);
    return S_OK;
}

HResult RunRegistration(const std::string& modulePath, const char* name) {
    RegisterEntry entry = nullptr;
    HResult hr = FindEntry(modulePath, name, entry);
    if (Failed(hr)) return hr;
    try {
        return entry();
    } catch (...) {
        // An exception from the module's entry becomes E_UNEXPECTED instead of reaching the
        // caller.
        return E_UNEXPECTED;
    }
}

bool ReadDefault(const std::string& subKey, std::string& text) {
    RegKey key;
    return RegKey::Open(RegRoot::ClassesRoot, subKey, key) == kRegOk &&
           key.QueryString("", text) == kRegOk;
}

}  // namespace

HResult CreateObject(const std::string& progId, DispatchPtr& out) {
    // An empty id, or one holding a backslash, cannot name a key of its own.
    if (progId.empty() || progId.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
    std::string clsidText;
    if (!ReadDefault(progId + "\\CLSID", clsidText)) return CO_E_CLASSSTRING;
    std::optional<Guid> clsid = Guid::Parse(clsidText);
    if (!clsid) return CO_E_CLASSSTRING;

    std::string modulePath;
    // The parsed id is written back in braced upper-case form, so the key looked up has the same
    // shape RegisterProgId writes, whatever case the stored text used.
    if (!ReadDefault("CLSID\\" + clsid->ToString() + "\\InprocServer32", modulePath) ||
        modulePath.empty())
        return REGDB_E_CLASSNOTREG;

    GetObjectEntry entry = nullptr;
    HResult hr = FindEntry(modulePath, kGetObjectEntryName, entry);
    if (Failed(hr)) return hr;
    DispatchPtr object;
    try {
        hr = entry(progId.c_str(), &object);
    } catch (...) {
        return E_UNEXPECTED;
    }
    if (Failed(hr)) return hr;
    // A success that yields no object is reported as E_NOINTERFACE. Otherwise the module's own
    // success code is passed through unchanged.
    if (!object) return E_NOINTERFACE;
    out = std::move(object);
    return hr;
}

HResult RegisterServer(const std::string& modulePath) {
    return RunRegistration(modulePath, kRegisterServerEntryName);
}

HResult UnregisterServer(const std::string& modulePath) {
    return RunRegistration(modulePath, kUnregisterServerEntryName);
}

}  // namespace platform
