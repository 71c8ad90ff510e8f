#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace testing_support {

// A fresh, empty machine for one test: a temporary folder that PLATFORM_ROOT
// points at while the test runs, removed afterwards.
class TempPlatformRoot {
  public:
    TempPlatformRoot();
    ~TempPlatformRoot();
    TempPlatformRoot(const TempPlatformRoot&) = delete;
    TempPlatformRoot& operator=(const TempPlatformRoot&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    // A scratch folder inside the root for the test's own files.
    std::filesystem::path Scratch() const { return root_ / "scratch"; }

  private:
    std::filesystem::path root_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Base fixture for tests that touch machine state.
class PlatformTest : public ::testing::Test {
  protected:
    TempPlatformRoot machine_;
};

// Reads and writes whole files for fixtures.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace testing_support
