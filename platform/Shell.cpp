/*
 * Routes ShellExecute and BrowseForFolder to replaceable handlers, falling back to xdg-open and to
 * an immediate cancel when no handler is set. Both handler slots are function-local statics
 * guarded by one mutex. Callers copy the handler under the lock and call it after releasing it, so
 * a handler can itself call a Set function without blocking on the lock.
 */
#include "platform/Shell.h"

#include <mutex>

#include "platform/Paths.h"
#include "platform/Spawn.h"

namespace platform {

namespace {

std::mutex handlerMutex;

ShellExecuteHandler& ExecuteHandler() {
    static ShellExecuteHandler handler;
    return handler;
}

FolderPickerHandler& PickerHandler() {
    static FolderPickerHandler handler;
    return handler;
}

// The desktop's opener; nothing in the path can become a command.
bool OpenWithDesktop(const std::string& path) {
    // The verb is ignored here; the path is turned into host form and passed as a single argument.
    return SpawnDetached({"xdg-open", ToHostPath(path).string()});
}

template <class Handler>
Handler CurrentHandler(Handler& slot) {
    // Returning a copy lets the call run unlocked, and a handler replaced meanwhile still finishes
    // its call.
    std::lock_guard<std::mutex> lock(handlerMutex);
    return slot;
}

template <class Handler>
Handler Replace(Handler& slot, Handler handler) {
    std::lock_guard<std::mutex> lock(handlerMutex);
    // The old handler moves into previous; an empty new handler makes later calls use the
    // fallback.
    Handler previous = std::move(slot);
    slot = std::move(handler);
    return previous;
}

}  // namespace

bool ShellExecute(std::string_view verb, std::string_view path) {
    if (ShellExecuteHandler handler = CurrentHandler(ExecuteHandler()))
        return handler(std::string(verb), std::string(path));
    return OpenWithDesktop(std::string(path));
}

ShellExecuteHandler SetShellExecuteHandler(ShellExecuteHandler handler) {
    return Replace(ExecuteHandler(), std::move(handler));
}

std::optional<std::string> BrowseForFolder(void* owner, std::string_view title) {
    if (FolderPickerHandler handler = CurrentHandler(PickerHandler()))
        return handler(owner, std::string(title));
    return std::nullopt;
}

FolderPickerHandler SetFolderPickerHandler(FolderPickerHandler handler) {
    return Replace(PickerHandler(), std::move(handler));
}

}  // namespace platform
