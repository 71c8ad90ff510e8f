/*
 * Sends each message box to one process-wide handler or, when none is set, writes it to standard
 * error and answers at once. The handler lives in a function-local static guarded by one mutex.
 * MessageBox copies the handler under the lock and calls the copy after releasing it, so a handler
 * may call MessageBox or SetMessageBoxHandler without deadlocking.
 */
#include "platform/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

std::mutex handlerMutex;
MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

// Only the low nibble chooses the answer: a yes/no box is answered Yes, and every other box,
// OK/Cancel included, is answered OK.
int FirstButton(unsigned flags) {
    return (flags & 0xF) == kMbYesNo ? kIdYes : kIdOk;
}

}  // namespace

int MessageBoxToStandardError(std::string_view text, std::string_view caption, unsigned flags) {
    std::string line(caption);
    line += ": ";
    // A terminal shows a bare CR as a return to the start of the line, which
    // would overwrite the first line with the second.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            line += '\n';
            // CR LF counts as one break, so it gives one newline, not two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += text[i];
        }
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return FirstButton(flags);
}

int MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
    MessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> lock(handlerMutex);
        handler = Handler();
    }
    if (handler) return handler(std::string(text), std::string(caption), flags);
    return MessageBoxToStandardError(text, caption, flags);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> lock(handlerMutex);
    MessageBoxHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

bool MessageBoxIsInteractive() {
    std::lock_guard<std::mutex> lock(handlerMutex);
    return static_cast<bool>(Handler());
}

}  // namespace platform
