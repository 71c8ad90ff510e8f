/*
 * Frame of the preferences page; otherwise a plain CChildFrame.
 */
#pragma once

#include "client/qt/CChildFrame.h"

// The preferences page's frame.
class CFramePrefs : public CChildFrame {
  public:
    explicit CFramePrefs(Cwynp2pDoc& doc, QWidget* parent = nullptr)
        : CChildFrame(PageKind::Preferences, doc, parent) {}
};
