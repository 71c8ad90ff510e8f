#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/automation/AutomationValues.h"

#include "engine/core/Engine.h"
#include "engine/core/EventChannel.h"
#include "platform/automation/AutomationObject.h"
#include "platform/automation/ConnectionPointContainer.h"

namespace engine {

// An engine automation object: members from a table, the engine it shows
// and, for objects that send events, the attachment of sinks to the
// engine's event channel (which outlives the object's own references).
class EngineObject : public platform::AutomationObject, public platform::ConnectionPointContainer {
  public:
    EngineObject(std::shared_ptr<Engine> engine, EventChannel* events)
        : engine_(std::move(engine)), events_(events) {}

    platform::HResult Advise(const platform::Guid& iid, platform::Dispatch* sink,
                             uint32_t& cookie) override {
        return events_ ? events_->Points().Advise(iid, sink, cookie)
                       : platform::CONNECT_E_NOCONNECTION;
    }
    platform::HResult Unadvise(const platform::Guid& iid, uint32_t cookie) override {
        return events_ ? events_->Points().Unadvise(iid, cookie) : platform::CONNECT_E_NOCONNECTION;
    }

  protected:
    Engine& E() { return *engine_; }

    // A method taking one list of texts (a by-reference variant holding an
    // array of strings; an empty variant is an empty list).
    void AddTextListMethod(platform::DispId id, std::string name,
                           std::function<void(const std::vector<std::string>&)> apply) {
        AddRaw(id, platform::InvokeKind::Method, std::move(name),
               [apply = std::move(apply)](std::vector<platform::Variant>& args,
                                          platform::Variant* result) -> platform::HResult {
                   if (args.size() != 1) return platform::DISP_E_BADPARAMCOUNT;
                   std::vector<std::string> texts;
                   platform::HResult hr = TextsOf(args[0], texts);
                   if (platform::Failed(hr)) return hr;
                   apply(texts);
                   if (result) *result = platform::Variant();
                   return platform::S_OK;
               });
    }

  private:
    std::shared_ptr<Engine> engine_;
    EventChannel* events_;
};

}  // namespace engine
