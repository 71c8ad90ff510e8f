#pragma once

#include <filesystem>
#include <ostream>

namespace mkpackage {

// Prints what a package holds, read with the installer's own reader: the
// settings, the support files, the components with their folders and items,
// the file table, the registry tree, the file types and the finish,
// uninstall and update items. Reader errors propagate as ESetupError.
void ListPackage(const std::filesystem::path& package, std::ostream& out);

}  // namespace mkpackage
