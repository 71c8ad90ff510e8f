#pragma once

#include <string>

#include "platform/automation/Dispatch.h"
#include "platform/automation/HResult.h"

// Creating automation objects that live in loadable modules, found by
// programmatic id through HKEY_CLASSES_ROOT:
//   <ProgID>\CLSID                     default value "{class id}"
//   CLSID\{class id}\InprocServer32    default value: the module file (host path)
// A module is loaded once and stays loaded for the life of the process.
// Modules export the entry points declared in Module.h.

namespace platform {

// Failures are quiet (nothing is printed or shown): CO_E_CLASSSTRING for an
// unknown programmatic id, REGDB_E_CLASSNOTREG when its class names no
// module, CO_E_DLLNOTFOUND when the module does not load (or is not named by
// an absolute path), CO_E_ERRORINDLL when it lacks the entry point, or the
// module's own result. out is set only on success.
HResult CreateObject(const std::string& progId, DispatchPtr& out);

// Loads a module and runs its DllRegisterServer / DllUnregisterServer, as an
// installer does for the files it registers. Same failures as CreateObject's
// loading steps.
HResult RegisterServer(const std::string& modulePath);
HResult UnregisterServer(const std::string& modulePath);

}  // namespace platform
