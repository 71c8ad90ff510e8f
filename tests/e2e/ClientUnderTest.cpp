/*
 * Sets up and drives one client installation for the end-to-end tests. Install builds a private
 * tree under a fresh temporary folder (logs, machine, runtime, home, program) and copies the build
 * output into the program folder. It then picks a loopback port for the web engine's debugging
 * endpoint and registers the engine module with regsvr, using the same environment the program
 * gets later. Start launches the program with that environment. Each page query then reaches it
 * through DevTools on that port, looking the page up again by file name every time. The destructor
 * ends the program before it deletes the tree.
 */
#include "ClientUnderTest.h"

#include <unistd.h>

#include <QFile>

#include <fstream>
#include <iterator>

#include "DevTools.h"
#include "VirtualDisplay.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

// Reads the whole file as bytes; a missing or unreadable file gives an empty string, which Logs
// skips.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::unique_ptr<ClientUnderTest> ClientUnderTest::Install(VirtualDisplay& display,
                                                          std::string* error) {
    // The client is built first so that every failure return after the folder exists removes that
    // folder again through the destructor.
    std::unique_ptr<ClientUnderTest> client(new ClientUnderTest(display));
    // mkdtemp replaces the trailing six X characters in place and creates the folder, so pattern
    // then holds the real path.
    char pattern[] = "/tmp/korvana-e2e-XXXXXX";
    if (!mkdtemp(pattern)) {
        *error = "no temporary folder";
        return nullptr;
    }
    client->root_ = pattern;
    client->program_ = client->root_ / "program";
    const fs::path& root = client->root_;
    std::error_code ec;
    // Creating program/Data also creates program/, which the copies below need as their target
    // folder.
    for (const char* folder : {"logs", "machine", "runtime", "home", "program/Data"})
        fs::create_directories(root / folder, ec);
    // The runtime folder is made owner-only, as an XDG_RUNTIME_DIR is expected to be.
    fs::permissions(root / "runtime", fs::perms::owner_all, ec);

    // The program folder as an installation has it.
    const fs::path out = KORVANA_OUT_DIR;
    // The files come from the build output folder named by KORVANA_OUT_DIR.
    for (const char* file : {"Korvana", "libkorvana-engine.so", "korvana-open"})
        fs::copy_file(out / file, client->program_ / file, ec);
    fs::copy(out / "Gui", client->program_ / "Gui", fs::copy_options::recursive, ec);
    fs::copy(out / "Schemas", client->program_ / "Schemas", fs::copy_options::recursive, ec);
    if (ec) {
        *error = "cannot lay out the program folder: " + ec.message();
        return nullptr;
    }
    // No traffic beyond loopback: the client does not connect at start.
    client->WriteLocal("AutoConnect=0\r\n");

    // The port is only known to be free at this moment; the web engine binds it later, when the
    // program starts with the variable below.
    client->port_ = DevTools::FreePort();
    if (client->port_ == 0) {
        *error = "no free port for the debugging endpoint";
        return nullptr;
    }
    // An empty value removes that variable from the inherited environment, so the host's Wayland
    // session, platform choice and engine folder are not passed on. DISPLAY points at the virtual
    // display.
    client->env_ = {
        {"PLATFORM_ROOT", (root / "machine").string()},
        {"XDG_RUNTIME_DIR", (root / "runtime").string()},
        {"HOME", (root / "home").string()},
        {"XDG_DATA_HOME", (root / "home/data").string()},
        {"XDG_CONFIG_HOME", (root / "home/config").string()},
        {"DISPLAY", display.Name()},
        {"WAYLAND_DISPLAY", ""},
        {"QT_QPA_PLATFORM", ""},
        {"KORVANA_ENGINE_FOLDER", ""},
        {"QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + std::to_string(client->port_)},
    };
    // The web engine's sandbox is switched off when the test runs as root.
    if (geteuid() == 0) client->env_["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
#if defined(__SANITIZE_ADDRESS__)
    // The web engine's own process-lifetime allocations would fail every
    // run; the unit tests look for our leaks.
    client->env_["ASAN_OPTIONS"] = "detect_leaks=0:new_delete_type_mismatch=0";
#endif
    // regsvr runs with the client's environment, so it registers into this client's machine
    // folder. A timeout yields nothing from RunToEnd, which also counts as a failure here.
    if (RunToEnd({(out / "regsvr").string(), (client->program_ / "libkorvana-engine.so").string()},
                 client->env_, client->Log("regsvr"), kLong) != 0) {
        *error = "registering the engine failed:\n" + ReadText(client->Log("regsvr"));
        return nullptr;
    }
    return client;
}

// The program and its process group are ended first, so nothing of it is left running against
// folders that are about to be removed.
ClientUnderTest::~ClientUnderTest() {
    korvana_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::string ClientUnderTest::Log(const std::string& name) const {
    return (root_ / "logs" / (name + ".log")).string();
}

// Joins the tail of every non-empty log. A 10000-byte log contributes bytes 6000 onward; a
// 300-byte log is included whole. A missing logs folder leaves the result empty.
std::string ClientUnderTest::Logs() const {
    std::string all;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_ / "logs", ec)) {
        const std::string log = ReadText(entry.path());
        if (log.empty()) continue;
        all += "--- " + entry.path().filename().string() + " (last part)\n" +
               log.substr(log.size() > 4000 ? log.size() - 4000 : 0) + "\n";
    }
    return all;
}

// Overwrites the whole file each time with a single [Local] section and CRLF line ends; to take
// effect, it must be called before Start.
void ClientUnderTest::WriteLocal(const std::string& lines) {
    std::ofstream(program_ / "Data/GnuConfigEx.ini") << "[Local]\r\n" << lines;
}

void ClientUnderTest::WriteEngineConfig(const std::string& text) {
    std::ofstream(program_ / "Data/GnuConfig.ini") << text;
}

bool ClientUnderTest::Start() {
    korvana_ = ChildProcess::Start({(program_ / "Korvana").string()}, env_, Log("korvana"));
    return korvana_ != nullptr;
}

// Polls the home page's badge text until it is non-empty and no longer says Checking, pumping the
// display's events between polls.
bool ClientUnderTest::HomePageAnswers() {
    return WaitUntil(
        [&] {
            const auto badge =
                Evaluate("home.html", "document.getElementById('g1-badge').textContent");
            return badge && !badge->toString().isEmpty() && !badge->toString().contains("Checking");
        },
        kLong, [&] { display_.Pump(); });
}

// Looks the page up anew on each call and uses the first match. Gives nothing when no such page is
// open yet or the script throws.
std::optional<QJsonValue> ClientUnderTest::Evaluate(const std::string& page,
                                                    const std::string& expression) {
    const std::vector<DevTools::Page> pages = DevTools(port_).PagesOf(page);
    if (pages.empty()) return std::nullopt;
    return DevTools(port_).Evaluate(pages.front(), expression);
}

bool ClientUnderTest::WaitFor(const std::string& page, const std::string& expression,
                              std::chrono::milliseconds timeout) {
    return WaitUntil(
        [&] {
            // Wrapping the expression in !!(...) turns any truthy value into a JSON boolean.
            const auto value = Evaluate(page, "!!(" + expression + ")");
            return value && value->toBool();
        },
        timeout);
}

bool ClientUnderTest::Command(const std::string& page, const std::string& command) {
    // Once window.Korvana exists, the comma expression sends the command and yields true. Before
    // the page's script sets it, the expression yields false without sending, so WaitFor retries
    // until the page is ready.
    return WaitFor(page, "window.Korvana ? (Korvana.send('" + command + "'), true) : false");
}

size_t ClientUnderTest::Count(const std::string& page) {
    return DevTools(port_).PagesOf(page).size();
}

// visibilityState is 'visible' only for the page being shown; a page that is not open gives
// nothing, and so false.
bool ClientUnderTest::InFront(const std::string& page) {
    const auto state = Evaluate(page, "document.visibilityState");
    return state && state->toString() == "visible";
}

// Polls until the display reports a window for the program's process; window stays 0 if none
// appears within kLong.
unsigned long ClientUnderTest::MainWindow() {
    unsigned long window = 0;
    WaitUntil([&] { return (window = display_.WindowOf(korvana_->Pid())) != 0; }, kLong);
    return window;
}

// Does nothing when the page is not open, the capture fails or the file cannot be opened.
void ClientUnderTest::Screenshot(const std::string& page, const fs::path& file) {
    const std::vector<DevTools::Page> pages = DevTools(port_).PagesOf(page);
    if (pages.empty()) return;
    if (const auto png = DevTools(port_).Screenshot(pages.front())) {
        QFile out(QString::fromStdString(file.string()));
        if (out.open(QIODevice::WriteOnly)) out.write(*png);
    }
}

}  // namespace e2e
