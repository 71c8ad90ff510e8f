/*
 * Supplies the default entry points for every page view: each event handler does nothing and
 * SearchId reports no running search, so a view overrides only its own kind.
 */
#include "client/app/PageWindow.h"

PageWindow::~PageWindow() = default;

void PageWindow::OnNetworkChange() {}

int32_t PageWindow::SearchId() const {
    return -1;
}
void PageWindow::OnResultAdded(int32_t) {}
void PageWindow::OnResultUpdated(int32_t) {}
void PageWindow::OnSearchProgress() {}

void PageWindow::OnSharedFilesUpdate() {}
void PageWindow::OnSharedFilesReload() {}

void PageWindow::OnDownloadUpdate(int32_t) {}
