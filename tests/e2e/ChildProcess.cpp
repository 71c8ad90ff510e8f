/*
 * Starts and supervises test child processes with posix_spawn. Each child gets its own process
 * group, default signal handling, stdin from /dev/null, and stdout and stderr appended to a log
 * file. WaitForExit polls waitpid and caches the exit code, which Running and Signal consult;
 * EndGroup ends the whole group and is run by the destructor. RunToEnd and WaitUntil are polling
 * helpers built on these.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The child's environment is the current one with the changes applied. An empty value removes a
// variable rather than setting it empty, and the result comes out sorted by name.
std::vector<std::string> Environment(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals)
            variables[std::string(*entry, static_cast<size_t>(equals - *entry))] = equals + 1;
    }
    for (const auto& [name, value] : changes) {
        if (value.empty())
            variables.erase(name);
        else
            variables[name] = value;
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : variables) out.push_back(name + "=" + value);
    return out;
}

// The pointers aim into texts, so texts must stay alive and unchanged until the spawn; the
// trailing nullptr ends the list as exec-style calls require.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Deaths by signal map to 128 plus the signal number, as shells report them: SIGKILL (9) gives
    // 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& arguments,
                                                  const std::map<std::string, std::string>& changes,
                                                  const std::string& logFile, int descriptor3) {
    // Copied because Pointers needs mutable strings to take char* from.
    std::vector<std::string> args = arguments;
    std::vector<std::string> env = Environment(changes);
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, logFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // File actions run in order, so stderr duplicates the stdout just opened and both streams land
    // in the same log file.
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    // An optional descriptor from the caller becomes descriptor 3 in the child.
    if (descriptor3 >= 0) posix_spawn_file_actions_adddup2(&files, descriptor3, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Process group 0 makes the child lead a new group whose id equals its pid, which EndGroup
    // relies on. An empty mask and default dispositions for all signals keep the parent's signal
    // setup out of the child.
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);

    pid_t pid = 0;
    // argv[0] is used as the program path as given, without a PATH search.
    const int error = posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (error != 0) return nullptr;
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::~ChildProcess() {
    EndGroup();
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    // Once the child is reaped, the cached code is returned without calling waitpid again on a pid
    // that is no longer this child's.
    if (exitCode_) return exitCode_;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exitCode_ = ExitCodeOf(status);
            return exitCode_;
        }
        // A waitpid error is recorded as exit code -1, so later calls return it from the cache.
        if (done < 0) {
            exitCode_ = -1;
            return exitCode_;
        }
        // A zero timeout checks once and returns nullopt while the child runs, which is what
        // Running relies on.
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool ChildProcess::Running() {
    return !WaitForExit(std::chrono::milliseconds(0));
}

void ChildProcess::Signal(int signal) const {
    // Nothing is sent once the child has been reaped.
    if (!exitCode_) kill(pid_, signal);
}

void ChildProcess::EndGroup(std::chrono::milliseconds grace) {
    // The group outlives its leader when the leader started others.
    kill(-pid_, SIGTERM);
    const auto deadline = Clock::now() + grace;
    // Signal 0 only tests whether any group member still exists; the leader is reaped meanwhile,
    // so its exit code is kept.
    while (Clock::now() < deadline && kill(-pid_, 0) == 0) {
        WaitForExit(std::chrono::milliseconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // SIGKILL goes to whatever survived the grace period, and the leader is then reaped with up to
    // two seconds of waiting.
    kill(-pid_, SIGKILL);
    WaitForExit(std::chrono::milliseconds(2000));
}

std::optional<int> RunToEnd(const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& changes,
                            const std::string& logFile, std::chrono::milliseconds timeout) {
    const std::unique_ptr<ChildProcess> process = ChildProcess::Start(arguments, changes, logFile);
    // nullopt covers both a failed spawn and a timeout; on timeout the destructor of process ends
    // its group.
    if (!process) return std::nullopt;
    return process->WaitForExit(timeout);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               const std::function<void()>& whileWaiting) {
    const auto deadline = Clock::now() + timeout;
    // done is checked before the deadline, so a condition that is already true succeeds even with
    // a zero timeout; whileWaiting runs between checks, about every 50 ms plus its own time.
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        if (whileWaiting) whileWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace e2e
