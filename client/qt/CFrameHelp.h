/*
 * Frame of the help page; otherwise a plain CChildFrame.
 */
#pragma once

#include "client/qt/CChildFrame.h"

// The help page's frame.
class CFrameHelp : public CChildFrame {
  public:
    explicit CFrameHelp(Cwynp2pDoc& doc, QWidget* parent = nullptr)
        : CChildFrame(PageKind::Help, doc, parent) {}
};
