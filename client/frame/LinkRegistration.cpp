/*
 * Registers, checks and removes the link schemes under the classes root. WriteLinkScheme builds
 * each scheme's tree: a description, an icon, an open command that passes the link as "%L", and
 * DDE keys naming the service and topic. ApplyLinkHandlerFlags writes a scheme when its flag is
 * on, and deletes it only when its command names this program. It then reports which schemes name
 * the program.
 */
#include "client/frame/LinkRegistration.h"

#include "platform/Format.h"
#include "platform/Registry.h"

using platform::RegKey;
using platform::RegRoot;

namespace {

// Every change of the registry is saved to disk at once; a value that
// already holds the text is left alone, so registering again at each start
// costs no writes.
void SetText(RegKey& key, std::string_view name, std::string_view text) {
    platform::RegValue current;
    // A value of another type that holds the same text is still rewritten.
    if (key.QueryValue(name, current) == platform::kRegOk && current.type == platform::kRegSz &&
        current.text == text)
        return;
    key.SetString(name, text);
}

// Sets the key's default value; false when the key cannot be made, and then
// nothing under it is written either.
bool CreateWithDefault(const RegKey& parent, std::string_view name, std::string_view value,
                       RegKey& out) {
    if (parent.CreateSub(name, out) != platform::kRegOk) return false;
    SetText(out, "", value);
    return true;
}

}  // namespace

void WriteLinkScheme(const LinkScheme& scheme, std::string_view programPath,
                     std::string_view serviceName) {
    RegKey key;
    if (RegKey::Create(RegRoot::ClassesRoot, scheme.name, key) != platform::kRegOk) return;
    const std::string_view description = scheme.description;
    SetText(key, "", description);
    // All three schemes' descriptions start with "URL:", so each one gets the empty "URL Protocol"
    // value.
    if (description.starts_with("URL:")) SetText(key, "URL Protocol", "");

    const std::string path(programPath);
    RegKey icon;
    // Gives "\"path\",-128" as the icon. Failing to make this key does not stop the rest.
    CreateWithDefault(key, "DefaultIcon", "\"" + path + "\",-" + std::to_string(kMainIconResource),
                      icon);

    RegKey shell, open, command, ddeexec, application, topic;
    // Without shell or open there is nowhere to put command and ddeexec, so writing stops here.
    if (key.CreateSub("shell", shell) != platform::kRegOk) return;
    if (shell.CreateSub("open", open) != platform::kRegOk) return;
    CreateWithDefault(open, "command", "\"" + path + "\" \"%L\"", command);
    // Application and Topic are written only when ddeexec itself could be made.
    if (CreateWithDefault(open, "ddeexec", "%1", ddeexec)) {
        CreateWithDefault(ddeexec, "Application", serviceName, application);
        CreateWithDefault(ddeexec, "Topic", "URL", topic);
    }
}

bool LinkSchemeRegisteredTo(std::string_view scheme, std::string_view programPath) {
    if (programPath.empty()) return false;
    RegKey command;
    if (RegKey::Open(RegRoot::ClassesRoot, std::string(scheme) + "\\shell\\open\\command",
                     command) != platform::kRegOk)
        return false;
    std::string text;
    if (command.QueryString("", text) != platform::kRegOk) return false;
    // A substring match, so a command text that wraps the path in quotes and adds "%L" still
    // counts.
    return platform::ToLowerAscii(text).find(platform::ToLowerAscii(programPath)) !=
           std::string::npos;
}

void DeleteLinkScheme(std::string_view scheme) {
    RegKey root;
    if (RegKey::Open(RegRoot::ClassesRoot, "", root) != platform::kRegOk) return;
    root.DeleteTree(scheme);
}

std::vector<std::string> ApplyLinkHandlerFlags(bool handleMagnetLinks, bool handleGnutellaLinks,
                                               std::string_view programPath,
                                               std::string_view serviceName) {
    const auto apply = [&](const LinkScheme& scheme, bool handle) {
        if (handle)
            WriteLinkScheme(scheme, programPath, serviceName);
        else if (LinkSchemeRegisteredTo(scheme.name, programPath))
            DeleteLinkScheme(scheme.name);
    };
    apply(kMagnetScheme, handleMagnetLinks);
    apply(kGnutellaScheme, handleGnutellaLinks);
    apply(kGnetScheme, handleGnutellaLinks);

    std::vector<std::string> ours;
    // Checked after all writes and deletes, so the list reflects the registry as this call left
    // it.
    for (const LinkScheme& scheme : kLinkSchemes)
        if (LinkSchemeRegisteredTo(scheme.name, programPath)) ours.emplace_back(scheme.name);
    return ours;
}
