#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/pages/CHtmlView.h"
#include "platform/automation/DispatchDriver.h"

// The search page: runs one engine search at a time, collects its results as
// the engine reports them, and sends the page the rows of the current page
// of results — at most once a second from its timer, and at once after a
// sort or page command. Several search pages can be open; the sort key and
// direction are shared by all of them.
class CViewSearch : public CHtmlView {
  public:
    enum SortKey : int32_t { kSortByName = 0, kSortBySize, kSortByHostCount, kSortBySpeed };

    // The one sort state of the process: the key of the last sort command on
    // any search page and whether it sorted descending.
    struct SortState {
        int32_t key = kSortByName;
        bool descending = true;
    };
    static SortState& ProcessSortState();

    // One engine result; the list owns the records, the index points at them.
    struct SearchResult {
        int32_t resultId = 0;
        std::string name;
        std::string sortName;  // the name when the result arrived; name sorts use it
        std::string hashText;
        int32_t size = 0;
        int32_t speed = 0;  // KB/s
        int32_t hostCount = 0;
        std::string typeText;  // nothing fills it
    };

    CViewSearch(Cwynp2pDoc& doc, platform::BrowserControl& browser);

    void OnInitialUpdate() override;
    // Also ends the engine search, whatever its id.
    void OnDestroy() override;
    void OnTimer(uint32_t id) override;

    int32_t SearchId() const override { return m_SearchId; }
    void OnResultAdded(int32_t resultId) override;
    void OnResultUpdated(int32_t resultId) override;
    void OnSearchProgress() override;

    int32_t CurrentPage() const { return m_CurrentPage; }
    int32_t TotalResults() const { return m_TotalResults; }
    const std::vector<std::unique_ptr<SearchResult>>& Results() const { return m_Results; }

    // Orders results the way a sort command does: by key, ties broken by
    // size (name key) or by name (the others), stable; descending gives the
    // exact reverse of the ascending order, so equal results swap places.
    static void SortResults(std::vector<std::unique_ptr<SearchResult>>& results,
                            const SortState& state);

  protected:
    void OnCommand(const std::vector<std::string>& tokens) override;

  private:
    int32_t RecordsPerPage() const;
    int32_t LastPage() const;
    // Sends header, the current page's rows and footer when something changed.
    void RenderCurrentPage();
    std::string Row(const SearchResult& result) const;
    void SortBy(int32_t key);
    void GoToPage(int32_t page);
    void EndSearch();
    std::vector<std::string> NamedItems(const std::vector<int32_t>& ids,
                                        const std::function<std::string(int32_t)>& name);

    void StartMETASearch(const std::vector<std::string>& tokens);
    void StopSearch(const std::vector<std::string>& tokens);
    void LoadFileTypes(const std::vector<std::string>& tokens);
    void SortByName(const std::vector<std::string>& tokens);
    void SortBySize(const std::vector<std::string>& tokens);
    void SortByHostCount(const std::vector<std::string>& tokens);
    void SortBySpeed(const std::vector<std::string>& tokens);
    void GoToFirstPage(const std::vector<std::string>& tokens);
    void GoToPrevPage(const std::vector<std::string>& tokens);
    void GoToNextPage(const std::vector<std::string>& tokens);
    void GoToLastPage(const std::vector<std::string>& tokens);
    void SetHeaderTemplate(const std::vector<std::string>& tokens);
    void SetRowTemplate(const std::vector<std::string>& tokens);
    void SetFooterTemplate(const std::vector<std::string>& tokens);
    void GetMetaData(const std::vector<std::string>& tokens);
    void GetMetaAttributes(const std::vector<std::string>& tokens);
    void GetStartingResultNumber(const std::vector<std::string>& tokens);
    void GetEndingResultNumber(const std::vector<std::string>& tokens);
    void GetTotalResultNumber(const std::vector<std::string>& tokens);
    void GetProgress(const std::vector<std::string>& tokens);
    void IsConnected(const std::vector<std::string>& tokens);
    void IsPaged(const std::vector<std::string>& tokens);
    void DownloadFile(const std::vector<std::string>& tokens);

    int32_t m_SearchId = -1;
    std::vector<std::unique_ptr<SearchResult>> m_Results;
    std::unordered_map<int32_t, SearchResult*> m_Index;
    int32_t m_TotalResults = 0;
    int32_t m_CurrentPage = 0;
    std::string m_RowTemplate, m_HeaderTemplate, m_FooterTemplate;
    std::string m_ResultsTarget;
    std::string m_ProgressText;
    bool m_Changed = false;
    platform::DispatchDriver m_Meta, m_Search, m_Download;
};
