// Two Korvana clients on one machine, each with its own installation and
// desktop session, find and fetch each other's files through their pages:
// one acts as ultrapeer, the other connects to it as a leaf by the home
// page's connect form. Only loopback is used.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "ClientUnderTest.h"
#include "DevTools.h"
#include "VirtualDisplay.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::ClientUnderTest;
using e2e::VirtualDisplay;
using e2e::WaitUntil;

namespace {

constexpr auto kLong = ClientUnderTest::kLong;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Content that is not all one byte, so a misplaced range would show.
std::string Content(const std::string& seed, size_t size) {
    std::string text;
    text.reserve(size);
    uint32_t x = 2166136261u;
    for (char c : seed) x = (x ^ static_cast<unsigned char>(c)) * 16777619u;
    while (text.size() < size) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        text.push_back(static_cast<char>('a' + x % 26));
    }
    return text;
}

// A string literal for page script.
std::string Js(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

class TwoClientsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        display_ = VirtualDisplay::Start(testing::TempDir() + "korvana-two-xvfb.log", &error);
        ASSERT_TRUE(display_) << error;
        ultrapeer_ = ClientUnderTest::Install(*display_, &error);
        ASSERT_TRUE(ultrapeer_) << error;
        leaf_ = ClientUnderTest::Install(*display_, &error);
        ASSERT_TRUE(leaf_) << error;
        if (const char* shots = std::getenv("KORVANA_SCREENSHOTS"); shots && *shots)
            screenshots_ = shots;
    }

    void TearDown() override {
        for (auto* client : {&ultrapeer_, &leaf_})
            if (*client && HasFailure()) std::cerr << (*client)->Logs();
        leaf_.reset();
        ultrapeer_.reset();
        display_.reset();
    }

    // The engine's configuration: its port, its role, where downloads go and
    // one shared folder holding `file`.
    static void Configure(ClientUnderTest& client, int port, bool ultrapeer,
                          const std::string& file, const std::string& content) {
        const fs::path root = client.Root();
        fs::create_directories(root / "share");
        std::ofstream(root / "share" / file, std::ios::binary) << content;
        client.WriteEngineConfig(
            "[Connect]\r\nForcedPort=" + std::to_string(port) +
            "\r\nSupernodeAble=" + (ultrapeer ? "1" : "0") + "\r\n[Transfer]\r\nDownloadFolder=" +
            (root / "downloads").string() + "\r\nPartialsFolder=" + (root / "partials").string() +
            "\r\n[SharedFolders]\r\n1=" + (root / "share").string() + ", Recursive\r\n");
    }

    // Searches from the client's search page until a result named `name`
    // shows (the other side may still be hashing its files), then downloads it.
    static bool FindAndDownload(ClientUnderTest& client, const std::string& words,
                                const std::string& name) {
        if (!client.Command("home.html", "ShowSearch")) return false;
        const std::string row =
            "[...document.querySelectorAll('#results tr[data-id]')].find(r => "
            "r.cells[0].textContent.includes(" +
            Js(name) + "))";
        const bool found = WaitUntil(
            [&] {
                client.Evaluate("search.html",
                                "document.getElementById('query').value = " + Js(words) +
                                    "; document.getElementById('search-form').requestSubmit()");
                return client.WaitFor("search.html", row, 15s);
            },
            kLong);
        if (!found) return false;
        const auto clicked = client.Evaluate(
            "search.html", "(" + row + ").querySelector('[data-act=get]').click(), true");
        return clicked && clicked->toBool();
    }

    static bool Arrived(ClientUnderTest& client, const std::string& name,
                        const std::string& content) {
        const fs::path file = client.Root() / "downloads" / name;
        return WaitUntil([&] { return ReadText(file) == content; }, kLong);
    }

    void Screenshot(ClientUnderTest& client, const std::string& page, const std::string& name) {
        if (!screenshots_.empty()) client.Screenshot(page, screenshots_ / (name + ".png"));
    }

    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<ClientUnderTest> ultrapeer_, leaf_;
    fs::path screenshots_;
};

TEST_F(TwoClientsTest, EachFindsAndFetchesTheOthersFileThroughItsPages) {
    const int ultrapeerPort = e2e::DevTools::FreePort();
    const int leafPort = e2e::DevTools::FreePort();
    ASSERT_NE(ultrapeerPort, 0);
    ASSERT_NE(leafPort, 0);
    const std::string alpha = Content("alpha", 300 * 1024 + 17);
    const std::string beta = Content("beta", 200 * 1024 + 5);
    Configure(*ultrapeer_, ultrapeerPort, true, "alpha notes.txt", alpha);
    Configure(*leaf_, leafPort, false, "beta notes.txt", beta);

    ASSERT_TRUE(ultrapeer_->Start());
    ASSERT_TRUE(leaf_->Start());
    ASSERT_TRUE(ultrapeer_->HomePageAnswers());
    ASSERT_TRUE(leaf_->HomePageAnswers());

    // Both start connecting to Gnutella from the home page; the leaf then
    // names the ultrapeer in the connect form.
    for (ClientUnderTest* client : {ultrapeer_.get(), leaf_.get()})
        ASSERT_TRUE(
            client->WaitFor("home.html", "document.getElementById('g1-toggle').click() || true"));
    ASSERT_TRUE(
        leaf_->WaitFor("home.html",
                       "(document.getElementById('host').value = '127.0.0.1', "
                       "document.getElementById('port').value = '" +
                           std::to_string(ultrapeerPort) +
                           "', document.getElementById('connect-form').requestSubmit(), true)"));
    const std::string connected = "document.querySelectorAll('#g1nodes tr[data-id]').length > 0";
    ASSERT_TRUE(leaf_->WaitFor("home.html", connected));
    ASSERT_TRUE(ultrapeer_->WaitFor("home.html", connected));
    Screenshot(*leaf_, "home.html", "two-clients-leaf-home");

    // The leaf finds and fetches the ultrapeer's file ...
    ASSERT_TRUE(FindAndDownload(*leaf_, "alpha notes", "alpha notes.txt"));
    Screenshot(*leaf_, "search.html", "two-clients-leaf-search");
    EXPECT_TRUE(Arrived(*leaf_, "alpha notes.txt", alpha));
    ASSERT_TRUE(leaf_->Command("search.html", "ShowTransfers"));
    EXPECT_TRUE(
        leaf_->WaitFor("transfers.html", "document.body.innerText.includes('alpha notes.txt')"));
    Screenshot(*leaf_, "transfers.html", "two-clients-leaf-transfers");

    // ... and the ultrapeer the leaf's, which only a query routed to the leaf finds.
    ASSERT_TRUE(FindAndDownload(*ultrapeer_, "beta", "beta notes.txt"));
    EXPECT_TRUE(Arrived(*ultrapeer_, "beta notes.txt", beta));
}

}  // namespace
