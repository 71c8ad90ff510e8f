#pragma once

#include "client/qt/CChildFrame.h"

// The home page's frame. The home page is never closed while the client
// runs: asked to close, its frame minimises instead.
class CFrameHome : public CChildFrame {
    Q_OBJECT
  public:
    explicit CFrameHome(Cwynp2pDoc& doc, QWidget* parent = nullptr)
        : CChildFrame(PageKind::Home, doc, parent) {}

  protected:
    void closeEvent(QCloseEvent* event) override;
};
