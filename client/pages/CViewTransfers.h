#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/pages/CHtmlView.h"
#include "platform/automation/DispatchDriver.h"

// The transfers page: the client's downloads and uploads with their state,
// progress, speed and remaining time, rebuilt from the engine and sent whole
// every second while the main window is active; the user pauses, starts,
// removes and opens downloads, looks for more sources, clears finished ones,
// opens the downloads folder and starts downloads from links.
class CViewTransfers : public CHtmlView {
  public:
    // Hands link text to the link code; true when the link was recognised.
    using LinkSubmitter = std::function<bool(std::string_view linkText)>;

    static constexpr uint32_t kRefreshTimer = 1;
    static constexpr uint32_t kRefreshMilliseconds = 1000;

    CViewTransfers(Cwynp2pDoc& doc, platform::BrowserControl& browser, LinkSubmitter submitLink);

    void OnInitialUpdate() override;
    void OnTimer(uint32_t id) override;
    // A download was added or changed: a new one is listed (and shown) at once;
    // changes of a listed one show at the next tick.
    void OnDownloadUpdate(int32_t downloadId) override;

    const std::vector<int32_t>& DownloadIds() const { return m_DownloadIds; }
    const std::vector<int32_t>& UploadIds() const { return m_UploadIds; }

    // "59 sec", "1 min, 0 sec", "2 hr, 1 min".
    static std::string TimeText(int32_t seconds);

  protected:
    void OnCommand(const std::vector<std::string>& tokens) override;

  private:
    void ClearCompleted(const std::vector<std::string>& tokens);
    void ViewDownloads(const std::vector<std::string>& tokens);
    void DownloadUri(const std::vector<std::string>& tokens);
    void RemoveDownload(const std::vector<std::string>& tokens);
    void RunFile(const std::vector<std::string>& tokens);
    void PauseDownload(const std::vector<std::string>& tokens);
    void StartDownload(const std::vector<std::string>& tokens);
    void FindMoreSources(const std::vector<std::string>& tokens);
    void IsStopped(const std::vector<std::string>& tokens);
    void GetDownloadName(const std::vector<std::string>& tokens);
    void GetDownloadStatus(const std::vector<std::string>& tokens);
    void GetDownloadSize(const std::vector<std::string>& tokens);
    void GetDownloadCompleted(const std::vector<std::string>& tokens);
    void GetDownloadSpeed(const std::vector<std::string>& tokens);
    void GetDownloadEta(const std::vector<std::string>& tokens);
    void SetDownloadHeader(const std::vector<std::string>& tokens);
    void SetCompletedDownload(const std::vector<std::string>& tokens);
    void SetIncompleteDownload(const std::vector<std::string>& tokens);
    void SetDownloadFooter(const std::vector<std::string>& tokens);
    void SetUploadHeader(const std::vector<std::string>& tokens);
    void SetUploadRow(const std::vector<std::string>& tokens);
    void SetUploadFooter(const std::vector<std::string>& tokens);
    void SetDownloadTarget(const std::vector<std::string>& tokens);
    void SetUploadTarget(const std::vector<std::string>& tokens);

    // Texts of one download; `status` is its status code as just read.
    int32_t DownloadStatus(int32_t id);
    std::string DownloadName(int32_t id);
    std::string DownloadStatusText(int32_t id, int32_t status);
    std::string HostText(int32_t id);
    std::string DownloadSizeText(int32_t id);
    std::string DownloadCompletedText(int32_t id);
    std::string DownloadSpeedText(int32_t id, int32_t status);
    std::string DownloadEtaText(int32_t id, int32_t status);
    std::string UploadStatusText(int32_t id, int32_t status);

    void ReloadDownloadIds();
    void ReloadUploadIds();
    void RenderDownloads();
    void RenderUploads();

    LinkSubmitter m_SubmitLink;
    platform::DispatchDriver m_Download;
    platform::DispatchDriver m_Upload;

    std::string m_DownloadHeader;
    std::string m_CompletedDownload;
    std::string m_IncompleteDownload;
    std::string m_DownloadFooter;
    std::string m_UploadHeader;
    std::string m_UploadRow;
    std::string m_UploadFooter;
    std::string m_DownloadTarget;
    std::string m_UploadTarget;

    std::vector<int32_t> m_DownloadIds;
    std::vector<int32_t> m_UploadIds;
};
