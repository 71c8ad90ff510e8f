#pragma once

#include <cstdint>

// The kinds of page that have a window slot in the engine host. Search pages
// have none: any number of them can be open, so the host keeps a list.
enum class PageSlot { Home, Shared, Transfers, Preferences, Help };

// What the engine host keeps of an open page view (its "window"), and the
// entry points through which engine events reach it. The page views derive
// from it; each overrides the entries of its own kind and the others do
// nothing, so an event can never reach the wrong kind of page.
class PageWindow {
  public:
    virtual ~PageWindow();

    // Home page: the network changed.
    virtual void OnNetworkChange();

    // Search pages: the engine's id of the page's running search (-1: none),
    // and a result added, a result updated, the search advanced.
    virtual int32_t SearchId() const;
    virtual void OnResultAdded(int32_t resultId);
    virtual void OnResultUpdated(int32_t resultId);
    virtual void OnSearchProgress();

    // Shared files page: rebuild the list from the files it already knows,
    // or reload the files from the engine.
    virtual void OnSharedFilesUpdate();
    virtual void OnSharedFilesReload();

    // Transfers page: a download changed.
    virtual void OnDownloadUpdate(int32_t downloadId);
};
