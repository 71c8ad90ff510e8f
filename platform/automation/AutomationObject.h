#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/automation/Variant.h"

namespace platform {

namespace automation_detail {

// How one parameter of a typed member handler is taken from its argument.
// Any type Variant::ConvertTo knows is coerced (a by-reference argument is
// read through); a Variant& parameter is the argument itself, so the handler
// can write a by-reference argument back with Store.
template <class A>
struct Param {
    using Stored = std::decay_t<A>;
    static HResult Load(Variant& in, Stored& out) { return in.ConvertTo(out); }
    static Stored&& Pass(Stored& stored) { return std::move(stored); }
};

template <>
struct Param<Variant&> {
    using Stored = Variant*;
    static HResult Load(Variant& in, Stored& out) {
        out = &in;
        return S_OK;
    }
    static Variant& Pass(Stored& stored) { return *stored; }
};

template <class R, class... A, size_t... I>
HResult InvokeTyped(const std::function<R(A...)>& handler, std::vector<Variant>& args,
                    Variant* result, std::index_sequence<I...>) {
    (void)args;
    std::tuple<typename Param<A>::Stored...> stored;
    HResult hr = S_OK;
    ((hr = Succeeded(hr) ? Param<A>::Load(args[I], std::get<I>(stored)) : hr), ...);
    if (Failed(hr)) return hr;
    if constexpr (std::is_void_v<R>) {
        handler(Param<A>::Pass(std::get<I>(stored))...);
        if (result) *result = Variant();
    } else {
        Variant value(handler(Param<A>::Pass(std::get<I>(stored))...));
        if (result) *result = std::move(value);
    }
    return S_OK;
}

template <class R, class... A>
std::function<HResult(std::vector<Variant>&, Variant*)> Adapt(std::function<R(A...)> handler) {
    return [handler = std::move(handler)](std::vector<Variant>& args, Variant* result) {
        if (args.size() != sizeof...(A)) return DISP_E_BADPARAMCOUNT;
        return InvokeTyped(handler, args, result, std::index_sequence_for<A...>());
    };
}

}  // namespace automation_detail

// A base for automation objects whose members are a table: each dispatch id
// has a handler per invoke kind and, optionally, a name for GetIDsOfNames.
//
//   AddMethod(46, "ConnectedCount", [this](int32_t net) { return Count(net); });
//   AddProperty(17, "SupernodeAble", [this] { return ultrapeer_; },
//               [this](bool on) { ultrapeer_ = on; });
//   AddMethod(30, "NodeEfficiency", [this](int32_t id, Variant& a, Variant& b) { ... });
//
// Typed handlers take their arguments in natural order as any type that
// Variant converts to (coerced, so an int parameter accepts "12"), or as
// Variant& to see the argument itself (a by-reference slot to write back
// with Store). They return void or any type a Variant is made from. A call
// with another argument count fails with DISP_E_BADPARAMCOUNT, an argument
// that does not convert with its coercion error, an unknown id or an invoke
// kind the member lacks with DISP_E_MEMBERNOTFOUND, and a handler that
// throws with DISP_E_EXCEPTION. A handler that must report its own failure
// is added raw.
//
// Add members while constructing the object: the table is read without a
// lock afterwards. Handlers run on the caller's thread.
class AutomationObject : public Dispatch {
  public:
    using Handler = std::function<HResult(std::vector<Variant>& args, Variant* result)>;

    // Names compare without regard to case.
    HResult GetIDsOfNames(const std::string& name, DispId& id) override;
    HResult Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args,
                   Variant* result) override;

  protected:
    template <class F>
    void AddMethod(DispId id, std::string name, F handler) {
        AddRaw(id, InvokeKind::Method, std::move(name),
               automation_detail::Adapt(std::function(std::move(handler))));
    }
    template <class F>
    void AddGetter(DispId id, std::string name, F handler) {
        AddRaw(id, InvokeKind::PropertyGet, std::move(name),
               automation_detail::Adapt(std::function(std::move(handler))));
    }
    template <class F>
    void AddSetter(DispId id, std::string name, F handler) {
        AddRaw(id, InvokeKind::PropertyPut, std::move(name),
               automation_detail::Adapt(std::function(std::move(handler))));
    }
    template <class G, class S>
    void AddProperty(DispId id, std::string name, G getter, S setter) {
        AddGetter(id, name, std::move(getter));
        AddSetter(id, std::move(name), std::move(setter));
    }

    // A handler that sees the arguments as passed and returns its own result code.
    void AddRaw(DispId id, InvokeKind kind, std::string name, Handler handler);

  private:
    struct Member {
        Handler handlers[3];
    };
    std::map<DispId, Member> members_;
    std::map<std::string, DispId> ids_;  // lower-case names
};

}  // namespace platform
