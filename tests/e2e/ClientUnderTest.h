#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QJsonValue>

#include "ChildProcess.h"

namespace e2e {

class VirtualDisplay;

// One installed Korvana as a user has it: a program folder laid out from the
// build (program, engine module, link opener, Gui, Schemas), a machine of its
// own (registry, runtime folder, home) under a temporary folder, and the
// running program, driven through the web engine's debugging port. Several
// can share one display: each has its own desktop session.
class ClientUnderTest {
  public:
    // Generous: a loaded two-core machine starts the web engine slowly.
    static constexpr std::chrono::seconds kLong{90};

    // Null (with the reason in *error) when the folders or the registration fail.
    static std::unique_ptr<ClientUnderTest> Install(VirtualDisplay& display, std::string* error);
    ~ClientUnderTest();
    ClientUnderTest(const ClientUnderTest&) = delete;
    ClientUnderTest& operator=(const ClientUnderTest&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    const std::filesystem::path& Program() const { return program_; }
    const std::map<std::string, std::string>& Environment() const { return env_; }
    std::string Log(const std::string& name) const;
    // The last part of every log, for a failed test's output.
    std::string Logs() const;

    // The client's own settings ([Local] of Data/GnuConfigEx.ini), written before start.
    void WriteLocal(const std::string& lines);
    // The engine's configuration (Data/GnuConfig.ini), written before start.
    void WriteEngineConfig(const std::string& text);

    bool Start();
    ChildProcess& Process() { return *korvana_; }
    // Ends the program (and everything it started).
    void Stop() { korvana_.reset(); }

    // The home page is loaded and has answered its network status questions.
    bool HomePageAnswers();
    std::optional<QJsonValue> Evaluate(const std::string& page, const std::string& expression);
    // Waits until the expression is true in the page.
    bool WaitFor(const std::string& page, const std::string& expression,
                 std::chrono::milliseconds timeout = kLong);
    // A page command, sent the way the page's own buttons send it, once the
    // page's script has loaded.
    bool Command(const std::string& page, const std::string& command);
    size_t Count(const std::string& page);
    bool InFront(const std::string& page);
    // The client's main window: its biggest top-level window (0 when none came up).
    unsigned long MainWindow();
    // A PNG of the page into `file`, when the page is open.
    void Screenshot(const std::string& page, const std::filesystem::path& file);

  private:
    explicit ClientUnderTest(VirtualDisplay& display) : display_(display) {}

    VirtualDisplay& display_;
    std::filesystem::path root_, program_;
    int port_ = 0;
    std::map<std::string, std::string> env_;
    std::unique_ptr<ChildProcess> korvana_;
};

}  // namespace e2e
