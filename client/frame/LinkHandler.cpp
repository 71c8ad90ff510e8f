/*
 * Turns a parsed link into a download: only a record carrying a SHA-1 reaches the engine's
 * download call, which gets the name, zero for both integer arguments and the hash as base-32
 * text; the transfers page is shown after it.
 */
#include "client/frame/LinkHandler.h"

#include <string>

#include "client/frame/ContentId.h"
#include "platform/automation/DispatchDriver.h"

namespace {

constexpr platform::DispId kDownloadBySha1 = 37;

}  // namespace

void HandleLinkMessage(std::unique_ptr<LinkRecord> record, const platform::DispatchPtr& download,
                       const std::function<void()>& showTransfers) {
    if (!record || !record->hasSha1) return;
    const std::string name = record->name.empty() ? "n/a" : record->name;
    platform::DispatchDriver engine(download);
    // Size unknown (0); the engine's result is not needed.
    (void)engine.Call<int32_t>(kDownloadBySha1, name, int32_t{0}, int32_t{0},
                               Sha1ToBase32(record->sha1, false));
    if (showTransfers) showTransfers();
}
