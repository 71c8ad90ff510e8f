// bench_search_page: the search page with many results.
//
//   bench_search_page
//
// 1. Rendering: a search page holds 1 000 and then 100 000 results (added
//    through the page's result entry, not timed); the first page and the
//    last page are rendered by the page commands many times each. Prints
//    render(100 000) / render(1 000) for both pages (goal: at most 1.5 — the
//    cost of a page must not grow with the number of results).
// 2. Sorting: 100 000 results sorted by size with the page's sort command,
//    against std::stable_sort of copies of the same records with the same
//    comparison (goal: at most 1.5).
//
// The engine is a small in-process stand-in that answers the search
// object's result questions from a table; the browser and the page script
// only take what they are given.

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
#include "client/pages/CViewSearch.h"
#include "platform/automation/AutomationObject.h"
#include "support/PageStandIns.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::DispatchPtr;

namespace {

constexpr int32_t kSearchId = 1;

struct Random {
    uint64_t state = 88172645463325252ull;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state);
    }
};

// The engine's search object: results 1..count with made-up names and numbers.
class BenchSearch : public platform::AutomationObject {
  public:
    explicit BenchSearch(int32_t count) {
        Random random;
        for (int32_t i = 0; i < count; ++i) {
            names_.push_back("Result " + std::to_string(random.Next() % 100000) + " - track " +
                             std::to_string(i) + ".mp3");
            sizes_.push_back(static_cast<int32_t>(random.Next() % 20000000));
        }
        AddMethod(28, "Search", [](std::string, int32_t, platform::Variant&) { return kSearchId; });
        AddMethod(2, "End", [](int32_t) {});
        AddMethod(10, "Name", [this](int32_t, int32_t id) { return names_.at(id - 1); });
        AddMethod(11, "Size", [this](int32_t, int32_t id) { return sizes_.at(id - 1); });
        AddMethod(12, "Speed", [this](int32_t, int32_t id) { return sizes_.at(id - 1) % 500; });
        AddMethod(13, "Hosts", [](int32_t, int32_t id) { return id % 7 + 1; });
        AddMethod(14, "Hash", [](int32_t, int32_t, int32_t) {
            return std::string("SHA1BASE32SHA1BASE32SHA1BASE32AB");
        });
    }

  private:
    std::vector<std::string> names_;
    std::vector<int32_t> sizes_;
};

class BenchCore : public platform::AutomationObject {
  public:
    BenchCore(std::string folder, DispatchPtr search) {
        AddMethod(18, "Version", [] { return std::string("1.0.0.0"); });
        AddGetter(2, "Folder", [folder] { return folder; });
        AddMethod(10, "Search", [search] { return search; });
    }
};

// A client with one search page holding `count` results.
struct SearchPage {
    SearchPage(const std::string& folder, int32_t count) {
        app.SetProgramFolder(folder);
        app.SetMainWindow(&mainWindow);
        auto search = std::make_shared<BenchSearch>(count);
        auto core = std::make_shared<BenchCore>(folder, search);
        doc = std::make_unique<Cwynp2pDoc>(&app, [core](const std::string&, DispatchPtr& out) {
            out = core;
            return platform::S_OK;
        });
        view = std::make_unique<CViewSearch>(*doc, browser);
        view->OnInitialUpdate();
        browser.Loaded();
        browser.Command("SetSearchResultsHeaderTemplate|SEPERATOR|<table>");
        browser.Command(
            "SetSearchResultsTemplate|SEPERATOR|<tr id=\"<resultid>\"><td><resultname></td>"
            "<td><resultsize></td><td><averagespeed></td><td><hostcount></td><td><type></td>"
            "<td><sha1></td></tr>");
        browser.Command("SetSearchResultsFooterTemplate|SEPERATOR|</table>");
        browser.Command("StartMETASearch|SEPERATOR|track|SEPERATOR|0|SEPERATOR|results");
        for (int32_t id = 1; id <= count; ++id) view->OnResultAdded(id);
    }
    ~SearchPage() {
        view->OnDestroy();
        view.reset();
        doc.reset();
    }

    bench::PageMainWindow mainWindow;
    Cwynp2pApp app;
    std::unique_ptr<Cwynp2pDoc> doc;
    bench::PageBrowser browser;
    std::unique_ptr<CViewSearch> view;
};

// Seconds per command, the median of several batches.
double TimeCommand(bench::PageBrowser& browser, const std::string& command) {
    constexpr int kBatches = 9, kPerBatch = 400;
    std::vector<double> batches;
    for (int b = 0; b < kBatches; ++b) {
        const auto start = Clock::now();
        for (int i = 0; i < kPerBatch; ++i) browser.Command(command);
        batches.push_back(std::chrono::duration<double>(Clock::now() - start).count() / kPerBatch);
    }
    return bench::Median(batches);
}

bool SizeBefore(const CViewSearch::SearchResult& a, const CViewSearch::SearchResult& b) {
    if (a.size != b.size) return a.size < b.size;
    return a.sortName < b.sortName;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/bench-search-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = std::string(pattern) + "/";
    setenv("PLATFORM_ROOT", pattern, 1);

    std::printf("Search page rendering (50 rows per page)\n");
    double first[2], last[2];
    const int32_t counts[2] = {1000, 100000};
    for (int i = 0; i < 2; ++i) {
        SearchPage page(folder, counts[i]);
        first[i] = TimeCommand(page.browser, "GoToFirstPage");
        last[i] = TimeCommand(page.browser, "GoToLastPage");
        std::printf("  %6d results: first page %8.2f us, last page %8.2f us\n", counts[i],
                    first[i] * 1e6, last[i] * 1e6);
    }
    std::printf(
        "  render(100 000) / render(1 000): first page %.2f, last page %.2f (goal <= 1.5)\n",
        first[1] / first[0], last[1] / last[0]);

    std::printf("Sorting 100 000 results by size\n");
    std::vector<double> ours, plain;
    for (int rep = 0; rep < 5; ++rep) {
        CViewSearch::ProcessSortState() = {};
        SearchPage page(folder, 100000);
        std::vector<CViewSearch::SearchResult> copies;
        for (const auto& result : page.view->Results()) copies.push_back(*result);

        auto start = Clock::now();
        page.browser.Command("SortBySize");
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());

        start = Clock::now();
        std::stable_sort(copies.begin(), copies.end(), SizeBefore);
        plain.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::printf("  SortBySize %.2f ms, std::stable_sort %.2f ms: ratio %.2f (goal <= 1.5)\n",
                bench::Median(ours) * 1e3, bench::Median(plain) * 1e3,
                bench::Median(ours) / bench::Median(plain));

    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    return 0;
}
