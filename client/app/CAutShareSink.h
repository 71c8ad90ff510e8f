#pragma once

#include "platform/automation/AutomationObject.h"
#include "platform/automation/Guid.h"

class Cwynp2pDoc;

// Receives the engine share object's events and hands them to the shared
// files page when it is open: an update rebuilds its list from the files it
// knows, a reload fetches them from the engine again.
class CAutShareSink : public platform::AutomationObject {
  public:
    // The engine's event interface this sink is attached to.
    static platform::Guid InterfaceId();

    explicit CAutShareSink(Cwynp2pDoc* doc);

  private:
    Cwynp2pDoc* m_pDoc;  // not owned; outlives the sink
};
