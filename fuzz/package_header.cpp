// Feeds arbitrary bytes to the installer as volume 1 of a package and reads
// the whole header, both parts, the way a silent installation does. Damaged
// data must end in ESetupError, never in a crash or a read outside a buffer.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "installer/ESetupError.h"
#include "installer/FolderMacros.h"
#include "installer/TSetupPackage.h"

namespace {

struct Workspace {
    std::string folder;
    std::string package;
    std::string temp;
    Workspace() {
        char pattern[] = "/tmp/fuzz-package-XXXXXX";
        if (!mkdtemp(pattern)) abort();
        folder = pattern;
        package = folder + "/setup.pkg";
        temp = folder + "/tmp";
        std::filesystem::create_directories(temp);
        // Nothing here should touch the machine's state, but keep it private anyway.
        setenv("PLATFORM_ROOT", (folder + "/root").c_str(), 1);
    }
    ~Workspace() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Workspace workspace;
    FILE* file = std::fopen(workspace.package.c_str(), "wb");
    if (!file) abort();
    if (size && std::fwrite(data, 1, size, file) != size) abort();
    std::fclose(file);

    FolderMacros macros;
    macros.SetSystemFolder("%WINDOWS%", "C:\\Windows");
    macros.SetSystemFolder("%PROGRAMFILES%", "C:\\Program Files");
    macros.SetSupportFolderText("%DATA%*D:\\Data%LOGS%E:\\Logs");
    TSetupPackage package(workspace.package, workspace.temp);
    package.SetVolumePrompt([](int, const std::string&, const std::string&) {
        throw ESetupError("a header read asked for another volume");
    });
    try {
        package.ReadWholeHeader(macros);
        package.ExpandTopLevelFolders(macros);
        for (const TComponentData& c : package.Components())
            for (const auto& [name, folder] : c.root->children) (void)folder->FullPath();
        (void)macros.ExpandAllMacros(package.GetSettings().headerNote);
        (void)package.Caption();
    } catch (const ESetupError&) {
    }
    return 0;
}
