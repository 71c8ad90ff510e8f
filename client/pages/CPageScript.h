#pragma once

#include <string>
#include <vector>

#include "platform/automation/Dispatch.h"

// The script object of a page's loaded document, and calls of the page's
// script functions by name. A call hands the function one array of strings
// whose element 0 is the LAST argument (the pages read it that way).
// Failures are quiet: no script yet, a function the page does not define, a
// call that fails — the caller just gets false.
class CPageScript {
  public:
    CPageScript() = default;
    explicit CPageScript(platform::DispatchPtr script) : m_Script(std::move(script)) {}

    // Replaces the script object (null: none), releasing the previous one.
    void SetScript(platform::DispatchPtr script) { m_Script = std::move(script); }
    void Release() { m_Script.reset(); }
    bool HasScript() const { return m_Script != nullptr; }

    // Calls function with the arguments (first argument first). When result
    // is given it receives the function's string result, or "" for any other.
    bool Call(const std::string& function, const std::vector<std::string>& args,
              std::string* result = nullptr) const;

  private:
    platform::DispatchPtr m_Script;
};
