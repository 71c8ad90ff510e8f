// regsvr: registers an automation module (runs its DllRegisterServer) in
// the registry of $PLATFORM_ROOT, or with /u unregisters it.
//
//   regsvr MODULE        exit 0 registered, 1 failed, 2 wrong use
//   regsvr /u MODULE

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/automation/ObjectCreation.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: regsvr [/u] MODULE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    int next = 1;
    if (argc == 3 && (std::string(argv[1]) == "/u" || std::string(argv[1]) == "-u")) {
        unregister = true;
        next = 2;
    } else if (argc != 2) {
        return Usage();
    }
    std::error_code ec;
    std::filesystem::path module = std::filesystem::absolute(argv[next], ec);
    if (ec || !std::filesystem::is_regular_file(module, ec)) {
        std::fprintf(stderr, "regsvr: %s: no such module file\n", argv[next]);
        return 1;
    }
    platform::HResult hr = unregister ? platform::UnregisterServer(module.string())
                                      : platform::RegisterServer(module.string());
    if (platform::Failed(hr)) {
        std::fprintf(stderr, "regsvr: %s %s failed (0x%08X)\n", module.c_str(),
                     unregister ? "unregistering" : "registering", static_cast<unsigned>(hr));
        return 1;
    }
    std::printf("regsvr: %s %s\n", module.c_str(), unregister ? "unregistered" : "registered");
    return 0;
}
