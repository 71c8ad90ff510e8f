#include "platform/Shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <mutex>
#include <thread>

#include "platform/Paths.h"

extern char** environ;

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

// The desktop's opener, started without a shell so that no part of the path
// can become a command; reaped in the background so it leaves no zombie.
bool OpenWithDesktop(const std::string& path) {
    const std::string host = ToHostPath(path).string();
    const char* argv[] = {"xdg-open", host.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

template <class Handler>
Handler CurrentHandler(Handler& slot) {
    std::lock_guard<std::mutex> lock(handlerMutex);
    return slot;
}

template <class Handler>
Handler Replace(Handler& slot, Handler handler) {
    std::lock_guard<std::mutex> lock(handlerMutex);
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
