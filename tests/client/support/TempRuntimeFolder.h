#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "platform/automation/UiPoster.h"

namespace testing_support {

// A private runtime folder (XDG_RUNTIME_DIR, mode 0700) inside `parent` while
// it lives, so DDE services of a test never meet anyone else's.
class TempRuntimeFolder {
  public:
    explicit TempRuntimeFolder(const std::filesystem::path& parent) : folder_(parent / "runtime") {
        std::filesystem::create_directories(folder_);
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) previous_ = old;
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    ~TempRuntimeFolder() {
        platform::PumpPostedWork();
        if (previous_)
            setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    TempRuntimeFolder(const TempRuntimeFolder&) = delete;
    TempRuntimeFolder& operator=(const TempRuntimeFolder&) = delete;

    const std::filesystem::path& Folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::optional<std::string> previous_;
};

// Runs `call` on a thread of its own while this thread runs the work posted
// for the user-interface thread, as a message loop would; `call`'s result.
template <class Call>
auto WhilePumpingUiWork(Call call) {
    auto done = std::async(std::launch::async, call);
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        platform::WaitAndPumpPostedWork(std::chrono::milliseconds(5));
    return done.get();
}

}  // namespace testing_support
