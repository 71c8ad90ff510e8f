#pragma once

#include <functional>
#include <memory>

#include "client/app/LinkRecord.h"
#include "platform/automation/Dispatch.h"

// What the main window does with a link message: a link that names its
// content by SHA-1 becomes a download through the engine's download object,
// and the transfers page is brought forward (`showTransfers`, the main
// window's own Transfers command) whatever the preference says, because the
// user just asked for that download. Every other link is accepted and
// dropped. The record is freed here.
void HandleLinkMessage(std::unique_ptr<LinkRecord> record, const platform::DispatchPtr& download,
                       const std::function<void()>& showTransfers);
