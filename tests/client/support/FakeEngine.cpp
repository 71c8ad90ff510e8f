#include "client/support/FakeEngine.h"

#include <sstream>

#include "client/app/CAutDownloadSink.h"
#include "client/app/CAutNetworkSink.h"
#include "client/app/CAutSearchSink.h"
#include "client/app/CAutShareSink.h"
#include "client/app/CAutUploadSink.h"
#include "platform/automation/UiPoster.h"

using platform::DispId;
using platform::HResult;
using platform::InvokeKind;
using platform::Variant;
using platform::VarType;

namespace testing_support {

namespace {

// Arrays recurse element by element, so nested arrays print as nested brackets; types without a
// case of their own fall back to the variant's ToString form.
void Write(std::ostream& out, const Variant& value) {
    switch (value.Type()) {
        case VarType::String:
            out << '"' << value.ToString() << '"';
            break;
        case VarType::Bool:
            out << (value.ToBool() ? "true" : "false");
            break;
        case VarType::Array: {
            out << '[';
            // The separator is empty before the first element and ", " after it, so two elements
            // print as [a, b] with no leading or trailing comma.
            const char* separator = "";
            const platform::SafeArray array = value.ToArray();
            for (const Variant& element : array.Elements()) {
                out << separator;
                Write(out, element);
                separator = ", ";
            }
            out << ']';
            break;
        }
        case VarType::Dispatch:
            out << "<dispatch>";
            break;
        case VarType::Empty:
            out << "<empty>";
            break;
        default:
            out << value.ToString();
    }
}

}  // namespace

std::string EngineCall::ToString() const {
    std::ostringstream out;
    out << object << ' ';
    // Attachment entries print the object, the connection word and the interface id text from
    // args[0], instead of an id and an argument list.
    if (!connection.empty()) {
        out << connection << ' ' << (args.empty() ? std::string() : args[0].ToString());
        return out.str();
    }
    // Methods get no prefix; only property gets and puts are marked.
    if (kind == InvokeKind::PropertyGet) out << "get ";
    if (kind == InvokeKind::PropertyPut) out << "put ";
    out << id << '(';
    const char* separator = "";
    for (size_t i = 0; i < args.size(); ++i) {
        // byRef may be shorter than args, in which case the argument prints as by-value.
        out << separator << (i < byRef.size() && byRef[i] ? "&" : "");
        Write(out, args[i]);
        separator = ", ";
    }
    out << ')';
    return out.str();
}

// The same list of event interface ids configures the ConnectionPoints base and is kept in
// interfaces_ for FireEvent and HasEventSinks; objects made with {} keep interfaces_ empty.
FakeEngineObject::FakeEngineObject(std::string name, std::shared_ptr<std::vector<EngineCall>> log,
                                   std::initializer_list<platform::Guid> eventInterfaces)
    : ConnectionPoints(eventInterfaces),
      name_(std::move(name)),
      log_(std::move(log)),
      interfaces_(eventInterfaces) {}

void FakeEngineObject::Returns(DispId id, Variant value) {
    values_[id] = std::move(value);
}

void FakeEngineObject::ReturnsFor(DispId id, std::vector<Variant> args, Variant value) {
    // This is a linear search over this id's scripts. An equal argument list overwrites its stored
    // answer; otherwise a new pair is appended, so each argument list keeps one answer.
    for (auto& [expected, answer] : valuesFor_[id]) {
        if (expected == args) {
            answer = std::move(value);
            return;
        }
    }
    valuesFor_[id].emplace_back(std::move(args), std::move(value));
}

void FakeEngineObject::Handle(DispId id, Handler handler) {
    handlers_[id] = std::move(handler);
}

HResult FakeEngineObject::Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args,
                                 Variant* result) {
    // The call is logged before any handler runs, so the log shows arguments as they arrived,
    // before a handler writes back to by-reference ones.
    EngineCall call{name_, id, kind, {}, {}, {}};
    for (const Variant& arg : args) {
        call.args.push_back(arg.Deref());
        call.byRef.push_back(arg.IsByRef());
    }
    log_->push_back(std::move(call));

    Variant value;
    // A handler wins for every kind, puts included; without one, a put is only logged and answers
    // an empty value.
    if (auto handler = handlers_.find(id); handler != handlers_.end()) {
        value = handler->second(args);
    } else if (kind != InvokeKind::PropertyPut) {
        bool found = false;
        if (auto scripted = valuesFor_.find(id); scripted != valuesFor_.end()) {
            for (const auto& [expected, answer] : scripted->second) {
                // Scripted arguments are compared with the dereferenced actual ones, so a
                // by-reference argument matches a script given by value; the first pair of equal
                // length and equal values wins.
                if (expected.size() != args.size()) continue;
                bool same = true;
                for (size_t i = 0; i < args.size() && same; ++i)
                    same = expected[i] == args[i].Deref();
                if (same) {
                    value = answer;
                    found = true;
                    break;
                }
            }
        }
        // With no matching argument list, the any-arguments value is used; if that is absent too,
        // value stays empty.
        if (!found) {
            if (auto any = values_.find(id); any != values_.end()) value = any->second;
        }
    }
    // Every call reports S_OK, scripted or not; result may be null for callers that ignore the
    // answer.
    if (result) *result = value;
    return platform::S_OK;
}

HResult FakeEngineObject::Advise(const platform::Guid& iid, platform::Dispatch* sink,
                                 uint32_t& cookie) {
    // Logged with id 0, the interface id text as the single by-value argument and the connection
    // word set, which ToString prints in its attachment form.
    log_->push_back({name_, 0, InvokeKind::Method, {Variant(iid.ToString())}, {false}, "advise"});
    return ConnectionPoints::Advise(iid, sink, cookie);
}

HResult FakeEngineObject::Unadvise(const platform::Guid& iid, uint32_t cookie) {
    log_->push_back({name_, 0, InvokeKind::Method, {Variant(iid.ToString())}, {false}, "unadvise"});
    return ConnectionPoints::Unadvise(iid, cookie);
}

void FakeEngineObject::FireEvent(DispId id, std::vector<Variant> args) {
    // Only the first event interface fires, and at() throws std::out_of_range on an object made
    // without one. Pumping posted work right away runs whatever the sinks posted for the
    // user-interface thread before FireEvent returns.
    Fire(interfaces_.at(0), id, std::move(args));
    platform::PumpPostedWork();
}

bool FakeEngineObject::HasEventSinks() const {
    // Answers false for objects without an event interface rather than asking the base about a
    // missing one.
    return !interfaces_.empty() && HasSinks(interfaces_.front());
}

FakeEngine::FakeEngine() : log_(std::make_shared<std::vector<EngineCall>>()) {
    // Every object gets the same log_ pointer, so one ordered log covers the whole engine.
    auto make = [this](const char* name, std::initializer_list<platform::Guid> events) {
        return std::make_shared<FakeEngineObject>(name, log_, events);
    };
    core_ = make("core", {});
    prefs_ = make("prefs", {});
    network_ = make("network", {CAutNetworkSink::InterfaceId()});
    cache_ = make("cache", {});
    meta_ = make("meta", {});
    share_ = make("share", {CAutShareSink::InterfaceId()});
    search_ = make("search", {CAutSearchSink::InterfaceId()});
    download_ = make("download", {CAutDownloadSink::InterfaceId()});
    upload_ = make("upload", {CAutUploadSink::InterfaceId()});

    // Returns on the core makes gets and method calls of these ids hand out the matching
    // sub-object wrapped in a dispatch variant.
    const std::pair<DispId, std::shared_ptr<FakeEngineObject>> subObjects[] = {
        {9, prefs_}, {5, network_}, {6, cache_},     {23, meta_},
        {7, share_}, {10, search_}, {11, download_}, {12, upload_}};
    for (const auto& [id, object] : subObjects)
        core_->Returns(id, Variant(platform::DispatchPtr(object)));
    // Because Returns overwrites, a later SetVersion call by a test replaces this default.
    SetVersion("1.0.0.0");
}

void FakeEngine::SetVersion(std::string version) {
    core_->Returns(18, Variant(std::move(version)));
}

void FakeEngine::SetEngineFolder(std::string folder) {
    core_->Returns(2, Variant(std::move(folder)));
}

Cwynp2pDoc::EngineCreator FakeEngine::Creator() {
    // Each request is recorded before the failure check, so CreatedProgIds also lists failed
    // attempts. The lambda captures this, so the engine must outlive anything holding the creator.
    return [this](const std::string& progId, platform::DispatchPtr& out) {
        progIds_.push_back(progId);
        if (platform::Failed(creationResult_)) return creationResult_;
        out = core_;
        return platform::S_OK;
    };
}

std::vector<std::string> FakeEngine::LogLines() const {
    std::vector<std::string> lines;
    for (const EngineCall& call : *log_) lines.push_back(call.ToString());
    return lines;
}

std::vector<std::string> FakeEngine::LogLines(const std::string& object) const {
    std::vector<std::string> lines;
    // Only entries whose object name matches exactly are kept, in log order.
    for (const EngineCall& call : *log_)
        if (call.object == object) lines.push_back(call.ToString());
    return lines;
}

}  // namespace testing_support
