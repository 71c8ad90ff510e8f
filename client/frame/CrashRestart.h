#pragma once

#include <string>

// After start-up the client restarts itself when it crashes: a fatal signal
// (segmentation fault, bus error, illegal instruction, arithmetic fault,
// abort) waits 1000 ms, starts a new copy of the program file (no arguments)
// and ends this process with exit code -1. Nothing is saved.
//
// The handler does only what is safe inside a signal handler: the path is
// copied now, and the new copy is started with fork and exec.

// False when the path is too long to keep or the handlers cannot be set.
bool InstallCrashRestart(const std::string& programPath);

// The exit code of a process that ended through the handler.
inline constexpr int kCrashExitCode = -1;
