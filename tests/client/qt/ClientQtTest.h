#pragma once

#include <functional>
#include <string>

// Helpers of the client window tests. The program's one QtApplication exists
// from the start of the first test to the end of the last.

namespace client_qt_test {

// Runs the message loop until done() holds. The cap only keeps a broken
// build from hanging; no test depends on how long anything takes.
bool RunUntil(const std::function<bool()>& done);

// The source tree's client folder, whose Gui folder the tests show.
std::string ClientFolder();

}  // namespace client_qt_test
