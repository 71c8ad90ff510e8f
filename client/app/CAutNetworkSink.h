#pragma once

#include "platform/automation/AutomationObject.h"
#include "platform/automation/Guid.h"

class Cwynp2pDoc;

// Receives the engine network object's events: a network change refreshes
// the home page when it is open; authentication, challenge and packet events
// are accepted and dropped.
class CAutNetworkSink : public platform::AutomationObject {
  public:
    // The engine's event interface this sink is attached to.
    static platform::Guid InterfaceId();

    explicit CAutNetworkSink(Cwynp2pDoc* doc);

  private:
    Cwynp2pDoc* m_pDoc;  // not owned; outlives the sink
};
