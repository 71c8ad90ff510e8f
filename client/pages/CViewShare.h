#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "client/pages/CHtmlView.h"
#include "platform/automation/DispatchDriver.h"

// The shared files page: what the client shares, with each file's size, type,
// how often it was searched for and uploaded and whether it is hashed; the
// user sorts and pages the list and opens files. The engine's share events
// refresh or reload the list; the page has no timer.
class CViewShare : public CHtmlView {
  public:
    enum SortKey : int32_t {
        kSortByName = 0,
        kSortBySize,
        kSortByType,
        kSortBySearched,
        kSortByUploaded,
        kSortByHashed,
    };

    // One sort order for every shared files page of the process.
    struct SortState {
        int32_t key = kSortByName;
        bool descending = true;
    };
    static SortState& ProcessSortState();

    // Type descriptions by extension (exact, case-sensitive), asked of the
    // system once per extension for the whole process.
    static std::map<std::string, std::string>& FileTypeCache();
    // The description of a file name's extension: from its last "." on, or
    // the empty extension for a name without one.
    static std::string FileTypeText(const std::string& fileName);

    struct SharedFile {
        int32_t fileId = 0;
        std::string name;
        std::string sortName;  // the name in lower case
        std::string hashText;  // empty while not hashed
        uint32_t size = 0;
        std::string typeText;
        int32_t searched = 0;
        int32_t uploaded = 0;
    };

    // Sorts in place under `state`, stable; descending order puts files that
    // compare equal in reverse of their previous order.
    static void SortFiles(std::vector<SharedFile>& files, const SortState& state);

    CViewShare(Cwynp2pDoc& doc, platform::BrowserControl& browser);

    void OnInitialUpdate() override;
    void OnSharedFilesUpdate() override;
    void OnSharedFilesReload() override;

    const std::vector<SharedFile>& Files() const { return m_Files; }
    int32_t CurrentPage() const { return m_CurrentPage; }

  protected:
    void OnCommand(const std::vector<std::string>& tokens) override;

  private:
    enum class RenderMode { Reload, Refresh };
    void Render(RenderMode mode);
    int32_t PerPage() const;
    int32_t LastPage() const;

    void LoadSharedList(const std::vector<std::string>& tokens);
    void SortBy(int32_t key);
    void SortByName(const std::vector<std::string>&) { SortBy(kSortByName); }
    void SortBySize(const std::vector<std::string>&) { SortBy(kSortBySize); }
    void SortByType(const std::vector<std::string>&) { SortBy(kSortByType); }
    void SortBySearched(const std::vector<std::string>&) { SortBy(kSortBySearched); }
    void SortByUploaded(const std::vector<std::string>&) { SortBy(kSortByUploaded); }
    void SortByHashed(const std::vector<std::string>&) { SortBy(kSortByHashed); }
    void GoToFirstPage(const std::vector<std::string>& tokens);
    void GoToPrevPage(const std::vector<std::string>& tokens);
    void GoToNextPage(const std::vector<std::string>& tokens);
    void GoToLastPage(const std::vector<std::string>& tokens);
    void SetHeaderTemplate(const std::vector<std::string>& tokens);
    void SetRowTemplate(const std::vector<std::string>& tokens);
    void SetFooterTemplate(const std::vector<std::string>& tokens);
    void IsPaged(const std::vector<std::string>& tokens);
    void GetTotalFilesShared(const std::vector<std::string>& tokens);
    void GetTotalSharedSize(const std::vector<std::string>& tokens);
    void GetStartingFileNumber(const std::vector<std::string>& tokens);
    void GetEndingFileNumber(const std::vector<std::string>& tokens);
    void GetTotalSearched(const std::vector<std::string>& tokens);
    void GetTotalUploaded(const std::vector<std::string>& tokens);
    void RunFile(const std::vector<std::string>& tokens);

    platform::DispatchDriver m_Share;

    std::string m_HeaderTemplate;
    std::string m_RowTemplate;
    std::string m_FooterTemplate;
    std::string m_ListTarget;
    int32_t m_CurrentPage = 0;
    std::vector<SharedFile> m_Files;
    int32_t m_FileCount = 0;
    // 64 bits: a library of a few terabytes must not wrap around.
    uint64_t m_TotalSizeKb = 0;
    int64_t m_TotalSearched = 0;
    int64_t m_TotalUploaded = 0;
};
