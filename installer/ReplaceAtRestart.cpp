/*
 * Creates an empty temporary file in the target's folder and records a restart-time move of it
 * over the target. Its path is returned in the target's form so the caller can write the new
 * content there.
 */
#include "installer/ReplaceAtRestart.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "installer/ESetupError.h"
#include "platform/DelayedMove.h"
#include "platform/Paths.h"

std::string ReplaceAtRestart(const std::string& target) {
    std::string folder = platform::ParentPath(target);
    std::string pattern = (platform::ToHostPath(folder) / "qzxXXXXXX.tmp").string();
    // mkstemps fills in the six X's, keeps the 4-character ".tmp" suffix and creates the file
    // exclusively, so no existing file is reused.
    int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0)
        throw ESetupError("Cannot create a temporary file in " + folder + ": " +
                          std::strerror(errno));
    ::close(fd);
    // Only the generated name is taken from the host path. It is joined to the target's own folder
    // so the result keeps the target's path form.
    std::string name = std::filesystem::path(pattern).filename().string();
    std::string substitute = platform::IncludeTrailingBackslash(folder) + name;
    if (!platform::MoveFileAtRestart(substitute, target)) {
        std::error_code ignored;
        std::filesystem::remove(pattern, ignored);
        throw ESetupError("Cannot arrange for " + target + " to be replaced at the next restart.");
    }
    return substitute;
}
