/*
 * Implements a scripted page object. Registered names map to dispatch ids by position plus one,
 * Invoke logs each method call and answers from results_, and the query helpers read the log back
 * in the program's argument order. Pages receive a single array whose element 0 is the last
 * argument, so the log keeps elements as received and Arguments reverses them.
 */
#include "client/support/FakePage.h"

#include <algorithm>

namespace testing_support {

std::vector<std::string> FakePage::Call::Arguments() const {
    // Reversal example: elements {"c","b","a"} give arguments {"a","b","c"}.
    return {elements.rbegin(), elements.rend()};
}

FakePage::FakePage() : FakePage({"SetData", "OnUpdate"}) {}

FakePage::FakePage(std::vector<std::string> functions) : functions_(std::move(functions)) {}

void FakePage::Define(const std::string& function) {
    // Defining a name twice keeps its first position, so ids already handed out stay valid.
    if (std::find(functions_.begin(), functions_.end(), function) == functions_.end())
        functions_.push_back(function);
}

void FakePage::SetResult(const std::string& function, platform::Variant result) {
    results_[function] = std::move(result);
}

platform::HResult FakePage::GetIDsOfNames(const std::string& name, platform::DispId& id) {
    auto found = std::find(functions_.begin(), functions_.end(), name);
    if (found == functions_.end()) return platform::DISP_E_UNKNOWNNAME;
    // Example: with {"SetData","OnUpdate"}, "OnUpdate" is found at index 1 and gets id 2.
    id = static_cast<platform::DispId>(found - functions_.begin()) + 1;
    return platform::S_OK;
}

platform::HResult FakePage::Invoke(platform::DispId id, platform::InvokeKind kind,
                                   std::vector<platform::Variant>& args,
                                   platform::Variant* result) {
    // Ids outside 1..size and any property get or put are refused without being logged, so only
    // method calls reach calls.
    if (id < 1 || static_cast<size_t>(id) > functions_.size() ||
        kind != platform::InvokeKind::Method)
        return platform::DISP_E_MEMBERNOTFOUND;
    Call call{functions_[id - 1], args, {}};
    // Elements are collected only for a call with exactly one array argument; any other call keeps
    // raw but has no elements, so its Arguments() is empty.
    if (args.size() == 1 && args[0].Type() == platform::VarType::Array) {
        const platform::SafeArray array = args[0].ToArray();
        for (const platform::Variant& element : array.Elements())
            call.elements.push_back(element.ToString());
    }
    calls.push_back(call);
    if (result) {
        auto found = results_.find(call.function);
        *result = found != results_.end() ? found->second : platform::Variant();
    }
    return platform::S_OK;
}

std::vector<std::vector<std::string>> FakePage::CallsTo(const std::string& function) const {
    std::vector<std::vector<std::string>> found;
    for (const Call& call : calls)
        if (call.function == function) found.push_back(call.Arguments());
    return found;
}

std::vector<std::string> FakePage::SetDataItems() const {
    std::vector<std::string> items;
    for (const auto& arguments : CallsTo("SetData"))
        items.push_back(arguments.empty() ? std::string() : arguments.front());
    return items;
}

std::vector<std::string> FakePage::FunctionsCalled() const {
    std::vector<std::string> names;
    for (const Call& call : calls) names.push_back(call.function);
    return names;
}

}  // namespace testing_support
