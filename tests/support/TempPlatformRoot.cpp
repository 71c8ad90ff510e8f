/*
 * Implements the temporary platform root. The constructor creates a unique folder and a scratch
 * folder inside it, saves any existing PLATFORM_ROOT and points the variable at the new folder.
 * The destructor restores or unsets the variable and deletes the whole tree. Also provides
 * whole-file read and write helpers.
 */
#include "TempPlatformRoot.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

TempPlatformRoot::TempPlatformRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvana-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so afterwards pattern holds the created
    // path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    root_ = pattern;
    std::filesystem::create_directories(Scratch());
    if (const char* old = std::getenv("PLATFORM_ROOT")) {
        previous_ = old;
        hadPrevious_ = true;
    }
    setenv("PLATFORM_ROOT", root_.c_str(), 1);
}

TempPlatformRoot::~TempPlatformRoot() {
    if (hadPrevious_)
        setenv("PLATFORM_ROOT", previous_.c_str(), 1);
    else
        unsetenv("PLATFORM_ROOT");
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    // Missing parent folders are created, so fixtures can write nested paths in one call.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace testing_support
