#pragma once

#include <functional>

// Helpers shared by the windowed half's tests. The program's one
// QtApplication exists from the start of the first test to the end of the
// last (QtTestEnvironment.cpp).

namespace qt_test {

// Runs the message loop until done() holds. The cap only keeps a broken
// build from hanging; no test depends on how long anything takes.
bool RunUntil(const std::function<bool()>& done);

}  // namespace qt_test
