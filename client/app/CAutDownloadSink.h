#pragma once

#include "platform/automation/AutomationObject.h"
#include "platform/automation/Guid.h"

class Cwynp2pDoc;

// Receives the engine download object's events: a changed download goes to
// the transfers page when it is open.
class CAutDownloadSink : public platform::AutomationObject {
  public:
    // The engine's event interface this sink is attached to.
    static platform::Guid InterfaceId();

    explicit CAutDownloadSink(Cwynp2pDoc* doc);

  private:
    Cwynp2pDoc* m_pDoc;  // not owned; outlives the sink
};
