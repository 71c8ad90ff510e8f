#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/app/Cwynp2pDoc.h"
#include "platform/automation/ConnectionPoints.h"
#include "platform/automation/Dispatch.h"
#include "platform/automation/Guid.h"
#include "platform/automation/Variant.h"

namespace testing_support {

// A 32-bit integer argument or answer, as the engine's integers are.
inline platform::Variant Int(int32_t value) {
    return platform::Variant(value);
}

// One call that reached a fake engine object.
struct EngineCall {
    std::string object;  // "core", "prefs", "network", ...
    platform::DispId id = 0;
    platform::InvokeKind kind = platform::InvokeKind::Method;
    std::vector<platform::Variant> args;  // values; by-reference ones as they were at the call
    std::vector<bool> byRef;
    // "advise" or "unadvise" when a sink was attached or detached (then
    // args holds the interface id as text); empty for calls.
    std::string connection;

    // "network 46(1)", "core put 16(\"WYNP2P\")", "core get 2()",
    // "search 28(\"rock\", 0, &[\"genre:rock\"])": strings quoted, arrays in
    // brackets, a by-reference argument marked with "&"; attachments as
    // "network advise {7468213E-...}".
    std::string ToString() const;
};

// One engine object (core, prefs, network, ...): records every call in the
// engine's shared log and answers from a script. Objects with an event
// interface accept sinks and fire events to them.
class FakeEngineObject : public platform::Dispatch, public platform::ConnectionPoints {
  public:
    using Handler = std::function<platform::Variant(std::vector<platform::Variant>& args)>;

    FakeEngineObject(std::string name, std::shared_ptr<std::vector<EngineCall>> log,
                     std::initializer_list<platform::Guid> eventInterfaces);

    const std::string& Name() const { return name_; }

    // What a call of id answers (method or property get), most specific
    // first: a handler, then a value for exactly these arguments, then a value
    // for any arguments; unscripted calls succeed with an empty value. A
    // later script for the same id (and arguments) replaces the earlier one.
    void Returns(platform::DispId id, platform::Variant value);
    void ReturnsFor(platform::DispId id, std::vector<platform::Variant> args,
                    platform::Variant value);
    // Runs on every call of id (any kind) and gives its result; it sees the
    // arguments as passed, so it can write by-reference ones back.
    void Handle(platform::DispId id, Handler handler);

    platform::HResult Invoke(platform::DispId id, platform::InvokeKind kind,
                             std::vector<platform::Variant>& args,
                             platform::Variant* result) override;
    // Attaching and detaching sinks is logged too.
    platform::HResult Advise(const platform::Guid& iid, platform::Dispatch* sink,
                             uint32_t& cookie) override;
    platform::HResult Unadvise(const platform::Guid& iid, uint32_t cookie) override;

    // Fires an event on the object's (only) event interface and delivers it
    // at once by running the work waiting for the user-interface thread.
    void FireEvent(platform::DispId id, std::vector<platform::Variant> args);
    bool HasEventSinks() const;

  private:
    std::string name_;
    std::shared_ptr<std::vector<EngineCall>> log_;
    std::vector<platform::Guid> interfaces_;
    std::map<platform::DispId, platform::Variant> values_;
    std::map<platform::DispId,
             std::vector<std::pair<std::vector<platform::Variant>, platform::Variant>>>
        valuesFor_;
    std::map<platform::DispId, Handler> handlers_;
};

// The whole engine: a core whose methods hand out the eight sub-objects, all
// sharing one ordered call log. Hand Creator() to Cwynp2pDoc to have the host
// "create" this engine by its programmatic id:
//
//   FakeEngine engine;
//   engine.SetEngineFolder(folder);
//   Cwynp2pDoc doc(&app, engine.Creator());
//
// By default the engine reports version "1.0.0.0" and an empty folder.
class FakeEngine {
  public:
    FakeEngine();

    FakeEngineObject& Core() { return *core_; }
    FakeEngineObject& Prefs() { return *prefs_; }
    FakeEngineObject& Network() { return *network_; }
    FakeEngineObject& Cache() { return *cache_; }
    FakeEngineObject& Meta() { return *meta_; }
    FakeEngineObject& Share() { return *share_; }
    FakeEngineObject& Search() { return *search_; }
    FakeEngineObject& Download() { return *download_; }
    FakeEngineObject& Upload() { return *upload_; }

    void SetVersion(std::string version);      // core 18
    void SetEngineFolder(std::string folder);  // core property 2
    // Creation fails with this code (a failure code) instead of giving the core.
    void FailCreation(platform::HResult hr) { creationResult_ = hr; }

    Cwynp2pDoc::EngineCreator Creator();
    // The programmatic ids asked for through Creator().
    const std::vector<std::string>& CreatedProgIds() const { return progIds_; }

    const std::vector<EngineCall>& Log() const { return *log_; }
    // The log as EngineCall::ToString lines, all objects or one.
    std::vector<std::string> LogLines() const;
    std::vector<std::string> LogLines(const std::string& object) const;
    void ClearLog() { log_->clear(); }

  private:
    std::shared_ptr<std::vector<EngineCall>> log_;
    std::shared_ptr<FakeEngineObject> core_, prefs_, network_, cache_, meta_, share_, search_,
        download_, upload_;
    platform::HResult creationResult_ = platform::S_OK;
    std::vector<std::string> progIds_;
};

}  // namespace testing_support
