#pragma once

#include <QMdiSubWindow>

#include <memory>

#include "client/pages/CHtmlView.h"

class Cwynp2pDoc;

namespace platform {
class QtBrowserControl;
}

// One open page inside the main window's workspace: a frame holding a
// browser control and the page view that listens to it. The six kinds of
// page each have their frame class (CFrameHome ... CFrameHelp); they differ
// in the view they hold, their tab icon and what closing does.
//
// The view's first update runs once the frame is shown (InitialUpdate); when
// the frame goes, the view is told first (its timers stop and it leaves the
// engine host's slots), then it and the browser are deleted.
class CChildFrame : public QMdiSubWindow {
    Q_OBJECT
  public:
    CChildFrame(PageKind kind, Cwynp2pDoc& doc, QWidget* parent = nullptr);
    ~CChildFrame() override;

    PageKind Kind() const { return m_Kind; }
    CHtmlView* View() const { return m_pView.get(); }
    platform::QtBrowserControl* Browser() const { return m_pBrowser; }

    // Loads the page (once).
    void InitialUpdate();
    // Tells the view its window goes, before anything is deleted.
    void DestroyView();

  Q_SIGNALS:
    // The page's title (the tab's text and tooltip) changed.
    void TitleChanged();

  private:
    PageKind m_Kind;
    platform::QtBrowserControl* m_pBrowser;
    std::unique_ptr<CHtmlView> m_pView;
    bool m_Updated = false;
};
