#pragma once

#include "platform/automation/AutomationObject.h"
#include "platform/automation/Guid.h"

class Cwynp2pDoc;

// Receives the engine search object's events: results added and updated and
// search progress go to every open search page running that search; the
// other events are accepted and dropped.
class CAutSearchSink : public platform::AutomationObject {
  public:
    // The engine's event interface this sink is attached to.
    static platform::Guid InterfaceId();

    explicit CAutSearchSink(Cwynp2pDoc* doc);

  private:
    Cwynp2pDoc* m_pDoc;  // not owned; outlives the sink
};
