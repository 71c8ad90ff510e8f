// mkpackage: builds a setup package from a manifest, or lists one.
//
//   mkpackage MANIFEST -o PACKAGE --uninstaller FILE [--uninstaller-v FILE]
//   mkpackage --list PACKAGE

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "tools/mkpackage/PackageBuilder.h"
#include "tools/mkpackage/PackageLister.h"
#include "tools/mkpackage/PackageManifest.h"

namespace {

// Prints the usage text to stderr and returns 2, the exit status for wrong use; callers return its
// result directly, except for help, which exits 0.
int Usage() {
    std::fprintf(stderr,
                 "usage: mkpackage MANIFEST -o PACKAGE --uninstaller FILE [--uninstaller-v FILE]\n"
                 "       mkpackage --list PACKAGE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string manifest, output, list;
    mkpackage::BuildOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Stores the next argument in out and advances the loop index i, so the loop skips the
        // option's value; returns false when the option is the last argument.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--list") {
            if (!value(list)) return Usage();
        } else if (arg == "-o" || arg == "--output") {
            if (!value(output)) return Usage();
        } else if (arg == "--uninstaller") {
            if (!value(text)) return Usage();
            options.uninstaller = text;
        } else if (arg == "--uninstaller-v") {
            if (!value(text)) return Usage();
            options.uninstallerV = text;
        } else if (arg == "-h" || arg == "--help") {
            Usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else if (manifest.empty()) {
            manifest = arg;
        } else {
            return Usage();
        }
    }
    try {
        if (!list.empty()) {
            // Listing excludes both a manifest and an output, so "mkpackage --list a.pkg -o b"
            // returns 2.
            if (!manifest.empty() || !output.empty()) return Usage();
            mkpackage::ListPackage(list, std::cout);
            return 0;
        }
        // Building needs both a manifest and an output; main passes the uninstaller options to
        // BuildPackage without checking them.
        if (manifest.empty() || output.empty()) return Usage();
        mkpackage::BuildResult result =
            mkpackage::BuildPackage(mkpackage::LoadManifest(manifest), output, options);
        std::fprintf(stderr, "mkpackage: %s: %zu files, %llu bytes in %zu volume(s)\n",
                     output.c_str(), result.fileCount,
                     static_cast<unsigned long long>(result.packageSize), result.volumes.size());
        return 0;
    } catch (const mkpackage::ManifestError& e) {
        std::fprintf(stderr, "mkpackage: %s: %s\n", manifest.c_str(), e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkpackage: %s\n", e.what());
    }
    // Every exception caught above exits with status 1.
    return 1;
}
