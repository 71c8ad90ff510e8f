#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// A program the test starts, in a process group of its own so that it and
// everything it starts (web engine helpers, a copy started after a crash)
// can be ended together. Output goes to a log file. Destroying it ends the
// whole group.
class ChildProcess {
  public:
    // The environment is this process's with `changes` applied (an empty
    // value removes a variable). `descriptor3`, when given, becomes the
    // program's descriptor 3. Null when the program cannot be started.
    static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments,
                                               const std::map<std::string, std::string>& changes,
                                               const std::string& logFile, int descriptor3 = -1);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // The exit code (128 + signal for a signal), once it has ended within
    // the time; nothing while it runs.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    bool Running();
    void Signal(int signal) const;
    // Ends the group: SIGTERM, then SIGKILL for what is left after `grace`.
    void EndGroup(std::chrono::milliseconds grace = std::chrono::milliseconds(5000));

  private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_;
    std::optional<int> exitCode_;
};

// Runs a program to its end (bounded); its exit code, or nothing on timeout.
std::optional<int> RunToEnd(const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& changes,
                            const std::string& logFile, std::chrono::milliseconds timeout);

// Polls `done` (also running `whileWaiting`) until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               const std::function<void()>& whileWaiting = {});

}  // namespace e2e
