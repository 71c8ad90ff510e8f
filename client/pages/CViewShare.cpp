/*
 * Builds the shared files page from the engine's share object, which m_Share drives once
 * OnInitialUpdate has attached it. Render is the one path to the page. A reload asks the engine
 * for every file id and rebuilds m_Files, while a refresh rereads the files already in m_Files, in
 * their current order. Either way it rereads each file's fields, recomputes the totals and fills
 * the row template for the rows of the current page. Sort and paging commands change the process
 * sort state or m_CurrentPage and then refresh, and the query commands reply with the totals left
 * by the last render.
 */
#include "client/pages/CViewShare.h"

#include <algorithm>
#include <functional>

#include "client/app/CLocalSettings.h"
#include "client/app/Cwynp2pDoc.h"
#include "client/pages/PageCommand.h"
#include "client/pages/SignedGrouped.h"
#include "platform/FileTypes.h"
#include "platform/Format.h"
#include "platform/Shell.h"

namespace {

// Share object operations.
enum : platform::DispId {
    // Ids the share object answers to; Render and RunFile pass a file id with each of the per-file
    // ones.
    kShareFileIds = 1,
    kSharePath = 3,
    kShareName = 4,
    kShareSize = 5,
    kShareSearched = 6,
    kShareUploaded = 7,
    kShareHash = 12,
};

using FileList = std::vector<CViewShare::SharedFile>;
using Less = std::function<bool(const CViewShare::SharedFile&, const CViewShare::SharedFile&)>;

// Builds the ascending "less" for a sort key. Each non-name key breaks ties by lower-case name,
// and the name key, which any unknown key also falls back to, breaks ties by size.
Less Comparison(int32_t key) {
    using F = CViewShare::SharedFile;
    switch (key) {
        case CViewShare::kSortBySize:
            return [](const F& a, const F& b) {
                return a.size != b.size ? a.size < b.size : a.sortName < b.sortName;
            };
        case CViewShare::kSortByType:
            return [](const F& a, const F& b) {
                return a.typeText != b.typeText ? a.typeText < b.typeText : a.sortName < b.sortName;
            };
        case CViewShare::kSortBySearched:
            return [](const F& a, const F& b) {
                return a.searched != b.searched ? a.searched < b.searched : a.sortName < b.sortName;
            };
        case CViewShare::kSortByUploaded:
            return [](const F& a, const F& b) {
                return a.uploaded != b.uploaded ? a.uploaded < b.uploaded : a.sortName < b.sortName;
            };
        case CViewShare::kSortByHashed:
            // Files still waiting for their hash first, then by name.
            return [](const F& a, const F& b) {
                const bool aHashed = !a.hashText.empty(), bHashed = !b.hashText.empty();
                return aHashed != bHashed ? bHashed : a.sortName < b.sortName;
            };
        default:
            return [](const F& a, const F& b) {
                return a.sortName != b.sortName ? a.sortName < b.sortName : a.size < b.size;
            };
    }
}

}  // namespace

CViewShare::SortState& CViewShare::ProcessSortState() {
    static SortState state;
    return state;
}

std::map<std::string, std::string>& CViewShare::FileTypeCache() {
    static std::map<std::string, std::string> cache;
    return cache;
}

// For "a.tar.gz" the key is ".gz", dot included, and for "README" it is the empty string. A miss
// asks platform::FileTypeName once and stores the answer, so later files with that extension skip
// the system query.
std::string CViewShare::FileTypeText(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
    auto& cache = FileTypeCache();
    auto found = cache.find(extension);
    if (found == cache.end())
        found = cache.emplace(extension, platform::FileTypeName(extension)).first;
    return found->second;
}

void CViewShare::SortFiles(FileList& files, const SortState& state) {
    const Less less = Comparison(state.key);
    if (!state.descending) {
        std::stable_sort(files.begin(), files.end(), less);
        return;
    }
    // A merge sort under the negated comparison puts equal files in reverse
    // of their order; reversing first and sorting stably by "greater" gives
    // the same order without handing the sort a comparison that is not strict.
    std::reverse(files.begin(), files.end());
    // Example: ascending order gives [A1, A2, B] with A1 equal to A2; reversing gives [B, A2, A1]
    // and the stable "greater" sort keeps it, so descending is the ascending order read backwards.
    std::stable_sort(files.begin(), files.end(),
                     [&less](const SharedFile& a, const SharedFile& b) { return less(b, a); });
}

CViewShare::CViewShare(Cwynp2pDoc& doc, platform::BrowserControl& browser)
    : CHtmlView(doc, browser, PageKind::Shared) {}

void CViewShare::OnInitialUpdate() {
    CHtmlView::OnInitialUpdate();
    m_Share.Attach(Document().Share());
}

// An update rereads the fields of the files already listed; only a reload asks the engine for the
// id list again, so files added since the last reload stay off the page until then.
void CViewShare::OnSharedFilesUpdate() {
    Render(RenderMode::Refresh);
}

void CViewShare::OnSharedFilesReload() {
    Render(RenderMode::Reload);
}

// Handlers of entries marked 2 read tokens[1], as a reply target or an argument; those marked 0
// read no token.
void CViewShare::OnCommand(const std::vector<std::string>& tokens) {
    using V = CViewShare;
    static const PageCommandEntry<V> kCommands[] = {
        {"LoadSharedList", 2, &V::LoadSharedList},
        {"SortByName", 0, &V::SortByName},
        {"SortBySize", 0, &V::SortBySize},
        {"SortByType", 0, &V::SortByType},
        {"SortBySearched", 0, &V::SortBySearched},
        {"SortByUploaded", 0, &V::SortByUploaded},
        {"SortByHashed", 0, &V::SortByHashed},
        {"GoToFirstPage", 0, &V::GoToFirstPage},
        {"GoToPrevPage", 0, &V::GoToPrevPage},
        {"GoToNextPage", 0, &V::GoToNextPage},
        {"GoToLastPage", 0, &V::GoToLastPage},
        {"SetSharedFilesHeaderTemplate", 2, &V::SetHeaderTemplate},
        {"SetSharedFilesTemplate", 2, &V::SetRowTemplate},
        {"SetSharedFilesFooterTemplate", 2, &V::SetFooterTemplate},
        {"IsPaged", 2, &V::IsPaged},
        {"GetTotalFilesShared", 2, &V::GetTotalFilesShared},
        {"GetTotalSharedSize", 2, &V::GetTotalSharedSize},
        {"GetStartingFileNumber", 2, &V::GetStartingFileNumber},
        {"GetEndingFileNumber", 2, &V::GetEndingFileNumber},
        {"GetTotalSearched", 2, &V::GetTotalSearched},
        {"GetTotalUploaded", 2, &V::GetTotalUploaded},
        {"RunFile", 2, &V::RunFile},
    };
    RunPageCommand(*this, kCommands, tokens);
}

int32_t CViewShare::PerPage() const {
    return RecordsPerPage(Document().LocalSettings()->Paging);
}

int32_t CViewShare::LastPage() const {
    return ::LastPage(m_FileCount, PerPage());
}

void CViewShare::Render(RenderMode mode) {
    // Until the page sets a row template nothing is sent, and the totals keep their old values.
    if (m_RowTemplate.empty()) return;
    // A reload empties m_Files here, and the loop below refills it with the files that still have
    // a path.
    if (mode == RenderMode::Reload) m_Files.clear();

    m_FileCount = 0;
    m_TotalSizeKb = 0;
    m_TotalSearched = 0;
    m_TotalUploaded = 0;
    std::string text = m_HeaderTemplate;

    std::vector<int32_t> ids;
    if (mode == RenderMode::Reload) {
        ids = m_Share.Call<std::vector<int32_t>>(kShareFileIds);
    } else {
        // A refresh takes the ids in m_Files' current order, which is how a sort reaches the page;
        // entries with an empty name are left out.
        for (const SharedFile& file : m_Files)
            if (!file.name.empty()) ids.push_back(file.fileId);
    }

    // Kept 64-bit so that the page number times the page size cannot overflow; at 25 per page,
    // page 2 shows positions 50 to 74.
    const int64_t perPage = PerPage();
    const int64_t first = perPage * m_CurrentPage;
    for (size_t i = 0; i < ids.size(); ++i) {
        const int32_t id = ids[i];
        // A file without a path is gone from the share; it still takes its place in paging.
        if (m_Share.Call<std::string>(kSharePath, id).empty()) continue;

        SharedFile file;
        file.fileId = id;
        file.name = m_Share.Call<std::string>(kShareName, id);
        file.sortName = platform::ToLowerAscii(file.name);
        file.hashText = m_Share.Call<std::string>(kShareHash, id, int32_t{0});
        // The engine's signed 32-bit size is taken as unsigned, so a reported -1 becomes
        // 4294967295 bytes.
        file.size = static_cast<uint32_t>(m_Share.Call<int32_t>(kShareSize, id));
        file.searched = m_Share.Call<int32_t>(kShareSearched, id);
        file.uploaded = m_Share.Call<int32_t>(kShareUploaded, id);
        file.typeText = FileTypeText(file.name);

        // Each file adds its size truncated to whole KB, so two files of 1536 bytes add 2 KB, not
        // 3. GetTotalSharedSize divides this sum by 1024 again.
        m_TotalSizeKb += file.size / 1024;
        m_TotalSearched += file.searched;
        m_TotalUploaded += file.uploaded;

        const int64_t position = static_cast<int64_t>(i);
        // Only the current page's rows are filled, but every file still adds to the totals above.
        if (first <= position && position < first + perPage) {
            // The placeholders are lower case because the setters lower-case the whole template.
            // Sizes show in whole KB, and the hashed column reads "Yes" for any non-empty hash
            // text.
            text += FillRow(m_RowTemplate,
                            {{"<fileid>", platform::FormatUnsigned(static_cast<uint32_t>(id))},
                             {"<filename>", platform::HtmlEscape(file.name)},
                             {"<filesize>", platform::FormatUnsigned(file.size / 1024)},
                             {"<filetype>", platform::HtmlEscape(file.typeText)},
                             {"<filesearhced>", SignedGrouped(file.searched)},
                             {"<fileuploaded>", SignedGrouped(file.uploaded)},
                             {"<filehashed>", file.hashText.empty() ? "No" : "Yes"}});
        }
        // A refresh shows current values but keeps sorting on those of the last reload.
        if (mode == RenderMode::Reload) m_Files.push_back(std::move(file));
    }
    // A refresh leaves m_Files unchanged, so the count stays that of the last reload even if a
    // file has lost its path since.
    m_FileCount = static_cast<int32_t>(m_Files.size());

    text += m_FooterTemplate;
    // Without a target from LoadSharedList the text is built but not sent; the page's OnUpdate is
    // called either way.
    if (!m_ListTarget.empty()) Reply(m_ListTarget, text);
    CallPage("OnUpdate", {});
}

// ---- Commands -----------------------------------------------------------

void CViewShare::LoadSharedList(const std::vector<std::string>& tokens) {
    m_ListTarget = tokens[1];
    Render(RenderMode::Reload);
}

// Choosing the key already in force flips the direction. A new key starts descending for size,
// searched and uploaded, and ascending for name, type and hashed. The state is shared, so the key
// last chosen on any shared files page counts here.
void CViewShare::SortBy(int32_t key) {
    SortState& state = ProcessSortState();
    if (state.key == key) {
        state.descending = !state.descending;
    } else {
        state.key = key;
        state.descending = key == kSortBySize || key == kSortBySearched || key == kSortByUploaded;
    }
    SortFiles(m_Files, state);
    Render(RenderMode::Refresh);
}

void CViewShare::GoToFirstPage(const std::vector<std::string>&) {
    m_CurrentPage = 0;
    Render(RenderMode::Refresh);
}

void CViewShare::GoToPrevPage(const std::vector<std::string>&) {
    m_CurrentPage = m_CurrentPage - 1 > 0 ? m_CurrentPage - 1 : 0;
    Render(RenderMode::Refresh);
}

void CViewShare::GoToNextPage(const std::vector<std::string>&) {
    // Never moves past LastPage for the current file count.
    m_CurrentPage = std::min(m_CurrentPage + 1, LastPage());
    Render(RenderMode::Refresh);
}

void CViewShare::GoToLastPage(const std::vector<std::string>&) {
    m_CurrentPage = LastPage();
    Render(RenderMode::Refresh);
}

void CViewShare::SetHeaderTemplate(const std::vector<std::string>& tokens) {
    // The entire template is lower-cased, literal text included, not only its placeholders.
    m_HeaderTemplate = platform::ToLowerAscii(tokens[1]);
}

void CViewShare::SetRowTemplate(const std::vector<std::string>& tokens) {
    m_RowTemplate = platform::ToLowerAscii(tokens[1]);
}

void CViewShare::SetFooterTemplate(const std::vector<std::string>& tokens) {
    m_FooterTemplate = platform::ToLowerAscii(tokens[1]);
}

void CViewShare::IsPaged(const std::vector<std::string>& tokens) {
    // The sizes are compared as unsigned; the reply is "1" only when there are more files than one
    // page holds, e.g. 26 files at 25 per page.
    Reply(tokens[1],
          static_cast<uint32_t>(m_FileCount) > static_cast<uint32_t>(PerPage()) ? "1" : "0");
}

void CViewShare::GetTotalFilesShared(const std::vector<std::string>& tokens) {
    Reply(tokens[1], SignedGrouped(m_FileCount));
}

void CViewShare::GetTotalSharedSize(const std::vector<std::string>& tokens) {
    // The KB sum divided by 1024 gives whole MB, rounded down.
    Reply(tokens[1], platform::FormatGrouped(m_TotalSizeKb / 1024));
}

void CViewShare::GetStartingFileNumber(const std::vector<std::string>& tokens) {
    // Gives the zero-based position of the page's first file: page 2 at 25 per page replies 50.
    Reply(tokens[1], m_CurrentPage * PerPage());
}

void CViewShare::GetEndingFileNumber(const std::vector<std::string>& tokens) {
    // Computed as 64-bit unsigned so (page + 1) × page size cannot overflow, then capped at the
    // file count: page 2 at 25 per page with 60 files replies 60, not 75.
    const uint64_t end =
        (uint64_t{static_cast<uint32_t>(m_CurrentPage)} + 1) * static_cast<uint32_t>(PerPage());
    Reply(tokens[1],
          static_cast<int32_t>(std::min<uint64_t>(end, static_cast<uint32_t>(m_FileCount))));
}

void CViewShare::GetTotalSearched(const std::vector<std::string>& tokens) {
    Reply(tokens[1], SignedGrouped(m_TotalSearched));
}

void CViewShare::GetTotalUploaded(const std::vector<std::string>& tokens) {
    Reply(tokens[1], SignedGrouped(m_TotalUploaded));
}

void CViewShare::RunFile(const std::vector<std::string>& tokens) {
    const std::string path =
        m_Share.Call<std::string>(kSharePath, platform::ParseDecimalPrefix(tokens[1]));
    if (!path.empty()) platform::ShellExecute("open", path);
}
