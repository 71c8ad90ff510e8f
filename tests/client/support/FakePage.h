#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/automation/Variant.h"

namespace testing_support {

// A loaded page's script object: it defines a set of functions (names are
// case-sensitive, as in script) and records every call. Calls arrive the way
// pages receive them: one argument, an array of strings whose element 0 is
// the LAST argument.
class FakePage : public platform::Dispatch {
  public:
    struct Call {
        std::string function;
        std::vector<platform::Variant> raw;  // the arguments exactly as passed
        std::vector<std::string> elements;   // the array's elements, element 0 first

        // The arguments in the program's order (first argument first).
        std::vector<std::string> Arguments() const;
    };

    // Defines "SetData" and "OnUpdate", which every page has.
    FakePage();
    explicit FakePage(std::vector<std::string> functions);

    void Define(const std::string& function);
    // What a function returns (an empty variant unless set).
    void SetResult(const std::string& function, platform::Variant result);

    platform::HResult GetIDsOfNames(const std::string& name, platform::DispId& id) override;
    platform::HResult Invoke(platform::DispId id, platform::InvokeKind kind,
                             std::vector<platform::Variant>& args,
                             platform::Variant* result) override;

    // Calls of one function, in order, each as its arguments in program order.
    std::vector<std::vector<std::string>> CallsTo(const std::string& function) const;
    // The single item of every "SetData" call, in order.
    std::vector<std::string> SetDataItems() const;
    // The names of the functions called, in order.
    std::vector<std::string> FunctionsCalled() const;

    std::vector<Call> calls;

  private:
    std::vector<std::string> functions_;  // dispatch id = position + 1
    std::map<std::string, platform::Variant> results_;
};

}  // namespace testing_support
