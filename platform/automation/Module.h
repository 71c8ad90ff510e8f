#pragma once

#include <span>
#include <string>

#include "platform/automation/Dispatch.h"
#include "platform/automation/Guid.h"
#include "platform/automation/HResult.h"

// What a loadable module that provides automation objects includes.
//
// A module exports three C entry points (ObjectCreation.h calls them):
//   HResult DllGetObject(const char* progId, platform::DispatchPtr* out);
//   HResult DllRegisterServer();
//   HResult DllUnregisterServer();
// The easy way is a class table and KORVANA_DEFINE_MODULE:
//
//   const platform::ModuleClass kClasses[] = {
//       {"GnucCOM.Core", "{...}", [] { return platform::DispatchPtr(std::make_shared<Core>()); }},
//   };
//   KORVANA_DEFINE_MODULE(kClasses)

#define KORVANA_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace platform {

using GetObjectEntry = HResult (*)(const char* progId, DispatchPtr* out);
using RegisterEntry = HResult (*)();

inline constexpr char kGetObjectEntryName[] = "DllGetObject";
inline constexpr char kRegisterServerEntryName[] = "DllRegisterServer";
inline constexpr char kUnregisterServerEntryName[] = "DllUnregisterServer";

// Writes HKEY_CLASSES_ROOT\<progId>\CLSID = clsid,
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 = modulePath and
// HKEY_CLASSES_ROOT\CLSID\{clsid}\ProgID = progId (all default values).
// E_INVALIDARG for an empty programmatic id or one holding a backslash, or
// an empty path; E_FAIL when the registry cannot be written.
HResult RegisterProgId(const std::string& progId, const Guid& clsid, const std::string& modulePath);
// Deletes HKEY_CLASSES_ROOT\CLSID\{clsid} and HKEY_CLASSES_ROOT\<progId> with
// everything below them; the programmatic id is kept when it has meanwhile
// been registered for another class. Nothing to delete is success.
HResult UnregisterProgId(const std::string& progId, const Guid& clsid);

// The absolute path of the loaded file (program or module) that holds address.
std::string ModulePathOf(const void* address);

// The file of the module that calls it: compiled into each module (hence
// static), so the address it asks about lies in that module.
static inline std::string ThisModulePath() {
    static const char anchor = 0;
    return ModulePathOf(&anchor);
}

// One class a module provides.
struct ModuleClass {
    const char* progId;
    const char* clsid;  // braced text
    DispatchPtr (*create)();
};

// DllGetObject over a class table: programmatic ids compare without regard to
// case (as registry keys do); CLASS_E_CLASSNOTAVAILABLE for another id.
HResult GetModuleObject(std::span<const ModuleClass> classes, const char* progId, DispatchPtr* out);
// DllRegisterServer / DllUnregisterServer over a class table.
HResult RegisterModuleClasses(std::span<const ModuleClass> classes, const std::string& modulePath);
HResult UnregisterModuleClasses(std::span<const ModuleClass> classes);

}  // namespace platform

#define KORVANA_DEFINE_MODULE(classes)                                                 \
    KORVANA_MODULE_EXPORT platform::HResult DllGetObject(const char* progId,           \
                                                         platform::DispatchPtr* out) { \
        return platform::GetModuleObject(classes, progId, out);                        \
    }                                                                                  \
    KORVANA_MODULE_EXPORT platform::HResult DllRegisterServer() {                      \
        return platform::RegisterModuleClasses(classes, platform::ThisModulePath());   \
    }                                                                                  \
    KORVANA_MODULE_EXPORT platform::HResult DllUnregisterServer() {                    \
        return platform::UnregisterModuleClasses(classes);                             \
    }
