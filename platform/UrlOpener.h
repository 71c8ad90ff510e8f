#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

// Opens a link the way the Windows shell opens a registered scheme: the
// scheme's HKEY_CLASSES_ROOT\<scheme>\shell\open key says which program takes
// it ("command") and how to hand it to a running copy ("ddeexec" with its
// "Application" and "Topic" keys). The link goes by DDE when a server
// answers; otherwise the command is started and the DDE execute is retried
// until the program takes it or the time is up.
//
// The command runs without a shell and the link is substituted into the
// arguments only after the command line has been split, so no link can ever
// become a command or an extra argument.

namespace platform {

enum class UrlOpenOutcome {
    Delivered,    // a DDE server acknowledged the link
    Started,      // no DDE entry: the command was started with the link
    NotAccepted,  // the DDE server refused the topic or did not process the link
    NoHandler,    // the scheme is not registered (or the text is not a link)
    StartFailed,  // the command could not be started
    NoAnswer,     // the command was started but no server took the link in time
};

struct UrlOpenResult {
    UrlOpenOutcome outcome = UrlOpenOutcome::NoHandler;
    // A sentence for the user.
    std::string message;
};

struct UrlOpenOptions {
    // One DDE connect or execute.
    std::chrono::milliseconds transactionTimeout{5000};
    // How long to keep trying after the command was started, and how often.
    std::chrono::milliseconds retryFor{15000};
    std::chrono::milliseconds retryEvery{250};
};

// The scheme of a link ("magnet" of "magnet:?xt=..."), or "" when the text is
// not a link. Two characters at least, so that a drive letter ("C:\x") is
// never taken for a scheme.
std::string UrlScheme(std::string_view url);

UrlOpenResult OpenUrl(std::string_view url, const UrlOpenOptions& options = {});

// The exit code of korvana-open for an outcome: 0 when the link reached a
// program, a distinct non-zero number for each failure.
int UrlOpenExitCode(UrlOpenOutcome outcome);

// A registered command line split into its arguments the way Windows splits
// one (white space separates, double quotes group and are removed), with %1,
// %L and %l replaced by the link in each argument and %% by %. The program
// (argument 0) stays in the registry's form; callers map it to a host path.
std::vector<std::string> CommandArguments(std::string_view commandLine, std::string_view url);

// The ddeexec text with %1, %L and %l replaced by the link and %% by %.
std::string DdeCommandText(std::string_view ddeexec, std::string_view url);

}  // namespace platform
