/*
 * Runs one engine search at a time for the search page and shows its results a page at a time.
 * StartMETASearch ends the previous search and clears the records. OnResultAdded and
 * OnResultUpdated then fill m_Results, which owns each record, and m_Index, which maps a result id
 * to its newest record; both set m_Changed. The timer and the sorting and paging commands call
 * RenderCurrentPage, which fills the page's lower-cased header, row and footer templates into the
 * element named by the search command and then clears m_Changed. Sort key and direction live in
 * one process-wide SortState, so each view continues from the last choice made in any view.
 */
#include "client/pages/CViewSearch.h"

#include <algorithm>

#include "client/app/CLocalSettings.h"
#include "client/app/Cwynp2pDoc.h"
#include "client/app/IMainWindow.h"
#include "client/pages/PageCommand.h"
#include "platform/Format.h"
#include "platform/automation/Variant.h"

using platform::DispId;
using platform::ParseDecimalPrefix;

namespace {

// Timer id and period handed to StartTimer; OnTimer ignores the id.
constexpr uint32_t kRefreshTimer = 1;
constexpr uint32_t kRefreshPeriod = 1000;

// Method ids on the search object. The same numbers mean other methods on the meta and download
// objects: 2 is kEndSearch here but kFileTypes on the meta object.
constexpr DispId kEndSearch = 2, kResultName = 10, kResultSize = 11, kResultSpeed = 12,
                 kResultHostCount = 13, kResultHash = 14, kResultToDownload = 16,
                 kMetaSelectors = 17, kMetaTexts = 26, kStartSearch = 28, kSearchProgress = 35;
constexpr DispId kFileTypes = 2, kFileTypeName = 3, kAttributes = 4, kAttributeName = 5;
constexpr DispId kDownloadStart = 17, kDownloadFindSources = 21;

using Result = CViewSearch::SearchResult;

// Names compare byte by byte, so "Zeta" sorts before "alpha"; equal names fall back to size.
bool NameBefore(const Result& a, const Result& b) {
    if (a.sortName != b.sortName) return a.sortName < b.sortName;  // byte-wise
    return a.size < b.size;
}

template <int32_t Result::*Field>
bool FieldBefore(const Result& a, const Result& b) {
    // Compares the chosen int field first, then sortName to break ties.
    if (a.*Field != b.*Field) return a.*Field < b.*Field;
    return a.sortName < b.sortName;
}

std::string Capitalised(std::string name) {
    // Only an ASCII lower-case first letter is raised: "audio" becomes "Audio", and other text is
    // left as it is.
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
        name[0] = static_cast<char>(name[0] - 32);
    return name;
}

}  // namespace

CViewSearch::SortState& CViewSearch::ProcessSortState() {
    // One SortState shared by every instance in the process, created on first use.
    static SortState state;
    return state;
}

CViewSearch::CViewSearch(Cwynp2pDoc& doc, platform::BrowserControl& browser)
    : CHtmlView(doc, browser, PageKind::Search) {}

void CViewSearch::OnInitialUpdate() {
    m_Meta.Attach(Document().Meta());
    m_Search.Attach(Document().Search());
    m_Download.Attach(Document().Download());
    CHtmlView::OnInitialUpdate();
    // The timer starts only after the drivers are attached and the base update has run.
    StartTimer(kRefreshTimer, kRefreshPeriod);
}

void CViewSearch::OnDestroy() {
    CHtmlView::OnDestroy();
    // Ends the search under the current id when the view goes away.
    m_Search.Call(kEndSearch, m_SearchId);
}

void CViewSearch::OnTimer(uint32_t) {
    // Rendering waits until the page has sent a row template and a target, and runs only while the
    // main window is active.
    if (MainWindowActive() && !m_RowTemplate.empty() && !m_ResultsTarget.empty())
        RenderCurrentPage();
}

void CViewSearch::OnResultAdded(int32_t resultId) {
    auto result = std::make_unique<SearchResult>();
    result->resultId = resultId;
    result->name = m_Search.Call<std::string>(kResultName, m_SearchId, resultId);
    // The hash is fetched with an extra argument 0; typeText is not filled here.
    result->hashText = m_Search.Call<std::string>(kResultHash, m_SearchId, resultId, 0);
    result->size = m_Search.Call<int32_t>(kResultSize, m_SearchId, resultId);
    result->speed = m_Search.Call<int32_t>(kResultSpeed, m_SearchId, resultId);
    result->hostCount = m_Search.Call<int32_t>(kResultHostCount, m_SearchId, resultId);
    result->sortName = result->name;

    // Every added record is counted, repeats included, so m_TotalResults stays equal to
    // m_Results.size().
    ++m_TotalResults;
    m_Changed = true;
    // A repeated id gets a record of its own; updates go to the newest one.
    m_Index[resultId] = result.get();
    m_Results.push_back(std::move(result));
}

void CViewSearch::OnResultUpdated(int32_t resultId) {
    auto found = m_Index.find(resultId);
    if (found == m_Index.end()) return;
    // Only speed and host count change after a result is added; an id that was never added is
    // ignored.
    found->second->speed = m_Search.Call<int32_t>(kResultSpeed, m_SearchId, resultId);
    found->second->hostCount = m_Search.Call<int32_t>(kResultHostCount, m_SearchId, resultId);
    m_Changed = true;
}

void CViewSearch::OnSearchProgress() {
    // The engine's progress number is kept as grouped text for GetProgress, and the page is told
    // through OnUpdate.
    m_ProgressText = platform::FormatGrouped(
        static_cast<uint32_t>(m_Search.Call<int32_t>(kSearchProgress, m_SearchId)));
    CallPage("OnUpdate", {});
}

int32_t CViewSearch::RecordsPerPage() const {
    return ::RecordsPerPage(Settings().Paging);
}

int32_t CViewSearch::LastPage() const {
    return ::LastPage(m_TotalResults, RecordsPerPage());
}

void CViewSearch::RenderCurrentPage() {
    // Nothing reaches the page unless something changed and there is a
    // result at all, so the text is only built then.
    if (!m_Changed || m_Results.empty()) return;
    const int64_t perPage = RecordsPerPage();
    // For example, with 50 per page, page 2 covers records 100 to 149, cut at the last record; a
    // page past the end sends only the header and footer.
    const int64_t first = perPage * m_CurrentPage;
    const int64_t stop = std::min<int64_t>(first + perPage, static_cast<int64_t>(m_Results.size()));

    std::string text = m_HeaderTemplate;
    // A negative page starts from record 0.
    for (int64_t n = std::max<int64_t>(first, 0); n < stop; ++n) text += Row(*m_Results[n]);
    text += m_FooterTemplate;

    Reply(m_ResultsTarget, text);
    // Cleared only after the reply, so later timer ticks send nothing until a result or a command
    // changes something.
    m_Changed = false;
    CallPage("OnUpdate", {});
}

std::string CViewSearch::Row(const SearchResult& result) const {
    const auto size = static_cast<uint32_t>(result.size);
    // Sizes under 1024 show in bytes, larger ones in whole kilobytes rounded down: 5000 shows as
    // "4 KB".
    const std::string sizeText = size < 1024 ? platform::FormatGrouped(size) + " Bytes"
                                             : platform::FormatGrouped(size / 1024) + " KB";
    // Names, types and hashes come from other peers: never let them be markup.
    return FillRow(
        m_RowTemplate,
        {{"<resultid>", platform::FormatSigned(result.resultId)},
         {"<resultname>", platform::HtmlEscape(result.name)},
         {"<resultsize>", sizeText},
         {"<averagespeed>", platform::FormatGrouped(static_cast<uint32_t>(result.speed)) + " KB/s"},
         {"<hostcount>", platform::FormatSigned(result.hostCount)},
         {"<type>", platform::HtmlEscape(result.typeText)},
         {"<sha1>", platform::HtmlEscape(result.hashText)}});
}

void CViewSearch::SortResults(std::vector<std::unique_ptr<SearchResult>>& results,
                              const SortState& state) {
    bool (*before)(const Result&, const Result&) = NameBefore;
    switch (state.key) {
        case kSortBySize:
            before = FieldBefore<&Result::size>;
            break;
        case kSortByHostCount:
            before = FieldBefore<&Result::hostCount>;
            break;
        case kSortBySpeed:
            before = FieldBefore<&Result::speed>;
            break;
        default:
            break;
    }
    // Sorted ascending and stable, then reversed for descending, so ties also come out in reverse
    // order.
    std::stable_sort(results.begin(), results.end(),
                     [before](const auto& a, const auto& b) { return before(*a, *b); });
    if (state.descending) std::reverse(results.begin(), results.end());
}

void CViewSearch::SortBy(int32_t key) {
    SortState& state = ProcessSortState();
    // Choosing the same key again flips the direction.
    if (state.key == key) {
        state.descending = !state.descending;
    } else {
        state.key = key;
        // Names start A to Z, numbers largest first.
        state.descending = key != kSortByName;
    }
    // Only the records held now are reordered; records added later are appended at the end.
    SortResults(m_Results, state);
    m_Changed = true;
    RenderCurrentPage();
}

void CViewSearch::GoToPage(int32_t page) {
    // No bounds check here; the paging commands clamp the page before calling.
    m_CurrentPage = page;
    m_Changed = true;
    RenderCurrentPage();
}

void CViewSearch::EndSearch() {
    // -1 stands for no search, and then no end call is made.
    if (m_SearchId != -1) m_Search.Call(kEndSearch, m_SearchId);
}

void CViewSearch::OnCommand(const std::vector<std::string>& tokens) {
    using V = CViewSearch;
    static constexpr PageCommandEntry<CViewSearch> kCommands[] = {
        {"StartMETASearch", 0, &V::StartMETASearch},
        {"StopSearch", 0, &V::StopSearch},
        {"LoadFileTypes", 2, &V::LoadFileTypes},
        {"SortByName", 0, &V::SortByName},
        {"SortBySize", 0, &V::SortBySize},
        {"SortByHostCount", 0, &V::SortByHostCount},
        {"SortBySpeed", 0, &V::SortBySpeed},
        {"GoToFirstPage", 0, &V::GoToFirstPage},
        {"GoToPrevPage", 0, &V::GoToPrevPage},
        {"GoToNextPage", 0, &V::GoToNextPage},
        {"GoToLastPage", 0, &V::GoToLastPage},
        {"SetSearchResultsHeaderTemplate", 2, &V::SetHeaderTemplate},
        {"SetSearchResultsTemplate", 2, &V::SetRowTemplate},
        {"SetSearchResultsFooterTemplate", 2, &V::SetFooterTemplate},
        {"GetMetaData", 3, &V::GetMetaData},
        {"GetMetaAttributes", 3, &V::GetMetaAttributes},
        {"GetStartingResultNumber", 2, &V::GetStartingResultNumber},
        {"GetEndingResultNumber", 2, &V::GetEndingResultNumber},
        {"GetTotalResultNumber", 2, &V::GetTotalResultNumber},
        {"GetProgress", 2, &V::GetProgress},
        {"IsConnected", 2, &V::IsConnected},
        {"IsPaged", 2, &V::IsPaged},
        {"DownloadFile", 2, &V::DownloadFile},
    };
    RunPageCommand(*this, kCommands, tokens);
}

void CViewSearch::StartMETASearch(const std::vector<std::string>& tokens) {
    // Without a query and a file type the command is rejected as it stands.
    if (tokens.size() < 3) return;
    const std::string& query = tokens[1];
    const int32_t fileType = ParseDecimalPrefix(tokens[2]);
    std::vector<std::string> filters;
    // Tokens from the fourth up to the one before last are filters. Only those with a colon that
    // do not end in one are kept: "artist:x" stays, while "artist:" and "rock" are dropped.
    for (size_t i = 3; i + 1 < tokens.size(); ++i) {
        const std::string& item = tokens[i];
        if (item.find(':') != std::string::npos && item.back() != ':') filters.push_back(item);
    }
    // The last token names the element the results are written to.
    m_ResultsTarget = tokens.back();

    EndSearch();
    m_ProgressText.clear();
    m_TotalResults = 0;
    // m_Index holds raw pointers into the records that m_Results owns, so both are cleared
    // together.
    m_Index.clear();
    m_Results.clear();

    // The filters are passed by reference as one Variant array, and the returned id is used by
    // every later call.
    platform::Variant filterArray(filters);
    m_SearchId =
        m_Search.Call<int32_t>(kStartSearch, query, fileType, platform::ByRef(filterArray));
}

void CViewSearch::StopSearch(const std::vector<std::string>&) {
    EndSearch();
}

std::vector<std::string> CViewSearch::NamedItems(const std::vector<int32_t>& ids,
                                                 const std::function<std::string(int32_t)>& name) {
    std::vector<std::string> items;
    items.reserve(ids.size());
    // Each id is paired with its capitalised name through ReplyItem.
    for (int32_t id : ids) items.push_back(ReplyItem(Capitalised(name(id)), id));
    return items;
}

void CViewSearch::LoadFileTypes(const std::vector<std::string>& tokens) {
    const auto ids = m_Meta.Call<std::vector<int32_t>>(kFileTypes);
    CallPage(tokens[1], NamedItems(ids, [this](int32_t id) {
                 return m_Meta.Call<std::string>(kFileTypeName, id);
             }));
}

void CViewSearch::GetMetaAttributes(const std::vector<std::string>& tokens) {
    const int32_t fileType = ParseDecimalPrefix(tokens[1]);
    const auto ids = m_Meta.Call<std::vector<int32_t>>(kAttributes, fileType);
    CallPage(tokens[2], NamedItems(ids, [this, fileType](int32_t id) {
                 return m_Meta.Call<std::string>(kAttributeName, fileType, id);
             }));
}

void CViewSearch::SortByName(const std::vector<std::string>&) {
    SortBy(kSortByName);
}

void CViewSearch::SortBySize(const std::vector<std::string>&) {
    SortBy(kSortBySize);
}

void CViewSearch::SortByHostCount(const std::vector<std::string>&) {
    SortBy(kSortByHostCount);
}

void CViewSearch::SortBySpeed(const std::vector<std::string>&) {
    SortBy(kSortBySpeed);
}

void CViewSearch::GoToFirstPage(const std::vector<std::string>&) {
    GoToPage(0);
}

void CViewSearch::GoToPrevPage(const std::vector<std::string>&) {
    // Steps back, never below page 0.
    GoToPage(m_CurrentPage - 1 > 0 ? m_CurrentPage - 1 : 0);
}

void CViewSearch::GoToNextPage(const std::vector<std::string>&) {
    // Steps forward, never past LastPage.
    GoToPage(std::min(m_CurrentPage + 1, LastPage()));
}

void CViewSearch::GoToLastPage(const std::vector<std::string>&) {
    GoToPage(LastPage());
}

void CViewSearch::SetHeaderTemplate(const std::vector<std::string>& tokens) {
    // Lower-cased so the placeholders match Row's lower-case keys whatever case the page used; all
    // other template text is lower-cased along with them.
    m_HeaderTemplate = platform::ToLowerAscii(tokens[1]);
}

void CViewSearch::SetRowTemplate(const std::vector<std::string>& tokens) {
    m_RowTemplate = platform::ToLowerAscii(tokens[1]);
}

void CViewSearch::SetFooterTemplate(const std::vector<std::string>& tokens) {
    m_FooterTemplate = platform::ToLowerAscii(tokens[1]);
}

void CViewSearch::GetMetaData(const std::vector<std::string>& tokens) {
    const int32_t resultId = ParseDecimalPrefix(tokens[1]);
    const auto selectors =
        m_Search.Call<std::vector<int32_t>>(kMetaSelectors, m_SearchId, resultId);
    std::string text;
    if (!selectors.empty()) {
        const auto values = m_Search.Call<std::vector<std::string>>(kMetaTexts, m_SearchId,
                                                                    resultId, selectors.front());
        for (const std::string& value : values) {
            // Values are joined with single spaces, each HTML-escaped.
            if (&value != &values.front()) text += ' ';
            text += platform::HtmlEscape(value);
        }
    }
    Reply(tokens[2], text);
}

void CViewSearch::GetStartingResultNumber(const std::vector<std::string>& tokens) {
    // Computed in 64 bits before narrowing: page 2 at 50 per page answers 100.
    Reply(tokens[1], static_cast<int32_t>(int64_t{m_CurrentPage} * RecordsPerPage()));
}

void CViewSearch::GetEndingResultNumber(const std::vector<std::string>& tokens) {
    const int64_t end = (int64_t{m_CurrentPage} + 1) * RecordsPerPage();
    // The end is cut to the total: page 2 at 50 per page with 120 results answers 120, not 150.
    Reply(tokens[1], static_cast<int32_t>(std::min<int64_t>(end, m_TotalResults)));
}

void CViewSearch::GetTotalResultNumber(const std::vector<std::string>& tokens) {
    Reply(tokens[1], m_TotalResults);
}

void CViewSearch::GetProgress(const std::vector<std::string>& tokens) {
    Reply(tokens[1], m_ProgressText);
}

void CViewSearch::IsConnected(const std::vector<std::string>& tokens) {
    Reply(tokens[1], Document().ConnectionStatus());
}

void CViewSearch::IsPaged(const std::vector<std::string>& tokens) {
    // Answers 1 only when the results need more than one page, so exactly 50 results at 50 per
    // page answers 0.
    Reply(tokens[1], m_TotalResults > RecordsPerPage() ? 1 : 0);
}

void CViewSearch::DownloadFile(const std::vector<std::string>& tokens) {
    const int32_t resultId = ParseDecimalPrefix(tokens[1]);
    // The result is turned into a download id, whose sources are looked up before the download
    // starts.
    const int32_t downloadId = m_Search.Call<int32_t>(kResultToDownload, m_SearchId, resultId);
    m_Download.Call(kDownloadFindSources, downloadId);
    m_Download.Call(kDownloadStart, downloadId);
    if (Settings().SwitchToTransfers) {
        // With SwitchToTransfers set and a main window present, the transfers page is opened.
        if (IMainWindow* mainWindow = MainWindow()) mainWindow->OnPageCommand(kCommandTransfers);
    }
}
