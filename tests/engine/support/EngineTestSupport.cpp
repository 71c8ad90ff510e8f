/*
 * Holds helpers shared by engine tests. A Dispatch sink keeps a copy of every event it is handed,
 * and pumping loops run posted UI work until a condition holds or a deadline passes. The
 * EngineTest fixture gives each test a fresh engine folder with a Data subfolder and exports it
 * through an environment variable. It drains leftover posted work both when built and when
 * destroyed, so work left by one test is dropped before the next. MakeFile writes deterministic
 * files, and Sha1sumBase32 hashes them with the external sha1sum tool so engine hashes can be
 * checked against it.
 */
#include "EngineTestSupport.h"

#include <asio/io_context.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "engine/share/HashText.h"
#include "platform/automation/UiPoster.h"

namespace engine_test {

platform::HResult RecordingSink::Invoke(platform::DispId id, platform::InvokeKind,
                                        std::vector<platform::Variant>& args, platform::Variant*) {
    Event event{id, {}};
    // The args vector is only lent for the call, so each argument is copied out through Deref into
    // the recorded event.
    for (const platform::Variant& arg : args) event.args.push_back(arg.Deref());
    events.push_back(event);
    // Success is returned unconditionally, so the firing side treats every delivery as accepted.
    return platform::S_OK;
}

std::vector<RecordingSink::Event> RecordingSink::Of(platform::DispId id) const {
    std::vector<Event> out;
    for (const Event& event : events)
        if (event.id == id) out.push_back(event);
    return out;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        // False is returned only when done() has just been seen false after the deadline. Each
        // pump waits up to 20 ms, so the loop neither spins nor sleeps long past the condition.
        if (std::chrono::steady_clock::now() > end) return false;
        platform::WaitAndPumpPostedWork(std::chrono::milliseconds(20));
    }
    return true;
}

void RunAndDeliver(asio::io_context& io) {
    // poll runs only the handlers that are already ready and does not block. restart is needed
    // because poll leaves the io_context stopped once it runs out of work, and later poll calls
    // would do nothing.
    io.poll();
    io.restart();
    // Events that the handlers posted reach the sinks only through this pump.
    platform::PumpPostedWork();
}

void DrainPostedWork() {
    // The UI poster is cleared first, so draining runs on the plain queue. The loop repeats until
    // a pump runs nothing, because pumped work may post more work.
    platform::SetUiPoster(nullptr);
    while (platform::PumpPostedWork() > 0) {
    }
}

EngineTest::EngineTest() {
    DrainPostedWork();
    // The Data folder and the variable are in place before the test body builds any engine.
    std::filesystem::create_directories(EngineFolder() / "Data");
    setenv("KORVANA_ENGINE_FOLDER", EngineFolder().c_str(), 1);
}

EngineTest::~EngineTest() {
    unsetenv("KORVANA_ENGINE_FOLDER");
    DrainPostedWork();
}

std::filesystem::path EngineTest::SchemasFolder() {
    return std::filesystem::path(KORVANA_SOURCE_DIR) / "engine" / "Schemas";
}

void EngineTest::MakeFile(const std::filesystem::path& path, size_t size, int seed) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(4096, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) * 7 + i / 251) & 0xFF);
    // The 4096-byte block is written repeatedly and the last write is cut short: a size of 10000
    // writes 4096, 4096 and then 1808 bytes.
    while (size > 0) {
        size_t n = std::min(size, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        size -= n;
    }
}

std::string EngineTest::Sha1sumBase32(const std::filesystem::path& path) {
    std::string command = "sha1sum '" + path.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return "";
    char hex[41] = {};
    // sha1sum prints the 40 hex digits first, and reading at most 40 characters leaves the file
    // name unread. An empty result means the tool could not be run or printed nothing.
    if (std::fscanf(pipe.get(), "%40s", hex) != 1) return "";
    std::vector<uint8_t> bytes;
    // Each pair of hex digits becomes one byte, giving the 20-byte digest in the Base32 text form
    // that the engine uses.
    for (int i = 0; i < 40; i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return engine::EncodeBase32(bytes);
}

}  // namespace engine_test
