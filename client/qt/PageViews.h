#pragma once

#include <memory>

#include "client/pages/CHtmlView.h"

// The page view of each kind, listening to `browser` from now on.
std::unique_ptr<CHtmlView> CreatePageView(PageKind kind, Cwynp2pDoc& doc,
                                          platform::BrowserControl& browser);
