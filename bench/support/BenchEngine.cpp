/*
 * Supports the benchmarks with an in-process engine on loopback and with process-level tools for
 * timing, test files, hashing and child processes. The BenchEngine constructor fills in the
 * engine's preferences before it starts the Gnutella listener and the transfers, and the
 * destructor shuts the engine down. Share hands the share object a folder and waits until that
 * object reports it is idle. CpuSeconds and Wait read processor time from rusage or /proc.
 * GenerateRandomFile, ReadThrough and Sha1Of create, warm and check the files that a benchmark
 * moves.
 */
#include "BenchEngine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "engine/share/HashText.h"

extern char** environ;

namespace fs = std::filesystem;

namespace bench {

BenchEngine::BenchEngine(const fs::path& folder, bool ultrapeer) : folder_(folder) {
    fs::create_directories(folder / "Data");
    engine_ = std::make_unique<engine::Engine>(folder.string());
    engine::Preferences& prefs = engine_->Prefs();
    // Preferences are written before Listen, Start and Connect run, and the Partials and Downloads
    // paths come from the same folder_ that the accessors use.
    prefs.Put(6, platform::Variant(static_cast<uint32_t>(inet_addr("127.0.0.1"))));
    prefs.Put(17, platform::Variant(ultrapeer));
    prefs.Put(62, platform::Variant(Partials().string()));
    prefs.Put(33, platform::Variant(Downloads().string()));
    if (ultrapeer) engine_->Net().ForceMode(true, engine::Net::Gnutella);
    // Listen(0) leaves the port to the system. When it returns zero the constructor throws, so the
    // destructor never runs and the engine is released through the unique_ptr without Shutdown.
    port_ = engine_->Gnutella().Listen(0);
    if (!port_) throw std::runtime_error("the engine cannot listen on loopback");
    engine_->Transfers().Start();
    if (ultrapeer) engine_->Net().Connect(engine::Net::Gnutella);
}

BenchEngine::~BenchEngine() {
    engine_->Shutdown();
}

bool BenchEngine::Share(const fs::path& shared, std::chrono::seconds timeout) {
    engine_->Share().SetHashSpeed(100);
    engine_->Share().SetFolders({shared.string() + ", Recursive"}, false);
    return engine_->Share().WaitIdle(timeout);
}

fs::path TempFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp rewrites the trailing XXXXXX inside pattern, so the
    // returned string is the folder that was created.
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
    return pattern;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds are summed separately: 1.7 s of user time and 0.5 s of system time
    // give 1 + 1.2e6/1e6 = 2.2.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double CpuSeconds(pid_t process) {
    std::ifstream in("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The command name may hold spaces; the fields after it are plain.
    size_t close = text.rfind(')');
    // A missing or unreadable stat file gives empty text and therefore no ')'.
    if (close == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::string field;
    // Skipping ") " makes the state field index 0. A field is stored only when a space follows it,
    // so the last field on the line is never pushed, which does not matter because only indexes 11
    // and 12 are read.
    for (char c : text.substr(close + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    if (fields.size() < 13) return -1;
    double ticks =
        std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr);
    // The value is in clock ticks: 250 ticks at 100 per second give 2.5 seconds.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool GenerateRandomFile(const fs::path& file, uint64_t bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // The block is 1 MiB held as 131072 64-bit words.
    std::vector<uint64_t> block((1 << 20) / sizeof(uint64_t));
    // A fixed nonzero seed makes the output repeat from call to call, with the byte order of the
    // host.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (uint64_t written = 0; written < bytes && out;) {
        for (uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // The last write is cut to what is left: 2.5 MiB gives two full blocks and then 524288
        // bytes.
        size_t n = static_cast<size_t>(std::min<uint64_t>(bytes - written, block.size() * 8));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        written += n;
    }
    return static_cast<bool>(out);
}

void ReadThrough(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(1 << 20);
    // The data is thrown away, and a file that cannot be opened is skipped without notice.
    while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
}

std::string Sha1Of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
    std::vector<char> buffer(1 << 20);
    // The final short read sets failbit but gcount still reports the bytes it got, so the tail is
    // hashed before the loop ends.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0)
            EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(in.gcount()));
    }
    engine::Sha1Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest.data(), &length);
    EVP_MD_CTX_free(context);
    return engine::EncodeBase32(digest);
}

pid_t Spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return child;
}

int Wait(pid_t child, double* cpuSeconds) {
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return -1;
    if (cpuSeconds)
        *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // A child killed by a signal also gives -1, the same value as a failed wait.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bench
