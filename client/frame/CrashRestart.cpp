#include "client/frame/CrashRestart.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace {

char g_programPath[PATH_MAX];
volatile sig_atomic_t g_crashing = 0;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void OnFatalSignal(int) {
    if (g_crashing) {
        // Another thread is restarting the program already; it ends us.
        for (;;) pause();
    }
    g_crashing = 1;

    timespec delay{1, 0};
    while (nanosleep(&delay, &delay) != 0) {
    }
    const pid_t child = fork();
    if (child == 0) {
        // The fatal signal is blocked while its handler runs, and a blocked
        // mask survives exec: the new copy must start with none.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        char* const arguments[] = {g_programPath, nullptr};
        execv(g_programPath, arguments);
        _exit(127);
    }
    _exit(kCrashExitCode);
}

}  // namespace

bool InstallCrashRestart(const std::string& programPath) {
    if (programPath.empty() || programPath.size() >= sizeof g_programPath) return false;
    std::memcpy(g_programPath, programPath.c_str(), programPath.size() + 1);

    struct sigaction action {};
    action.sa_handler = &OnFatalSignal;
    sigemptyset(&action.sa_mask);
    bool ok = true;
    for (int signal : kFatalSignals) ok = sigaction(signal, &action, nullptr) == 0 && ok;
    return ok;
}
