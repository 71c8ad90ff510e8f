/*
 * Starts a program from an argument list with posix_spawn in a session of its own, then hands the
 * child to a detached thread that waits for it, so the call returns as soon as the child exists
 * and no zombie is left.
 */
#include "platform/Spawn.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

bool SpawnDetached(const std::vector<std::string>& arguments, std::string* error) {
    if (arguments.empty() || arguments[0].empty()) {
        if (error) *error = "the command is empty";
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // posix_spawn finds the end of argv by this null pointer.
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const std::string& program = arguments[0];
    const int failure =
        program.find('/') == std::string::npos
            ? posix_spawnp(&child, program.c_str(), nullptr, &attributes, argv.data(), environ)
            : posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0) {
        // posix_spawn returns the error number instead of setting errno, so that number goes
        // straight to strerror.
        if (error) *error = "could not start " + program + ": " + std::strerror(failure);
        return false;
    }
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

}  // namespace platform
