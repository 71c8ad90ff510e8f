#pragma once

#include "platform/automation/AutomationObject.h"
#include "platform/automation/Guid.h"

class Cwynp2pDoc;

// Receives the engine upload object's events and drops them: the transfers
// page refreshes its uploads on its own timer.
class CAutUploadSink : public platform::AutomationObject {
  public:
    // The engine's event interface this sink is attached to.
    static platform::Guid InterfaceId();

    explicit CAutUploadSink(Cwynp2pDoc* doc);

  private:
    Cwynp2pDoc* m_pDoc;  // not owned; outlives the sink
};
