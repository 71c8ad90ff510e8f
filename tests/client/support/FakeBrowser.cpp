/*
 * Each Fire method passes one simulated browser event to the listener set through SetEvents and
 * does nothing when no listener is set.
 */
#include "client/support/FakeBrowser.h"

namespace testing_support {

bool FakeBrowser::FireBeforeNavigate(const std::string& url) {
    bool cancel = false;
    if (events_) events_->OnBeforeNavigate(url, cancel);
    return cancel;
}

void FakeBrowser::FireDocumentComplete() {
    if (events_) events_->OnDocumentComplete();
}

bool FakeBrowser::FireTimer(uint32_t id) {
    // A timer counts as running only while SetTimer has put it in timers and KillTimer has not
    // removed it.
    if (!timers.count(id)) return false;
    if (events_) events_->OnTimer(id);
    return true;
}

void FakeBrowser::FireSetFocus() {
    if (events_) events_->OnSetFocus();
}

void FakeBrowser::FireKillFocus() {
    if (events_) events_->OnKillFocus();
}

}  // namespace testing_support
