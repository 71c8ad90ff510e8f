#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/automation/Dispatch.h"
#include "platform/automation/Variant.h"
#include "support/TempPlatformRoot.h"

namespace asio {
class io_context;
}

namespace engine_test {

// An event sink that records the events reaching it (on the pumping thread).
class RecordingSink : public platform::Dispatch {
  public:
    struct Event {
        platform::DispId id;
        std::vector<platform::Variant> args;
    };
    platform::HResult Invoke(platform::DispId id, platform::InvokeKind,
                             std::vector<platform::Variant>& args, platform::Variant*) override;
    // Events with that id.
    std::vector<Event> Of(platform::DispId id) const;

    std::vector<Event> events;
};

// Runs posted UI work until done() holds or a generous deadline passes;
// returns done(). Waiting is bounded so a broken engine fails instead of
// hanging; nothing is asserted about how long it took.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds deadline = std::chrono::seconds(30));
// Runs what is ready on an io_context the test drives itself (a flush of
// coalesced events), then delivers the posted events.
void RunAndDeliver(asio::io_context& io);
// Drops posted work left by earlier tests and restores the plain UI queue.
void DrainPostedWork();

// A temporary machine with an engine folder holding a Data folder; the
// shipped schemas are reachable at SchemasFolder().
class EngineTest : public testing_support::PlatformTest {
  protected:
    EngineTest();
    ~EngineTest() override;

    std::filesystem::path EngineFolder() const { return machine_.Root() / "engine"; }
    std::string EngineFolderText() const { return EngineFolder().string() + "/"; }
    std::filesystem::path DataFile(const std::string& name) const {
        return EngineFolder() / "Data" / name;
    }
    static std::filesystem::path SchemasFolder();

    // A file of `size` bytes of a repeating pattern seeded by `seed`.
    static void MakeFile(const std::filesystem::path& path, size_t size, int seed = 0);
    // sha1sum's digest of the file, as Base32.
    static std::string Sha1sumBase32(const std::filesystem::path& path);
};

}  // namespace engine_test
