// bench_transfers_page: one tick of the transfers page with 1 000 downloads.
//
//   bench_transfers_page
//
// The page's one-second tick rebuilds the download list from the engine and
// sends it whole. Here the engine is a small in-process stand-in answering
// the download object's questions from a table (downloads in every state:
// waiting, pending, connecting, receiving from several hosts, stopped,
// completed, retrying, queued); the page script only counts what it gets.
// Prints the microseconds one tick takes per download, and, as the peer run
// in the same process, the microseconds per download of the engine calls
// alone (the same questions asked directly), with the ratio of the two: the
// part above 1 is what building the texts and rows costs.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/app/Cwynp2pApp.h"
#include "client/app/Cwynp2pDoc.h"
#include "client/pages/CViewTransfers.h"
#include "platform/automation/AutomationObject.h"
#include "platform/automation/DispatchDriver.h"
#include "support/PageStandIns.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::DispatchPtr;

namespace {

constexpr int32_t kDownloads = 1000;

struct Download {
    int32_t status;
    std::string name;
    int32_t done, size, hosts, from, speed, secondsLeft;
};

// The engine's download object: downloads 1..count in a spread of states.
class BenchDownloads : public platform::AutomationObject {
  public:
    explicit BenchDownloads(int32_t count) {
        static const int32_t kStatuses[] = {1, 2, 3, 6, 6, 6, 8, 9, 10, 11};
        for (int32_t i = 0; i < count; ++i) {
            const int32_t size = 1000000 + i * 7919;
            downloads_.push_back(
                {kStatuses[i % 10],
                 "Artist " + std::to_string(i % 97) + " - Track " + std::to_string(i) + ".mp3",
                 size / (i % 9 + 1), size, i % 12, i % 4, (i % 50) * 1024, i * 13 % 20000});
        }
        AddMethod(1, "Ids", [this] {
            std::vector<int32_t> ids;
            for (size_t i = 0; i < downloads_.size(); ++i)
                ids.push_back(static_cast<int32_t>(i + 1));
            return ids;
        });
        AddMethod(2, "Status", [this](int32_t id) { return At(id).status; });
        AddMethod(4, "Name", [this](int32_t id) { return At(id).name; });
        AddMethod(5, "Done", [this](int32_t id) { return At(id).done; });
        AddMethod(6, "Size", [this](int32_t id) { return At(id).size; });
        AddMethod(7, "Hosts", [this](int32_t id) { return At(id).hosts; });
        AddMethod(8, "Searching", [](int32_t id) { return id % 3 == 0; });
        AddMethod(9, "Retrying", [](int32_t id) { return id % 2 == 0; });
        AddMethod(10, "RetryIn", [](int32_t id) { return id % 60; });
        AddMethod(11, "From", [this](int32_t id) { return At(id).from; });
        AddMethod(12, "Reason", [](int32_t id) { return id % 2 ? std::string() : "Disk full"; });
        AddMethod(13, "Speed", [this](int32_t id) { return At(id).speed; });
        AddMethod(14, "Left", [this](int32_t id) { return At(id).secondsLeft; });
        AddMethod(15, "Tried", [](int32_t id) { return id % 5; });
    }

    // While set, every call is written down so the peer can ask the same questions.
    struct Call {
        platform::DispId id;
        std::vector<platform::Variant> args;
    };
    std::vector<Call>* recording = nullptr;

    platform::HResult Invoke(platform::DispId id, platform::InvokeKind kind,
                             std::vector<platform::Variant>& args,
                             platform::Variant* result) override {
        if (recording) recording->push_back({id, args});
        return AutomationObject::Invoke(id, kind, args, result);
    }

  private:
    const Download& At(int32_t id) const { return downloads_.at(static_cast<size_t>(id - 1)); }
    std::vector<Download> downloads_;
};

class BenchUploads : public platform::AutomationObject {
  public:
    BenchUploads() {
        AddMethod(8, "Ids", [] { return std::vector<int32_t>(); });
    }
};

class BenchCore : public platform::AutomationObject {
  public:
    BenchCore(std::string folder, DispatchPtr download, DispatchPtr upload) {
        AddMethod(18, "Version", [] { return std::string("1.0.0.0"); });
        AddGetter(2, "Folder", [folder] { return folder; });
        AddMethod(11, "Download", [download] { return download; });
        AddMethod(12, "Upload", [upload] { return upload; });
    }
};

// The questions one tick asked, asked again directly.
void AskEngine(platform::DispatchDriver& download,
               const std::vector<BenchDownloads::Call>& questions) {
    for (const BenchDownloads::Call& question : questions) {
        std::vector<platform::Variant> args = question.args;
        platform::Variant result;
        download.Invoke(question.id, platform::InvokeKind::Method, args, &result);
    }
}

}  // namespace

int main() {
    char pattern[] = "/tmp/bench-transfers-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = std::string(pattern) + "/";
    setenv("PLATFORM_ROOT", pattern, 1);

    bench::PageMainWindow mainWindow;
    Cwynp2pApp app;
    app.SetProgramFolder(folder);
    app.SetMainWindow(&mainWindow);
    auto downloads = std::make_shared<BenchDownloads>(kDownloads);
    auto core = std::make_shared<BenchCore>(folder, downloads, std::make_shared<BenchUploads>());
    auto doc = std::make_unique<Cwynp2pDoc>(&app, [core](const std::string&, DispatchPtr& out) {
        out = core;
        return platform::S_OK;
    });
    bench::PageBrowser browser;
    auto view = std::make_unique<CViewTransfers>(*doc, browser, nullptr);
    view->OnInitialUpdate();
    browser.Loaded();
    browser.Command("SetDownloadFilesHeaderTemplate|SEPERATOR|<table>");
    browser.Command(
        "SetIncompleteDownloadFilesTemplate|SEPERATOR|<tr id=\"d<downloadid>\"><td><downloadname>"
        "</td><td><downloadstatus></td><td><downloadcomplete> of <downloadsize></td>"
        "<td><downloadspeed></td><td><downloadeta></td></tr>");
    browser.Command(
        "SetCompletedDownloadFilesTemplate|SEPERATOR|<tr id=\"d<downloadid>\" class=done><td>"
        "<downloadname></td><td><downloadstatus></td><td><downloadsize></td></tr>");
    browser.Command("SetDownloadFilesFooterTemplate|SEPERATOR|</table>");
    browser.Command("SetDownloadID|SEPERATOR|downloads");
    browser.Command("SetUploadFilesTemplate|SEPERATOR|<tr><td><uploadname></td></tr>");
    browser.Command("SetUploadID|SEPERATOR|uploads");

    std::vector<BenchDownloads::Call> questions;
    downloads->recording = &questions;
    browser.Timer(CViewTransfers::kRefreshTimer);
    downloads->recording = nullptr;

    constexpr int kRounds = 31;
    std::vector<double> ticks, calls;
    platform::DispatchDriver direct(downloads);
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        browser.Timer(CViewTransfers::kRefreshTimer);
        ticks.push_back(std::chrono::duration<double>(Clock::now() - start).count());

        start = Clock::now();
        AskEngine(direct, questions);
        calls.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double tick = bench::Median(ticks) / kDownloads * 1e6;
    const double engine = bench::Median(calls) / kDownloads * 1e6;
    std::printf("Transfers page tick with %d downloads (%zu engine calls per tick)\n", kDownloads,
                questions.size());
    std::printf(
        "  tick %.2f us per download; engine calls alone %.2f us per download; "
        "ratio %.2f\n",
        tick, engine, tick / engine);

    view->OnDestroy();
    view.reset();
    doc.reset();
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    return 0;
}
