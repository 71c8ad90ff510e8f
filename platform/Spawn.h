#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts a program without a shell (no part of an argument can become a
// command), in a session of its own so it outlives us, and reaps it in the
// background so it leaves no zombie. arguments[0] is looked up on PATH when
// it holds no '/'. On failure *error (when given) says why.
bool SpawnDetached(const std::vector<std::string>& arguments, std::string* error = nullptr);

}  // namespace platform
