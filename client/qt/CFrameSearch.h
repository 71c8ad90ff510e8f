#pragma once

#include "client/qt/CChildFrame.h"

// The search page's frame; any number of them can be open.
class CFrameSearch : public CChildFrame {
  public:
    explicit CFrameSearch(Cwynp2pDoc& doc, QWidget* parent = nullptr)
        : CChildFrame(PageKind::Search, doc, parent) {}
};
