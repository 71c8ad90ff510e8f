#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

// Points XDG_RUNTIME_DIR (where DDE services live) at a folder of the test's
// own, created here, for the life of the object.
class ScopedRuntimeFolder {
  public:
    explicit ScopedRuntimeFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) previous_ = old;
        std::filesystem::create_directories(folder_);
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    ~ScopedRuntimeFolder() {
        if (previous_)
            setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    ScopedRuntimeFolder(const ScopedRuntimeFolder&) = delete;
    ScopedRuntimeFolder& operator=(const ScopedRuntimeFolder&) = delete;

    const std::filesystem::path& Folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::optional<std::string> previous_;
};
