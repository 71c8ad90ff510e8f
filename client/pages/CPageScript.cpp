/*
 * Calls a page script function by name, packing all arguments into a single array in reverse
 * order.
 */
#include "client/pages/CPageScript.h"

#include "platform/automation/SafeArray.h"
#include "platform/automation/Variant.h"

bool CPageScript::Call(const std::string& function, const std::vector<std::string>& args,
                       std::string* result) const {
    // Our own reference: the call may run page code that replaces the script.
    const platform::DispatchPtr script = m_Script;
    if (!script) return false;
    platform::DispId id = 0;
    if (platform::Failed(script->GetIDsOfNames(function, id))) return false;

    std::vector<platform::Variant> elements;
    elements.reserve(args.size());
    // Reversed so that element 0 holds the last argument: args {"a","b"} reach the page as
    // ["b","a"].
    for (auto arg = args.rbegin(); arg != args.rend(); ++arg) elements.emplace_back(*arg);
    std::vector<platform::Variant> callArgs{
        platform::Variant(platform::SafeArray(std::move(elements)))};

    platform::Variant value;
    if (platform::Failed(script->Invoke(id, platform::InvokeKind::Method, callArgs, &value)))
        return false;
    // A non-string result, such as a number, leaves "" in result, while the call still returns
    // true.
    if (result)
        *result = value.Type() == platform::VarType::String ? value.ToString() : std::string();
    return true;
}
