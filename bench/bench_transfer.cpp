// bench_transfer: how fast one engine downloads a large file from another
// over loopback, against curl fetching the same file from a local nginx in
// the same run, and how closely the upload limit holds.
//
//   bench_transfer [--size MB] [--folder DIR] [--limit-seconds N]
//
// Generates a --size MB file (default 1024) in a temporary folder under
// --folder (default $TMPDIR or /tmp). The uploading engine runs in a child
// process sharing that folder; the downloading engine runs in this one and
// fetches the file through its download table, as a download from a search
// result does. nginx (started here on a free loopback port with a
// configuration of its own in the temporary folder) serves the same folder
// to curl. Both pairs run twice in turn from the page cache; the best times
// count. Prints both rates, the ratio engines/curl (goal: at least 0.8) to
// the last byte and to the completed file (the engine checks the SHA-1 and
// moves the file into the downloads folder before it calls it complete),
// and the processor seconds per MiB of each side.
//
// Then the uploading engine's upload limit is set to 500 KB/s (the
// engine's KB is 1024 bytes) and a download runs for --limit-seconds
// (default 20): prints the rate measured from the first byte, its
// deviation from 500 KB/s (goal: within 10 %) and the slowest and fastest
// single second.
//
// Every downloaded copy is checked against the shared file's SHA-1; the exit
// status is non-zero when one differs or a transfer fails.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/BenchEngine.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr char kFileName[] = "transfer.bin";
constexpr float kLimitKBps = 500;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

uint64_t SizeOf(const fs::path& file) {
    std::error_code ec;
    uint64_t size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

// Bytes written into a partial file. The downloader writes each chunk at
// its offset, so the partial can be sparse and its size says little.
uint64_t Written(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_blocks) * 512 : 0;
}

// ---- the uploading engine, in a child process ----

// Shares the folder, reports "<port> <sha1>", then obeys "limit <KB/s>"
// lines (answering "ok") until "quit" or the end of its input.
int RunUploader(const fs::path& folder, const fs::path& shared, int input, int output) {
    FILE* in = fdopen(input, "r");
    FILE* out = fdopen(output, "w");
    bench::BenchEngine server(folder, false);
    std::string sha1;
    if (server.Share(shared, 600s))
        for (int32_t id : server->Share().FileIds())
            if (auto file = server->Share().FindFile(id)) sha1 = file->sha1;
    std::fprintf(out, "%u %s\n", server.Port(), sha1.empty() ? "-" : sha1.c_str());
    std::fflush(out);
    char line[128];
    while (std::fgets(line, sizeof line, in)) {
        if (std::strncmp(line, "limit ", 6) == 0) {
            server->Prefs().Put(48, platform::Variant(std::strtof(line + 6, nullptr)));
            std::fprintf(out, "ok\n");
            std::fflush(out);
        } else {
            break;
        }
    }
    return 0;
}

struct Uploader {
    pid_t pid = -1;
    FILE* to = nullptr;
    FILE* from = nullptr;
    uint16_t port = 0;
    std::string sha1;

    bool Start(const fs::path& folder, const fs::path& shared) {
        int down[2], up[2];
        if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0) return false;
        // Forked before this process starts any thread of its own.
        pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) {
            ::close(down[1]);
            ::close(up[0]);
            std::_Exit(RunUploader(folder, shared, down[0], up[1]));
        }
        ::close(down[0]);
        ::close(up[1]);
        to = fdopen(down[1], "w");
        from = fdopen(up[0], "r");
        char hash[64] = {};
        unsigned int p = 0;
        if (std::fscanf(from, "%u %63s", &p, hash) != 2 || std::string(hash) == "-") return false;
        port = static_cast<uint16_t>(p);
        sha1 = hash;
        return true;
    }
    bool Limit(float kbps) {
        std::fprintf(to, "limit %g\n", static_cast<double>(kbps));
        std::fflush(to);
        char answer[16] = {};
        return std::fscanf(from, "%15s", answer) == 1 && std::string(answer) == "ok";
    }
    void Stop() {
        if (to) std::fclose(to);
        if (pid > 0) bench::Wait(pid);
        if (from) std::fclose(from);
        to = from = nullptr;
        pid = -1;
    }
};

// ---- nginx ----

uint16_t FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool Accepts(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// One nginx process (no master, no daemon) serving `root`, with every file
// it writes inside `folder`. Sendfile is on, as distributions ship it.
pid_t StartNginx(const fs::path& folder, const fs::path& root, uint16_t& port) {
    fs::create_directories(folder);
    port = FreePort();
    std::string f = folder.string();
    std::ofstream(folder / "nginx.conf")
        << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        << "pid " << f << "/nginx.pid;\nerror_log " << f << "/error.log;\n"
        << "events { worker_connections 16; }\n"
        << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
        << "  client_body_temp_path " << f << "/body;\n  proxy_temp_path " << f << "/proxy;\n"
        << "  fastcgi_temp_path " << f << "/fastcgi;\n  uwsgi_temp_path " << f << "/uwsgi;\n"
        << "  scgi_temp_path " << f << "/scgi;\n"
        << "  default_type application/octet-stream;\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << root.string()
        << ";\n  }\n}\n";
    std::string program = fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
    pid_t pid =
        bench::Spawn({program, "-p", f + "/", "-c", f + "/nginx.conf", "-e", f + "/error.log"});
    if (pid < 0) return -1;
    for (int i = 0; i < 100 && !Accepts(port); ++i) std::this_thread::sleep_for(50ms);
    if (!Accepts(port)) {
        ::kill(pid, SIGTERM);
        bench::Wait(pid);
        return -1;
    }
    return pid;
}

// ---- the rounds ----

struct Round {
    bool ok = false;
    double toLastByte = 0;  // seconds from the request
    double toComplete = 0;  // seconds until the file was in the downloads folder
    double cpuUp = 0;       // processor seconds of the uploading side
    double cpuDown = 0;     // and of the downloading side
    double cpuDownToLastByte = 0;
};

Round EngineRound(bench::BenchEngine& client, const Uploader& server, uint64_t size) {
    Round round;
    fs::path partial = client.Partials() / (server.sha1 + ".part");
    double up = bench::CpuSeconds(server.pid), down = bench::CpuSeconds();
    auto start = Clock::now();
    int32_t id = client->Downloads().Add(kFileName, size, server.sha1,
                                         {{inet_addr("127.0.0.1"), server.port, false}});
    std::optional<engine::DownloadTable::Download> d;
    while (Since(start) < 600) {
        std::this_thread::sleep_for(5ms);
        d = client->Downloads().Find(id);
        if (!d || d->status == engine::kDownloadStopped) break;
        if (!round.toLastByte &&
            (Written(partial) >= size || d->status == engine::kDownloadCompleted)) {
            round.toLastByte = Since(start);
            round.cpuDownToLastByte = bench::CpuSeconds() - down;
        }
        if (d->status == engine::kDownloadCompleted) {
            round.toComplete = Since(start);
            break;
        }
    }
    round.cpuUp = bench::CpuSeconds(server.pid) - up;
    round.cpuDown = bench::CpuSeconds() - down;
    if (!round.toComplete) {
        std::fprintf(stderr, "bench_transfer: the engine download did not complete: %s\n",
                     d ? d->reason.c_str() : "removed");
        return round;
    }
    round.ok = bench::Sha1Of(d->path) == server.sha1;
    if (!round.ok) std::fprintf(stderr, "bench_transfer: the engine's copy differs\n");
    fs::remove(d->path);
    client->Downloads().ClearCompleted();
    return round;
}

Round CurlRound(const std::string& url, const fs::path& out, pid_t nginx, uint64_t size,
                const std::string& sha1) {
    Round round;
    double up = bench::CpuSeconds(nginx);
    auto start = Clock::now();
    pid_t curl = bench::Spawn({"curl", "-s", "--fail", "-o", out.string(), url});
    int status = curl < 0 ? -1 : bench::Wait(curl, &round.cpuDown);
    round.toLastByte = round.toComplete = Since(start);
    round.cpuUp = bench::CpuSeconds(nginx) - up;
    round.cpuDownToLastByte = round.cpuDown;
    round.ok = status == 0 && SizeOf(out) == size && bench::Sha1Of(out) == sha1;
    if (!round.ok) std::fprintf(stderr, "bench_transfer: curl failed or its copy differs\n");
    fs::remove(out);
    return round;
}

void KeepBest(Round& best, const Round& round, bool byComplete) {
    double a = byComplete ? round.toComplete : round.toLastByte;
    double b = byComplete ? best.toComplete : best.toLastByte;
    if (!best.ok || a < b) best = round;
}

// A download from the limited uploader for `seconds`, measured from the
// first byte: the average rate and the slowest and fastest second, in KB/s.
bool LimitedRate(bench::BenchEngine& client, const Uploader& server, uint64_t size, int seconds,
                 double& average, double& slowest, double& fastest) {
    fs::path partial = client.Partials() / (server.sha1 + ".part");
    int32_t id = client->Downloads().Add(kFileName, size, server.sha1,
                                         {{inet_addr("127.0.0.1"), server.port, false}});
    auto waitStart = Clock::now();
    while (Written(partial) == 0 && Since(waitStart) < 30) std::this_thread::sleep_for(1ms);
    uint64_t first = Written(partial);
    if (!first) return false;
    auto start = Clock::now();
    uint64_t last = first;
    slowest = 1e99;
    fastest = 0;
    for (int second = 1; second <= seconds; ++second) {
        std::this_thread::sleep_until(start + std::chrono::seconds(second));
        uint64_t now = Written(partial);
        double rate = static_cast<double>(now - last) / 1024.0;
        slowest = std::min(slowest, rate);
        fastest = std::max(fastest, rate);
        last = now;
    }
    average = static_cast<double>(last - first) / 1024.0 / Since(start);
    client->Downloads().Remove(id);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t megabytes = 1024;
    int limitSeconds = 20;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--size") {
            megabytes = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (option == "--folder") {
            base = argv[i + 1];
        } else if (option == "--limit-seconds") {
            limitSeconds = std::atoi(argv[i + 1]);
        } else {
            std::fprintf(stderr,
                         "usage: bench_transfer [--size MB] [--folder DIR] [--limit-seconds N]\n");
            return 2;
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("TMPDIR", base.c_str(), 1);
    fs::path folder = bench::TempFolder("bench-transfer");
    setenv("PLATFORM_ROOT", folder.c_str(), 1);
    // nginx, started as root, serves files as an unprivileged user.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::path shared = folder / "shared";
    fs::create_directories(shared);
    uint64_t size = megabytes << 20;
    std::printf("generating %llu MB in %s\n", static_cast<unsigned long long>(megabytes),
                folder.c_str());
    int failures = 0;
    Uploader server;
    pid_t nginx = -1;
    uint16_t nginxPort = 0;
    if (!bench::GenerateRandomFile(shared / kFileName, size) ||
        !server.Start(folder / "server", shared) ||
        (nginx = StartNginx(folder / "nginx", shared, nginxPort)) < 0) {
        std::fprintf(stderr, "bench_transfer: cannot set up (disk space, nginx installed?)\n");
        server.Stop();
        fs::remove_all(folder);
        return 1;
    }
    bench::ReadThrough(shared / kFileName);
    {
        bench::BenchEngine client(folder / "client", false);
        std::string url = "http://127.0.0.1:" + std::to_string(nginxPort) + "/" + kFileName;
        Round engineLast, engineDone, curl;
        for (int i = 0; i < 2; ++i) {
            Round e = EngineRound(client, server, size);
            Round c = CurlRound(url, folder / "curl.bin", nginx, size, server.sha1);
            failures += !e.ok + !c.ok;
            if (e.ok) {
                KeepBest(engineLast, e, false);
                KeepBest(engineDone, e, true);
            }
            if (c.ok) KeepBest(curl, c, true);
        }
        double mib = static_cast<double>(size) / (1 << 20);
        if (engineLast.ok && curl.ok) {
            std::printf("%.0f MiB over loopback, best of 2 rounds each\n", mib);
            std::printf(
                "  engine to engine: last byte after %.2f s (%.0f MiB/s), "
                "completed after %.2f s (%.0f MiB/s)\n",
                engineLast.toLastByte, mib / engineLast.toLastByte, engineDone.toComplete,
                mib / engineDone.toComplete);
            std::printf("  nginx to curl:    %.2f s (%.0f MiB/s)\n", curl.toComplete,
                        mib / curl.toComplete);
            std::printf(
                "  ratio engines/curl: %.2f to the last byte, %.2f to the completed file "
                "(goal: at least 0.80)\n",
                curl.toComplete / engineLast.toLastByte, curl.toComplete / engineDone.toComplete);
            std::printf(
                "  processor seconds per MiB (fastest completed round):\n"
                "    uploading engine %.5f, downloading engine %.5f (%.5f to the last byte, "
                "the rest is the SHA-1 check), both %.5f\n"
                "    nginx            %.5f, curl               %.5f, both %.5f\n",
                engineDone.cpuUp / mib, engineDone.cpuDown / mib,
                engineDone.cpuDownToLastByte / mib, (engineDone.cpuUp + engineDone.cpuDown) / mib,
                curl.cpuUp / mib, curl.cpuDown / mib, (curl.cpuUp + curl.cpuDown) / mib);
        }

        double average = 0, slowest = 0, fastest = 0;
        if (limitSeconds > 0 && server.Limit(kLimitKBps) &&
            LimitedRate(client, server, size, limitSeconds, average, slowest, fastest)) {
            double deviation = (average - kLimitKBps) / kLimitKBps * 100;
            std::printf("upload limit %.0f KB/s (1 KB = 1024 bytes), %d s from the first byte\n",
                        static_cast<double>(kLimitKBps), limitSeconds);
            std::printf(
                "  average %.1f KB/s, deviation %+.1f %% (goal: within 10 %%); "
                "single seconds %.1f to %.1f KB/s\n",
                average, deviation, slowest, fastest);
        } else if (limitSeconds > 0) {
            std::fprintf(stderr, "bench_transfer: the limited download did not start\n");
            ++failures;
        }
    }
    server.Stop();
    ::kill(nginx, SIGTERM);
    bench::Wait(nginx);
    fs::remove_all(folder);
    if (failures) std::fprintf(stderr, "bench_transfer: %d transfers failed\n", failures);
    return failures ? 1 : 0;
}
