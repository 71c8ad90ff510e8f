// setup: installs a product from a setup package.
//
//   setup PACKAGE [/silent]
//
// The wizard and the install engine are not built yet: for now the program
// checks its arguments, reads both parts of the package header exactly as an
// installation does, and says on standard error what comes next.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "installer/FolderMacros.h"
#include "installer/TSetupPackage.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

namespace {

// Also the caption of the usage error and of the open error, which both come before any package is
// read.
constexpr const char* kEngineCaption = "Quarrow Emplacewright";

// An empty caption falls back to the engine caption, so a header that failed before its caption
// was read still yields a titled box.
void ShowError(const std::string& text, const std::string& caption) {
    platform::MessageBox(text, caption.empty() ? kEngineCaption : caption,
                         platform::kMbOk | platform::kMbIconError);
}

// A path with a drive letter ("C:\pkg\setup.dat") or a UNC prefix ("\\server\share") is converted
// to a host path before the check, and any other path is used as given. The error_code overload
// keeps a missing or unreadable path from throwing, so it reads as false.
bool PackageExists(const std::string& path) {
    bool windowsForm = (path.size() >= 2 && path[1] == ':') ||
                       (path.size() >= 2 && path[0] == '\\' && path[1] == '\\');
    std::error_code ec;
    return std::filesystem::is_regular_file(
        windowsForm ? platform::ToHostPath(path) : std::filesystem::path(path), ec);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        ShowError(
            "This executable is part of an installation program and serves no purpose on its "
            "own.\rIt will be automatically deleted the next time you start your computer.",
            kEngineCaption);
        return 1;
    }
    std::string packagePath = argv[1];
    bool silent = argc >= 3 && platform::SameName(argv[2], "/silent");
    if (!PackageExists(packagePath)) {
        ShowError("Unable to open file " + packagePath, kEngineCaption);
        return 1;
    }

    TSetupPackage package(packagePath);
    FolderMacros macros;
    // Set to the phase about to run, so the catch block can name the phase that threw.
    const char* step = "reading the package header";
    try {
        package.ReadStartupHeader();
        step = "reading the product settings";
        package.ReadProductSettings();
        package.ReadAppFolderSettings();
        // DefineAppFolders needs the settings filled in by ReadAppFolderSettings, so this must
        // follow it.
        macros.SetPackagePath(package.PackagePath());
        macros.DefineAppFolders(package.GetSettings().appFolder,
                                package.GetSettings().appCommonFolder,
                                package.GetSettings().appMenu, package.Message(31),
                                package.Message(32), package.Message(33));
        package.ReadBackgroundSettings();
        step = "loading the install data";
        // The system folders are detected and the named folders resolved before ReadInstallData,
        // which is given the macros.
        macros.DetectSystemFolders();
        macros.ResolveNamedFolders();
        package.ReadInstallData(macros);
    } catch (const std::exception& e) {
        // The package's own caption is used when it has been read, and the engine caption
        // otherwise.
        ShowError(e.what(), package.Caption());
        std::fprintf(stderr, "setup: stopped while %s.\n", step);
        return 1;
    }

    // Reports what was read. The wording of the second line depends on whether "/silent" was
    // given.
    std::fprintf(stderr,
                 "setup: %s: the package was read (%zu components, %zu files).\n"
                 "setup: the %s is not built yet, so nothing was installed.\n",
                 package.ProductTitle().c_str(), package.Components().size(), package.FileCount(),
                 silent ? "silent installation" : "setup wizard");
    package.Close();
    return 0;
}
