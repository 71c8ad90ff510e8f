#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Engine.h"

namespace bench {

// One engine started in-process for a benchmark, as the engine tests start
// theirs: its own folder, listening on a free loopback port, the transfers
// running; an ultrapeer also forces that mode and connects to the network.
// Shut down when destroyed.
class BenchEngine {
  public:
    BenchEngine(const std::filesystem::path& folder, bool ultrapeer);
    ~BenchEngine();
    BenchEngine(const BenchEngine&) = delete;
    BenchEngine& operator=(const BenchEngine&) = delete;

    engine::Engine& operator*() { return *engine_; }
    engine::Engine* operator->() { return engine_.get(); }
    uint16_t Port() const { return port_; }
    std::filesystem::path Partials() const { return folder_ / "Partials"; }
    std::filesystem::path Downloads() const { return folder_ / "Downloads"; }

    // Shares the folder (with its subfolders) at hash speed 100 and waits
    // until the scan and the hashing are done; false on timeout.
    bool Share(const std::filesystem::path& shared, std::chrono::seconds timeout);

  private:
    std::filesystem::path folder_;
    std::unique_ptr<engine::Engine> engine_;
    uint16_t port_ = 0;
};

// A temporary folder under $TMPDIR (or /tmp) named after the prefix.
std::filesystem::path TempFolder(const std::string& prefix);
// Processor seconds (user + system) of this process, and of another process
// of ours by its id (-1 when it cannot be read).
double CpuSeconds();
double CpuSeconds(pid_t process);
// A file of `bytes` pseudo-random bytes (the same every time); false when
// it cannot be written.
bool GenerateRandomFile(const std::filesystem::path& file, uint64_t bytes);
// Reads a file once so that what follows starts from the page cache.
void ReadThrough(const std::filesystem::path& file);
// Base32 SHA-1 of a file, empty when it cannot be read.
std::string Sha1Of(const std::filesystem::path& file);
// Starts a program (looked up on PATH) with those arguments; its id, or -1.
pid_t Spawn(const std::vector<std::string>& arguments);
// Waits for a child: its exit status (-1 when it did not exit normally)
// and, when asked, the processor seconds it used.
int Wait(pid_t child, double* cpuSeconds = nullptr);

}  // namespace bench
