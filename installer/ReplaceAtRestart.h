#pragma once

#include <string>

// Prepares a substitute for a file that cannot be written now (it is in use):
// a new empty file named "qzx….tmp" in the target's folder, recorded to be
// moved over the target at the next log-in. Returns the substitute's path in
// the target's form. Raises ESetupError when the substitute cannot be created
// or the move cannot be recorded (the substitute is then removed again).
std::string ReplaceAtRestart(const std::string& target);
