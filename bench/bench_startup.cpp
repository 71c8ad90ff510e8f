// bench_startup: Korvana's start-up against a bare web engine program.
//
//   bench_startup [rounds]     (default 5; needs Xvfb)
//
// On a virtual display of its own, with a machine and program folder of its
// own (as the whole-program tests set them up; the client does not connect
// to the networks), it prints:
//   - the time from starting each program to the first completed load of the
//     home template — Korvana, and bench_bare_webengine loading the same file
//     — both seen the same way (the web engine's debugging port, polled),
//     in alternating rounds; the ratio of the medians (goal <= 1.5);
//   - Korvana's resident memory after start-up: its own process, and with
//     the web engine's helper processes;
//   - the processor time Korvana (all its processes) uses over 60 s while
//     idle with the home page open and the window active, as a share of one
//     core (goal under 2 %).

#include <signal.h>
#include <unistd.h>

#include <QJsonValue>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "DevTools.h"
#include "VirtualDisplay.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Processes of a process group, from /proc.
std::vector<pid_t> GroupMembers(pid_t group) {
    std::vector<pid_t> members;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state;
        long parent = 0, pgrp = 0;
        fields >> state >> parent >> pgrp;
        if (pgrp == group) members.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return members;
}

// Resident set in KiB.
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// User + system processor time in clock ticks.
long long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15; ++i) {
        fields >> field;
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

long long GroupCpuTicks(pid_t group) {
    long long ticks = 0;
    for (pid_t pid : GroupMembers(group)) ticks += CpuTicks(pid);
    return ticks;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Setup {
    fs::path root, program;
    std::map<std::string, std::string> env;
};

Setup Prepare(const std::string& display) {
    Setup setup;
    char pattern[] = "/tmp/korvana-bench-XXXXXX";
    setup.root = mkdtemp(pattern);
    setup.program = setup.root / "program";
    for (const char* folder : {"machine", "runtime", "home", "program/Data"})
        fs::create_directories(setup.root / folder);
    fs::permissions(setup.root / "runtime", fs::perms::owner_all);
    const fs::path out = KORVANA_OUT_DIR;
    for (const char* file : {"Korvana", "libkorvana-engine.so", "korvana-open"})
        fs::copy_file(out / file, setup.program / file);
    fs::copy(out / "Gui", setup.program / "Gui", fs::copy_options::recursive);
    fs::copy(out / "Schemas", setup.program / "Schemas", fs::copy_options::recursive);
    std::ofstream(setup.program / "Data/GnuConfigEx.ini")
        << "[Local]\r\nAutoConnect=0\r\nShowSplash=0\r\n";
    setup.env = {
        {"PLATFORM_ROOT", (setup.root / "machine").string()},
        {"XDG_RUNTIME_DIR", (setup.root / "runtime").string()},
        {"HOME", (setup.root / "home").string()},
        {"XDG_DATA_HOME", (setup.root / "home/data").string()},
        {"XDG_CONFIG_HOME", (setup.root / "home/config").string()},
        {"DISPLAY", display},
        {"WAYLAND_DISPLAY", ""},
        {"QT_QPA_PLATFORM", ""},
        {"KORVANA_ENGINE_FOLDER", ""},
    };
    e2e::RunToEnd({(out / "regsvr").string(), (setup.program / "libkorvana-engine.so").string()},
                  setup.env, (setup.root / "regsvr.log").string(), 60s);
    return setup;
}

// Starts a program and returns the seconds until its page `file` has
// completed its first load; the program is left running in `process`.
double TimeToLoaded(const std::vector<std::string>& arguments, Setup& setup,
                    const std::string& file, std::unique_ptr<e2e::ChildProcess>& process) {
    const int port = e2e::DevTools::FreePort();
    std::map<std::string, std::string> env = setup.env;
    env["QTWEBENGINE_REMOTE_DEBUGGING"] = "127.0.0.1:" + std::to_string(port);
    const e2e::DevTools devTools(port);
    const auto start = Clock::now();
    process = e2e::ChildProcess::Start(arguments, env, (setup.root / "program.log").string());
    const bool loaded = e2e::WaitUntil(
        [&] {
            for (const auto& page : devTools.PagesOf(file)) {
                const auto state = devTools.Evaluate(page, "document.readyState");
                if (state && state->toString() == "complete") return true;
            }
            return false;
        },
        120s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return loaded ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string error;
    auto display = e2e::VirtualDisplay::Start("/dev/null", &error);
    if (!display) {
        std::fprintf(stderr, "bench_startup: %s\n", error.c_str());
        return 1;
    }
    Setup setup = Prepare(display->Name());
    const fs::path out = KORVANA_OUT_DIR;
    const std::string home = (setup.program / "Gui/Templates/home.html").string();

    std::vector<double> korvana, bare;
    for (int round = 0; round < rounds; ++round) {
        std::unique_ptr<e2e::ChildProcess> process;
        bare.push_back(TimeToLoaded({(out / "bench_bare_webengine").string(), home}, setup,
                                    "home.html", process));
        process.reset();
        korvana.push_back(
            TimeToLoaded({(setup.program / "Korvana").string()}, setup, "home.html", process));
        process.reset();
        std::printf("round %d: Korvana %.3f s, bare web engine %.3f s\n", round + 1, korvana.back(),
                    bare.back());
    }
    const double ratio = Median(korvana) / Median(bare);
    std::printf(
        "start-up to the home page: Korvana %.3f s, bare %.3f s (medians), ratio %.2f (goal <= "
        "1.5)\n",
        Median(korvana), Median(bare), ratio);

    // Memory and idle processor time of one more, long-running start.
    std::unique_ptr<e2e::ChildProcess> process;
    TimeToLoaded({(setup.program / "Korvana").string()}, setup, "home.html", process);
    std::this_thread::sleep_for(5s);  // let the start settle
    long total = 0;
    for (pid_t pid : GroupMembers(process->Pid())) total += ResidentKiB(pid);
    std::printf(
        "resident memory after start-up: Korvana %.1f MiB, with web engine helpers %.1f MiB\n",
        ResidentKiB(process->Pid()) / 1024.0, total / 1024.0);
    const long long before = GroupCpuTicks(process->Pid());
    const auto idleStart = Clock::now();
    std::this_thread::sleep_for(60s);
    const long long used = GroupCpuTicks(process->Pid()) - before;
    const double seconds = std::chrono::duration<double>(Clock::now() - idleStart).count();
    std::printf("processor time while idle over %.0f s: %.2f %% of one core (goal < 2 %%)\n",
                seconds, 100.0 * double(used) / double(sysconf(_SC_CLK_TCK)) / seconds);
    process.reset();
    display.reset();
    std::error_code ec;
    fs::remove_all(setup.root, ec);
    return 0;
}
