/*
 * Fills the transfers page's download and upload lists from the document's download and upload
 * objects. OnInitialUpdate attaches both drivers, loads both id lists, renders both and starts the
 * refresh timer. Each tick rerenders the downloads from the kept id list, but reloads the upload
 * ids first, so finished uploads drop out by themselves. The download id list changes only when a
 * command clears or removes downloads, which reloads it, or when OnDownloadUpdate reports an id
 * not yet listed. Commands act on one download, whose id is the decimal prefix of tokens[1], and
 * the Get and Is commands reply to the target in tokens[2].
 */
#include "client/pages/CViewTransfers.h"

#include <algorithm>
#include <ctime>

#include "client/app/Cwynp2pDoc.h"
#include "client/pages/PageCommand.h"
#include "client/pages/SignedGrouped.h"
#include "platform/Format.h"
#include "platform/Shell.h"
#include "platform/automation/Date.h"

namespace {

using platform::FormatUnsigned;

// Download object operations.
enum : platform::DispId {
    // Ids the download object answers to; every one except the list and clear operations is called
    // with a download id.
    kDownloadIds = 1,
    kDownloadStatus = 2,
    kDownloadName = 4,
    kDownloadCompleted = 5,
    kDownloadSize = 6,
    kDownloadHostCount = 7,
    kDownloadSearching = 8,
    kDownloadRetrying = 9,
    kDownloadRetryIn = 10,
    kDownloadReceivingFrom = 11,
    kDownloadReason = 12,
    kDownloadSpeed = 13,
    kDownloadSecondsLeft = 14,
    kDownloadHostTried = 15,
    kDownloadClearCompleted = 16,
    kDownloadStart = 17,
    kDownloadPause = 18,
    kDownloadRemove = 19,
    kDownloadRunFile = 20,
    kDownloadFindSources = 21,
};

// Upload object operations.
enum : platform::DispId {
    kUploadStatus = 1,
    kUploadName = 2,
    kUploadTime = 3,
    kUploadSent = 4,
    kUploadSpeed = 6,
    kUploadSecondsLeft = 7,
    kUploadIds = 8,
    kUploadClosedText = 11,
    kUploadQueuePosition = 17,
};

constexpr platform::DispId kPrefsDownloadFolder = 33;

// Status codes the texts below know. Any other code reads as "Unknown", and only kReceiving gets a
// speed and a time left.
enum DownloadStatusCode : int32_t {
    kWaitingForHosts = 1,
    kPending = 2,
    kConnecting = 3,
    kReceiving = 6,
    kStopped = 8,
    kCompleted = 9,
    kWaitingToRetry = 10,
    kRemotelyQueued = 11,
};

enum UploadStatusCode : int32_t {
    kUploadConnecting = 3,
    kUploadConnected = 4,
    kUploadSending = 5,
    kUploadPushing = 7,
    kUploadClosed = 8,
    kUploadCompleted = 9,
    kUploadQueued = 11,
};

// Plain decimal text of an engine number, as "%u" writes it.
std::string Decimal(int32_t value) {
    // A negative value wraps around: -1 shows as "4294967295".
    return FormatUnsigned(static_cast<uint32_t>(value));
}

std::string HostsFound(const char* lead, int32_t hosts) {
    // Gives "Pending, 1 Host Found" for one host and "Pending, 3 Hosts Found" for three; 0 also
    // takes the plural.
    return std::string(lead) + Decimal(hosts) + " Host" + (hosts == 1 ? "" : "s") + " Found";
}

std::string KilobytesText(int32_t bytes) {
    // The division comes before formatting, so the fraction is dropped: 1023 bytes shows 0 KB and
    // 2047 bytes shows 1 KB.
    return SignedGrouped(bytes / 1024) + " KB";
}

std::string SpeedText(int32_t bytesPerSecond) {
    // 1536 bytes per second shows as "1.50 KB/s".
    return platform::FormatTwoDecimals(bytesPerSecond * (1.0 / 1024)) + " KB/s";
}

int32_t IdArgument(const std::vector<std::string>& tokens) {
    return platform::ParseDecimalPrefix(tokens[1]);
}

}  // namespace

CViewTransfers::CViewTransfers(Cwynp2pDoc& doc, platform::BrowserControl& browser,
                               LinkSubmitter submitLink)
    : CHtmlView(doc, browser, PageKind::Transfers), m_SubmitLink(std::move(submitLink)) {}

void CViewTransfers::OnInitialUpdate() {
    CHtmlView::OnInitialUpdate();
    m_Download.Attach(Document().Download());
    m_Upload.Attach(Document().Upload());
    // Both id lists are loaded before the first render, which would otherwise find them empty.
    ReloadDownloadIds();
    ReloadUploadIds();
    RenderUploads();
    RenderDownloads();
    StartTimer(kRefreshTimer, kRefreshMilliseconds);
}

void CViewTransfers::OnTimer(uint32_t id) {
    // Ticks of any other timer id are ignored.
    if (id != kRefreshTimer) return;
    // Downloads are not reloaded on a tick: the known ids are read again for fresh values, and new
    // downloads arrive through OnDownloadUpdate.
    RenderDownloads();
    // Uploads are reloaded on every tick so that completed and closed ones leave the list.
    ReloadUploadIds();
    RenderUploads();
}

void CViewTransfers::OnDownloadUpdate(int32_t downloadId) {
    // An update for a download already listed renders nothing; its new state shows at the next
    // tick. Only a new id is appended, at the end, and rendered at once.
    if (std::find(m_DownloadIds.begin(), m_DownloadIds.end(), downloadId) != m_DownloadIds.end())
        return;
    m_DownloadIds.push_back(downloadId);
    RenderDownloads();
}

void CViewTransfers::OnCommand(const std::vector<std::string>& tokens) {
    using V = CViewTransfers;
    static const PageCommandEntry<V> kCommands[] = {
        {"ClearCompleted", 0, &V::ClearCompleted},
        {"ViewDownloads", 0, &V::ViewDownloads},
        {"DownloadURI", 2, &V::DownloadUri},
        {"RemoveDownload", 2, &V::RemoveDownload},
        {"RunFile", 2, &V::RunFile},
        {"PauseDownload", 2, &V::PauseDownload},
        {"StartDownload", 2, &V::StartDownload},
        {"FindMoreSources", 2, &V::FindMoreSources},
        {"IsStopped", 3, &V::IsStopped},
        {"GetDownloadName", 3, &V::GetDownloadName},
        {"GetDownloadStatus", 3, &V::GetDownloadStatus},
        {"GetDownloadSize", 3, &V::GetDownloadSize},
        {"GetDownloadCompleted", 3, &V::GetDownloadCompleted},
        {"GetDownloadSpeed", 3, &V::GetDownloadSpeed},
        {"GetDownloadETA", 3, &V::GetDownloadEta},
        {"SetDownloadFilesHeaderTemplate", 2, &V::SetDownloadHeader},
        {"SetCompletedDownloadFilesTemplate", 2, &V::SetCompletedDownload},
        {"SetIncompleteDownloadFilesTemplate", 2, &V::SetIncompleteDownload},
        {"SetDownloadFilesFooterTemplate", 2, &V::SetDownloadFooter},
        {"SetUploadFilesHeaderTemplate", 2, &V::SetUploadHeader},
        {"SetUploadFilesTemplate", 2, &V::SetUploadRow},
        {"SetUploadFilesFooterTemplate", 2, &V::SetUploadFooter},
        {"SetDownloadID", 2, &V::SetDownloadTarget},
        {"SetUploadID", 2, &V::SetUploadTarget},
    };
    RunPageCommand(*this, kCommands, tokens);
}

// ---- Commands -----------------------------------------------------------

void CViewTransfers::ClearCompleted(const std::vector<std::string>&) {
    m_Download.Call<void>(kDownloadClearCompleted);
    // The kept list still holds the cleared ids, so it is reloaded before rendering.
    ReloadDownloadIds();
    RenderDownloads();
}

void CViewTransfers::ViewDownloads(const std::vector<std::string>&) {
    // This driver for the preferences object lives only for this call; the folder it names is
    // opened with the shell's "explore" verb.
    platform::DispatchDriver prefs(Document().Prefs());
    platform::ShellExecute("explore", prefs.Get<std::string>(kPrefsDownloadFolder));
}

void CViewTransfers::DownloadUri(const std::vector<std::string>& tokens) {
    // An unrecognised link is dropped without a word, as links from the shell are.
    if (m_SubmitLink) m_SubmitLink(tokens[1]);
}

void CViewTransfers::RemoveDownload(const std::vector<std::string>& tokens) {
    m_Download.Call<void>(kDownloadRemove, IdArgument(tokens));
    ReloadDownloadIds();
    RenderDownloads();
}

void CViewTransfers::RunFile(const std::vector<std::string>& tokens) {
    // Run, pause and start render nothing here; the page shows their effect at the next timer
    // tick.
    m_Download.Call<void>(kDownloadRunFile, IdArgument(tokens));
}

void CViewTransfers::PauseDownload(const std::vector<std::string>& tokens) {
    m_Download.Call<void>(kDownloadPause, IdArgument(tokens));
}

void CViewTransfers::StartDownload(const std::vector<std::string>& tokens) {
    m_Download.Call<void>(kDownloadStart, IdArgument(tokens));
}

void CViewTransfers::FindMoreSources(const std::vector<std::string>& tokens) {
    m_Download.Call<void>(kDownloadFindSources, IdArgument(tokens));
    RenderDownloads();
}

void CViewTransfers::IsStopped(const std::vector<std::string>& tokens) {
    // The handlers from here to GetDownloadEta read the id from tokens[1] and send their text to
    // tokens[2]; their table entries carry 3.
    Reply(tokens[2], DownloadStatus(IdArgument(tokens)) == kStopped ? "1" : "0");
}

void CViewTransfers::GetDownloadName(const std::vector<std::string>& tokens) {
    Reply(tokens[2], DownloadName(IdArgument(tokens)));
}

void CViewTransfers::GetDownloadStatus(const std::vector<std::string>& tokens) {
    const int32_t id = IdArgument(tokens);
    // The status is read once here and passed in, so the text does not ask the engine for it
    // again.
    Reply(tokens[2], DownloadStatusText(id, DownloadStatus(id)));
}

void CViewTransfers::GetDownloadSize(const std::vector<std::string>& tokens) {
    Reply(tokens[2], DownloadSizeText(IdArgument(tokens)));
}

void CViewTransfers::GetDownloadCompleted(const std::vector<std::string>& tokens) {
    Reply(tokens[2], DownloadCompletedText(IdArgument(tokens)));
}

void CViewTransfers::GetDownloadSpeed(const std::vector<std::string>& tokens) {
    const int32_t id = IdArgument(tokens);
    Reply(tokens[2], DownloadSpeedText(id, DownloadStatus(id)));
}

void CViewTransfers::GetDownloadEta(const std::vector<std::string>& tokens) {
    const int32_t id = IdArgument(tokens);
    Reply(tokens[2], DownloadEtaText(id, DownloadStatus(id)));
}

void CViewTransfers::SetDownloadHeader(const std::vector<std::string>& tokens) {
    // The setters lower-case the whole template, literal text included, and the row placeholders
    // below are written in lower case to match.
    m_DownloadHeader = platform::ToLowerAscii(tokens[1]);
}

void CViewTransfers::SetCompletedDownload(const std::vector<std::string>& tokens) {
    m_CompletedDownload = platform::ToLowerAscii(tokens[1]);
}

void CViewTransfers::SetIncompleteDownload(const std::vector<std::string>& tokens) {
    m_IncompleteDownload = platform::ToLowerAscii(tokens[1]);
}

void CViewTransfers::SetDownloadFooter(const std::vector<std::string>& tokens) {
    m_DownloadFooter = platform::ToLowerAscii(tokens[1]);
}

void CViewTransfers::SetUploadHeader(const std::vector<std::string>& tokens) {
    m_UploadHeader = platform::ToLowerAscii(tokens[1]);
}

void CViewTransfers::SetUploadRow(const std::vector<std::string>& tokens) {
    m_UploadRow = platform::ToLowerAscii(tokens[1]);
}

void CViewTransfers::SetUploadFooter(const std::vector<std::string>& tokens) {
    m_UploadFooter = platform::ToLowerAscii(tokens[1]);
}

void CViewTransfers::SetDownloadTarget(const std::vector<std::string>& tokens) {
    // Targets are kept as given, not lower-cased.
    m_DownloadTarget = tokens[1];
}

void CViewTransfers::SetUploadTarget(const std::vector<std::string>& tokens) {
    m_UploadTarget = tokens[1];
}

// ---- Texts --------------------------------------------------------------

std::string CViewTransfers::TimeText(int32_t seconds) {
    // Examples: 59 gives "59 sec" and 125 gives "2 min, 5 sec". 3725 gives "1 hr, 2 min", because
    // the seconds are dropped once there is a whole hour.
    const int32_t minutes = seconds / 60;
    if (minutes == 0) return Decimal(seconds) + " sec";
    if (minutes / 60 != 0) return Decimal(minutes / 60) + " hr, " + Decimal(minutes % 60) + " min";
    return Decimal(minutes) + " min, " + Decimal(seconds % 60) + " sec";
}

int32_t CViewTransfers::DownloadStatus(int32_t id) {
    return m_Download.Call<int32_t>(kDownloadStatus, id);
}

std::string CViewTransfers::DownloadName(int32_t id) {
    // The name comes from the engine and goes into the page's HTML, so it is escaped.
    return platform::HtmlEscape(m_Download.Call<std::string>(kDownloadName, id));
}

std::string CViewTransfers::HostText(int32_t id) {
    const int32_t tried = m_Download.Call<int32_t>(kDownloadHostTried, id);
    const int32_t hosts = m_Download.Call<int32_t>(kDownloadHostCount, id);
    // Reads like "Host 2 of 5": the tried count first, then the host count.
    return "Host " + Decimal(tried) + " of " + Decimal(hosts);
}

std::string CViewTransfers::DownloadStatusText(int32_t id, int32_t status) {
    switch (status) {
        case kWaitingForHosts:
            return "Waiting, more hosts needed";
        case kPending:
            return HostsFound("Pending, ", m_Download.Call<int32_t>(kDownloadHostCount, id));
        case kConnecting:
            // In the connecting state searching wins over retrying; if neither holds, the text
            // reads "Connecting to Host 2 of 5".
            if (m_Download.Call<bool>(kDownloadSearching, id))
                return HostsFound("Searching... ",
                                  m_Download.Call<int32_t>(kDownloadHostCount, id));
            if (m_Download.Call<bool>(kDownloadRetrying, id)) return "Retrying " + HostText(id);
            return "Connecting to " + HostText(id);
        case kReceiving: {
            // A size of 0 short-cuts to 0% with no host count.
            if (m_Download.Call<int32_t>(kDownloadSize, id) == 0) return "Receiving, 0% Complete";
            const double done = m_Download.Call<int32_t>(kDownloadCompleted, id);
            const double size = m_Download.Call<int32_t>(kDownloadSize, id);
            // The size may have become 0 since it was checked; no percentage then.
            const double percent = size != 0 ? done / size * 100 : 0;
            // The percentage is cut to a whole number, so 999 of 1000 bytes shows 99%.
            std::string text = "Receiving, " + std::to_string(static_cast<int64_t>(percent)) + "%";
            const int32_t from = m_Download.Call<int32_t>(kDownloadReceivingFrom, id);
            // The host count is added only from two hosts up, as in "Receiving, 40% from 3 Hosts".
            if (from >= 2) text += " from " + Decimal(from) + " Hosts";
            return text;
        }
        case kStopped: {
            // The reason comes from the engine, and so maybe from a remote peer.
            std::string reason = m_Download.Call<std::string>(kDownloadReason, id);
            return reason.empty() ? "Closed" : platform::HtmlEscape(reason);
        }
        case kCompleted:
            return "Completed";
        case kWaitingToRetry:
            // The engine's number is shown bare, with no unit.
            return "Waiting to Retry in " + Decimal(m_Download.Call<int32_t>(kDownloadRetryIn, id));
        case kRemotelyQueued:
            return "Remotely Queued...";
        default:
            return "Unknown";
    }
}

std::string CViewTransfers::DownloadSizeText(int32_t id) {
    return KilobytesText(m_Download.Call<int32_t>(kDownloadSize, id));
}

std::string CViewTransfers::DownloadCompletedText(int32_t id) {
    return KilobytesText(m_Download.Call<int32_t>(kDownloadCompleted, id));
}

std::string CViewTransfers::DownloadSpeedText(int32_t id, int32_t status) {
    if (status != kReceiving) return "n/a";
    return SpeedText(m_Download.Call<int32_t>(kDownloadSpeed, id));
}

std::string CViewTransfers::DownloadEtaText(int32_t id, int32_t status) {
    if (status != kReceiving) return "n/a";
    // With a zero speed no time left is shown, and the engine is not asked for the seconds left.
    if (m_Download.Call<int32_t>(kDownloadSpeed, id) == 0) return "Undetermined";
    return TimeText(m_Download.Call<int32_t>(kDownloadSecondsLeft, id));
}

std::string CViewTransfers::UploadStatusText(int32_t id, int32_t status) {
    switch (status) {
        case kUploadConnecting:
            return "Connecting...";
        case kUploadConnected:
            return "Connected";
        case kUploadSending:
            return "Sending";
        case kUploadPushing:
            return "Attempting Push...";
        case kUploadClosed:
            // A closed upload shows the engine's closing text, escaped.
            return platform::HtmlEscape(m_Upload.Call<std::string>(kUploadClosedText, id));
        case kUploadCompleted:
            return "Completed";
        case kUploadQueued:
            // Queue position 3 reads "Number 3 in Queue".
            return "Number " + Decimal(m_Upload.Call<int32_t>(kUploadQueuePosition, id)) +
                   " in Queue";
        default:
            return "Unknown";
    }
}

// ---- Lists --------------------------------------------------------------

void CViewTransfers::ReloadDownloadIds() {
    m_DownloadIds = m_Download.Call<std::vector<int32_t>>(kDownloadIds);
}

void CViewTransfers::ReloadUploadIds() {
    // The list is rebuilt from scratch with one status call per upload, keeping only uploads that
    // are neither completed nor closed.
    m_UploadIds.clear();
    for (int32_t id : m_Upload.Call<std::vector<int32_t>>(kUploadIds)) {
        const int32_t status = m_Upload.Call<int32_t>(kUploadStatus, id);
        if (status != kUploadCompleted && status != kUploadClosed) m_UploadIds.push_back(id);
    }
}

void CViewTransfers::RenderDownloads() {
    // Both row templates, the target and an active main window are needed; the header and footer
    // may be empty. Until all of these hold, nothing is sent and the page keeps its last text.
    if (m_CompletedDownload.empty() || m_IncompleteDownload.empty() || m_DownloadTarget.empty() ||
        !MainWindowActive())
        return;
    // An empty list sends empty text, without the header or footer.
    if (m_DownloadIds.empty()) {
        Reply(m_DownloadTarget, std::string_view());
        return;
    }
    std::string text = m_DownloadHeader;
    for (int32_t id : m_DownloadIds) {
        const std::string name = DownloadName(id);
        // The status is read once per row and serves its text, speed, ETA and template choice.
        const int32_t status = DownloadStatus(id);
        const std::string statusText = DownloadStatusText(id, status);
        const std::string size = DownloadSizeText(id);
        const std::string completed = DownloadCompletedText(id);
        const std::string speed = DownloadSpeedText(id, status);
        const std::string eta = DownloadEtaText(id, status);
        const std::string idText = Decimal(id);
        // Completed downloads use their own template; every other status, unknown ones included,
        // uses the incomplete one.
        text += FillRow(status == kCompleted ? m_CompletedDownload : m_IncompleteDownload,
                        {{"<downloadeta>", eta},
                         {"<downloadid>", idText},
                         {"<downloadname>", name},
                         {"<downloadstatus>", statusText},
                         {"<downloadsize>", size},
                         {"<downloadcomplete>", completed},
                         {"<downloadspeed>", speed}});
    }
    text += m_DownloadFooter;
    Reply(m_DownloadTarget, text);
}

void CViewTransfers::RenderUploads() {
    // Only the row template and the target are needed here; the header and footer may be empty.
    if (m_UploadRow.empty() || m_UploadTarget.empty() || !MainWindowActive()) return;
    if (m_UploadIds.empty()) {
        Reply(m_UploadTarget, std::string_view());
        return;
    }
    std::string text = m_UploadHeader;
    for (int32_t id : m_UploadIds) {
        const std::string name = platform::HtmlEscape(m_Upload.Call<std::string>(kUploadName, id));
        // Rows whose escaped name is empty are skipped, while the header and footer are still
        // sent.
        if (name.empty()) continue;
        // The status is read again, and it may differ from the one ReloadUploadIds filtered on, so
        // a row can show "Completed" until the next reload.
        const int32_t status = m_Upload.Call<int32_t>(kUploadStatus, id);
        const std::string statusText = UploadStatusText(id, status);
        const std::string sent = KilobytesText(m_Upload.Call<int32_t>(kUploadSent, id));
        // The time left stays "Undetermined" unless the upload is sending and the engine gives a
        // non-zero number of seconds.
        std::string remaining = "Undetermined";
        if (status == kUploadSending) {
            const int32_t secondsLeft = m_Upload.Call<int32_t>(kUploadSecondsLeft, id);
            if (secondsLeft != 0) remaining = TimeText(secondsLeft);
        }
        const std::string speed = SpeedText(m_Upload.Call<int32_t>(kUploadSpeed, id));
        // A date the calendar cannot show gives an empty clock text.
        const platform::Date started = m_Upload.Call<platform::Date>(kUploadTime, id);
        const std::time_t startTime = platform::FromAutomationDate(started.days);
        // The start time is shown as the hour on the 12-hour clock, the minutes and the AM or PM
        // marker.
        const std::string clock = startTime == static_cast<std::time_t>(-1)
                                      ? ""
                                      : platform::FormatTime(startTime, "%I:%M %p");
        const std::string idText = Decimal(id);
        text += FillRow(m_UploadRow, {{"<uploadname>", name},
                                      {"<uploadid>", idText},
                                      {"<uploadtime>", clock},
                                      {"<uploadstatus>", statusText},
                                      {"<uploadbytessent>", sent},
                                      {"<uploadestimatedtime>", remaining},
                                      {"<uploadspeed>", speed}});
    }
    text += m_UploadFooter;
    Reply(m_UploadTarget, text);
}
