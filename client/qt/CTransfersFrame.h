/*
 * A child frame fixed to the transfers page kind, adding nothing else.
 */
#pragma once

#include "client/qt/CChildFrame.h"

// The transfers page's frame.
class CTransfersFrame : public CChildFrame {
  public:
    explicit CTransfersFrame(Cwynp2pDoc& doc, QWidget* parent = nullptr)
        : CChildFrame(PageKind::Transfers, doc, parent) {}
};
