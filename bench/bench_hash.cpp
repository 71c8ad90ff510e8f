// bench_hash: how fast the engine's hasher hashes a shared file at hash
// speed 100, against sha1sum on the same file in the same run, and how
// much memory hashing takes (the file is streamed, so it stays flat).
//
//   bench_hash [--size MB] [--folder DIR]
//
// Generates a file of --size MB (default 1024) in a temporary folder under
// --folder (default $TMPDIR or /tmp), reads it once so both sides start from
// the page cache, then times the hasher and sha1sum twice each in turn and
// prints the best times, the speed ratio hasher/sha1sum (goal: at least
// 0.90) and the resident memory before hashing and at its peak while
// hashing. Exits non-zero when the digests differ.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/share/HashText.h"
#include "engine/share/Hasher.h"
#include "support/BenchEngine.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// kB of a /proc/self/status line such as "VmHWM:".
long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// Lets VmHWM start again from the current resident size.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The engine's hasher thread, as the shared-files library uses it.
double TimeHasher(const fs::path& file, std::string& sha1, long& peakKb) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    engine::Hasher hasher([&](const engine::Hasher::Job&, const engine::Hasher::Result& result) {
        std::lock_guard lock(mutex);
        sha1 = result.outcome == engine::Hasher::Outcome::Hashed ? result.sha1 : "";
        finished = true;
        done.notify_all();
    });
    hasher.SetSpeed(100);
    struct stat st {};
    ::stat(file.c_str(), &st);
    engine::Hasher::Job job{
        file.string(), static_cast<uint64_t>(st.st_size),
        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    ResetPeak();
    auto start = Clock::now();
    hasher.Enqueue(job);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    peakKb = std::max(peakKb, StatusKb("VmHWM:"));
    return seconds;
}

double TimeSha1sum(const fs::path& file, std::string& sha1) {
    std::string command = "sha1sum '" + file.string() + "'";
    auto start = Clock::now();
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char hex[41] = {};
    bool read = pipe && std::fscanf(pipe.get(), "%40s", hex) == 1;
    pipe.reset();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<uint8_t> digest;
    for (int i = 0; read && i < 40; i += 2)
        digest.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    sha1 = read ? engine::EncodeBase32(digest) : "";
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t megabytes = 1024;
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = tmp && *tmp ? tmp : "/tmp";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--size") {
            megabytes = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (option == "--folder") {
            base = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: bench_hash [--size MB] [--folder DIR]\n");
            return 2;
        }
    }
    std::string pattern = (base / "bench_hash-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("bench_hash: temporary folder");
        return 1;
    }
    fs::path folder = pattern;
    fs::path file = folder / "shared.bin";
    std::printf("generating %llu MB in %s\n", static_cast<unsigned long long>(megabytes),
                folder.c_str());
    if (!bench::GenerateRandomFile(file, megabytes << 20)) {
        std::fprintf(stderr, "bench_hash: cannot write %s\n", file.c_str());
        fs::remove_all(folder);
        return 1;
    }
    bench::ReadThrough(file);

    long before = StatusKb("VmRSS:");
    long peak = 0;
    double bestHasher = 1e99, bestSha1sum = 1e99;
    std::string ours, theirs;
    for (int round = 0; round < 2; ++round) {
        bestHasher = std::min(bestHasher, TimeHasher(file, ours, peak));
        bestSha1sum = std::min(bestSha1sum, TimeSha1sum(file, theirs));
    }
    fs::remove_all(folder);

    double mb = static_cast<double>(megabytes);
    std::printf("engine hasher (speed 100): %.3f s, %.0f MB/s\n", bestHasher, mb / bestHasher);
    std::printf("sha1sum:                   %.3f s, %.0f MB/s\n", bestSha1sum, mb / bestSha1sum);
    std::printf("ratio hasher/sha1sum: %.2f (goal: at least 0.90)\n", bestSha1sum / bestHasher);
    std::printf("resident memory: %ld kB before hashing, %ld kB at the peak while hashing\n",
                before, peak);
    if (ours.empty() || ours != theirs) {
        std::fprintf(stderr, "bench_hash: digests differ: %s / %s\n", ours.c_str(), theirs.c_str());
        return 1;
    }
    std::printf("SHA-1 %s (both)\n", ours.c_str());
    return 0;
}
