#pragma once

#include "client/qt/CChildFrame.h"

// The shared files page's frame.
class CFrameShare : public CChildFrame {
  public:
    explicit CFrameShare(Cwynp2pDoc& doc, QWidget* parent = nullptr)
        : CChildFrame(PageKind::Shared, doc, parent) {}
};
