/*
 * Tests QtApplication::PrepareEnvironment. It must set the web engine's GPU flag, switch off the
 * sandbox only when running as root, point XDG_RUNTIME_DIR at a per-user folder, and turn on
 * shared OpenGL contexts. A second call checks that values the user already set are left alone.
 * ScopedEnvironment clears or sets the variables for the test and restores them when it goes out
 * of scope.
 */
#include "platform/qt/QtApplication.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/Dde.h"

namespace {

// Sets variables for one test and puts the old values back afterwards.
class ScopedEnvironment {
  public:
    void Set(const char* name, const char* value) {
        // Only the first Set of a name saves the old value, so the destructor restores what was
        // there before the test, not an intermediate value.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Each saved name is restored on its own, either to its old text or to unset, so the order of
    // the map does not matter.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

std::string Get(const char* name) {
    const char* value = std::getenv(name);
    // Returning "(unset)" lets an unset variable be compared with expected text in one EXPECT_EQ.
    return value ? value : "(unset)";
}

TEST(QtApplicationTest, TheWebEngineGetsWhatItNeedsAndNothingTheUserSetIsOverridden) {
    ScopedEnvironment environment;
    environment.Set("QTWEBENGINE_CHROMIUM_FLAGS", nullptr);
    environment.Set("QTWEBENGINE_DISABLE_SANDBOX", nullptr);
    environment.Set("XDG_RUNTIME_DIR", nullptr);
    platform::QtApplication::PrepareEnvironment();
    EXPECT_EQ(Get("QTWEBENGINE_CHROMIUM_FLAGS"), "--disable-gpu");
    EXPECT_EQ(Get("QTWEBENGINE_DISABLE_SANDBOX"), geteuid() == 0 ? "1" : "(unset)");
    // The same private folder the DDE sockets fall back to, so that the
    // program and korvana-open meet whatever their environments hold.
    EXPECT_EQ(Get("XDG_RUNTIME_DIR"), "/tmp/korvana-runtime-" + std::to_string(geteuid()));
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));

    // With user values present, a second PrepareEnvironment must keep them as they are.
    environment.Set("QTWEBENGINE_CHROMIUM_FLAGS", "--enable-gpu-rasterization");
    environment.Set("XDG_RUNTIME_DIR", "/run/user/4242");
    platform::QtApplication::PrepareEnvironment();
    EXPECT_EQ(Get("QTWEBENGINE_CHROMIUM_FLAGS"), "--enable-gpu-rasterization");
    EXPECT_EQ(Get("XDG_RUNTIME_DIR"), "/run/user/4242");
}

}  // namespace
