/*
 * Opens a link through the handler registered for its scheme. ReadHandler reads the scheme's
 * shell\open command and ddeexec entries. OpenUrl then either starts the command with the link, or
 * sends the DDE execute text. When no DDE server answers, it starts the command and retries
 * delivery until options.retryFor runs out. Substitute fills the link into each argument and into
 * the DDE text, and Finish and UrlOpenExitCode turn a DDE status and an outcome into a message and
 * an exit code.
 */
#include "platform/UrlOpener.h"

#include <chrono>
#include <memory>
#include <thread>

#include "platform/Dde.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Spawn.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Copies text, replacing %1, %L, %l and %* with the link and %% with one %; any other % and a % at
// the very end stay as they are. Example: -open %1 100%% with the link a:b gives -open a:b 100%.
std::string Substitute(std::string_view text, std::string_view url) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size()) {
            const char code = text[i + 1];
            if (code == '1' || code == 'L' || code == 'l' || code == '*') {
                out += url;
                ++i;
                continue;
            }
            if (code == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The unnamed value of parent\subKey, or an empty string when that subkey cannot be opened.
std::string DefaultValue(const RegKey& parent, std::string_view subKey) {
    RegKey key;
    std::string value;
    if (parent.OpenSub(subKey, key) == kRegOk) key.QueryString("", value);
    return value;
}

// How one scheme is registered: command is the raw command line, and the DDE fields are filled
// only when a ddeexec key exists.
struct Handler {
    std::string command;
    bool hasDdeExec = false;
    std::string ddeText;
    std::string application;
    std::string topic;
};

bool ReadHandler(const std::string& scheme, Handler& handler) {
    RegKey open;
    if (RegKey::Open(RegRoot::ClassesRoot, scheme + "\\shell\\open", open) != kRegOk) return false;
    handler.command = DefaultValue(open, "command");
    RegKey ddeexec;
    if (open.OpenSub("ddeexec", ddeexec) == kRegOk) {
        handler.hasDdeExec = true;
        // A ddeexec key without a readable default value sends the link alone.
        if (ddeexec.QueryString("", handler.ddeText) != kRegOk) handler.ddeText = "%1";
        handler.application = DefaultValue(ddeexec, "Application");
        handler.topic = DefaultValue(ddeexec, "Topic");
    }
    // The shell's own defaults: the program's file name without extension,
    // and the "System" topic.
    if (handler.hasDdeExec && handler.application.empty()) {
        // Only the program is needed here, so the line is split with an empty link.
        const std::vector<std::string> arguments = CommandArguments(handler.command, "");
        if (!arguments.empty()) {
            handler.application = ExtractFileName(arguments[0]);
            const std::string extension = ExtractFileExt(handler.application);
            // Cuts as many characters off the end as ExtractFileExt returned, leaving the bare
            // program name as the DDE service name.
            handler.application.resize(handler.application.size() - extension.size());
        }
    }
    if (handler.hasDdeExec && handler.topic.empty()) handler.topic = "System";
    // A scheme counts as handled with either a command or a ddeexec key; OpenUrl copes with a
    // ddeexec key that has no command.
    return !handler.command.empty() || handler.hasDdeExec;
}

// The program, detached into a session of its own so that it outlives the
// opener and its terminal; reaped in the background while we still run.
bool StartCommand(std::vector<std::string> arguments, std::string& error) {
    if (arguments.empty() || arguments[0].empty()) {
        error = "the registered command is empty";
        return false;
    }
    // Only the program is mapped from the registry's form to a host path; the other arguments are
    // passed as split.
    arguments[0] = ToHostPath(arguments[0]).string();
    return SpawnDetached(arguments, &error);
}

// One delivery attempt.
DdeStatus Deliver(const Handler& handler, const std::string& text, const UrlOpenOptions& options,
                  uint32_t& answer) {
    // Connect and Execute each get options.transactionTimeout; a failed connect returns its own
    // status, so OpenUrl can tell NoServer apart from other failures.
    std::unique_ptr<DdeConversation> conversation;
    const DdeStatus connected = DdeConversation::Connect(handler.application, handler.topic,
                                                         options.transactionTimeout, conversation);
    if (connected != DdeStatus::Ok) return connected;
    return conversation->Execute(text, options.transactionTimeout, answer);
}

UrlOpenResult Finish(DdeStatus status, uint32_t answer, const Handler& handler) {
    const std::string& name = handler.application;
    switch (status) {
        case DdeStatus::Ok:
            // The DDE_FACK bit of the execute's answer says the server processed the text; an Ok
            // transaction without it is reported as not accepted.
            if (answer & DDE_FACK)
                return {UrlOpenOutcome::Delivered, "The link was handed to " + name + "."};
            return {UrlOpenOutcome::NotAccepted, name + " did not accept the link."};
        case DdeStatus::Refused:
            return {UrlOpenOutcome::NotAccepted,
                    name + " refused the conversation on the topic \"" + handler.topic + "\"."};
        default:
            return {UrlOpenOutcome::NoAnswer,
                    "Could not hand the link to " + name + ": " + DdeStatusText(status) + "."};
    }
}

}  // namespace

std::string UrlScheme(std::string_view url) {
    const size_t colon = url.find(':');
    // A colon at index 0 or 1 gives no scheme: C:\x has it at 1 and is read as a drive, not a
    // link.
    if (colon == std::string_view::npos || colon < 2) return {};
    for (size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // The first character must be a letter; later ones may also be digits, '+', '-' or '.'. So
        // 1a:x is no link, and svn+ssh:x gives svn+ssh.
        if (!letter && !(i > 0 && other)) return {};
    }
    return std::string(url.substr(0, colon));
}

std::vector<std::string> CommandArguments(std::string_view commandLine, std::string_view url) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (char c : commandLine) {
        // Quotes toggle grouping and are dropped, but they also start an argument, so a bare pair
        // of quotes yields an empty argument.
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            // The link goes in only after the split, so spaces or quotes in it never create or
            // break arguments. Example: "C:\App\a.exe" "%1" with the link x:y gives C:\App\a.exe
            // and x:y.
            if (inArgument) arguments.push_back(Substitute(current, url));
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // The last argument has no trailing white space to end it.
    if (inArgument) arguments.push_back(Substitute(current, url));
    return arguments;
}

std::string DdeCommandText(std::string_view ddeexec, std::string_view url) {
    return Substitute(ddeexec, url);
}

UrlOpenResult OpenUrl(std::string_view url, const UrlOpenOptions& options) {
    const std::string scheme = UrlScheme(url);
    if (scheme.empty())
        return {UrlOpenOutcome::NoHandler, "\"" + std::string(url) + "\" is not a link."};
    Handler handler;
    if (!ReadHandler(scheme, handler))
        return {UrlOpenOutcome::NoHandler,
                "No program is registered to open " + scheme + ": links."};

    std::string error;
    // Without a ddeexec key the command alone carries the link, and success means only that the
    // program started.
    if (!handler.hasDdeExec) {
        if (!StartCommand(CommandArguments(handler.command, url), error))
            return {UrlOpenOutcome::StartFailed, "Could not open the link: " + error + "."};
        return {UrlOpenOutcome::Started, "The link was handed to " + handler.command + "."};
    }

    const std::string text = DdeCommandText(handler.ddeText, url);
    uint32_t answer = 0;
    DdeStatus status = Deliver(handler, text, options, answer);
    // Any answer other than NoServer, good or bad, is final; only a missing server makes starting
    // the program worthwhile.
    if (status != DdeStatus::NoServer) return Finish(status, answer, handler);

    // Nobody serves the name: start the program and give it time to come up.
    if (handler.command.empty())
        return {UrlOpenOutcome::NoAnswer, handler.application +
                                              " is not running and no command "
                                              "is registered to start it."};
    if (!StartCommand(CommandArguments(handler.command, url), error))
        return {UrlOpenOutcome::StartFailed, "Could not open the link: " + error + "."};
    // Each retry waits retryEvery first, so with the defaults (15000 ms, every 250 ms) there are
    // up to about 60 attempts; an attempt begun just before the deadline can run past it by its
    // transaction timeouts.
    const auto deadline = Clock::now() + options.retryFor;
    while (status == DdeStatus::NoServer && Clock::now() < deadline) {
        std::this_thread::sleep_for(options.retryEvery);
        status = Deliver(handler, text, options, answer);
    }
    // Still no server at the deadline; any other status, Refused included, goes to Finish.
    if (status == DdeStatus::NoServer)
        return {UrlOpenOutcome::NoAnswer,
                handler.application + " was started but did not take the link in time."};
    return Finish(status, answer, handler);
}

int UrlOpenExitCode(UrlOpenOutcome outcome) {
    switch (outcome) {
        case UrlOpenOutcome::Delivered:
        case UrlOpenOutcome::Started:
            return 0;
        case UrlOpenOutcome::NotAccepted:
            return 1;
        case UrlOpenOutcome::NoHandler:
            return 3;
        case UrlOpenOutcome::StartFailed:
            return 4;
        case UrlOpenOutcome::NoAnswer:
            return 5;
    }
    // Reached only for a value outside the enumerators.
    return 1;
}

}  // namespace platform
