#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/automation/Variant.h"

namespace platform {

// A by-reference argument for DispatchDriver calls: the callee may replace
// the value, and the caller's variable receives it (coerced back to its own
// type) when the call succeeds.
template <class T>
struct ByRefArg {
    T* target;
};

template <class T>
ByRefArg<T> ByRef(T& target) {
    static_assert(!std::is_const_v<T>, "a by-reference argument must be writable");
    return {&target};
}

// Calls an automation object the way its operation tables read:
//
//   DispatchDriver network(ptr);
//   int n = network.Call<int32_t>(46, 1);
//   network.Put(17, true);
//   std::string folder = core.Get<std::string>(2);
//   network.Call<void>(30, id, ByRef(a), ByRef(b));
//
// Arguments are anything a Variant is made from (int32_t, uint32_t, bool,
// float, Date, texts, DispatchPtr, SafeArray, Variant) or ByRef(variable).
// Results are anything Variant::ConvertTo knows, or Variant.
//
// Failures are quiet: a failing call (including a result that does not
// convert, a null object or a callee that throws) returns the type's empty
// value and leaves its code in LastError(); a call that succeeds sets
// LastError() to S_OK. Nothing is thrown or shown.
class DispatchDriver {
  public:
    DispatchDriver() = default;
    explicit DispatchDriver(DispatchPtr object) : object_(std::move(object)) {}

    const DispatchPtr& Object() const { return object_; }
    void Attach(DispatchPtr object) { object_ = std::move(object); }
    void Release() { object_.reset(); }
    explicit operator bool() const { return object_ != nullptr; }

    HResult LastError() const { return lastError_; }

    template <class R = void, class... A>
    R Call(DispId id, A&&... args) {
        return Run<R>(id, InvokeKind::Method, std::forward<A>(args)...);
    }

    template <class R>
    R Get(DispId id) {
        return Run<R>(id, InvokeKind::PropertyGet);
    }

    template <class T>
    void Put(DispId id, T&& value) {
        Run<void>(id, InvokeKind::PropertyPut, std::forward<T>(value));
    }

    // The dispatch id of a member name.
    HResult GetIDOfName(const std::string& name, DispId& id);

    // The plain call underneath the typed ones; records LastError().
    HResult Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args, Variant* result);

  private:
    template <class T>
    struct IsByRef : std::false_type {};
    template <class T>
    struct IsByRef<ByRefArg<T>> : std::true_type {};

    template <class A>
    static void Pack(A&& arg, std::vector<Variant>& args, Variant& slot) {
        using Arg = std::decay_t<A>;
        if constexpr (!IsByRef<Arg>::value) {
            args.emplace_back(std::forward<A>(arg));
        } else if constexpr (std::is_same_v<Arg, ByRefArg<Variant>>) {
            args.push_back(Variant::Ref(arg.target));
        } else {
            slot = Variant(*arg.target);
            args.push_back(Variant::Ref(&slot));
        }
    }

    // The callee's value back into the caller's variable of another type.
    template <class A>
    static HResult WriteBack(const A& arg, const Variant& slot) {
        if constexpr (IsByRef<A>::value && !std::is_same_v<A, ByRefArg<Variant>>) {
            return slot.ConvertTo(*arg.target);
        } else {
            (void)arg;
            (void)slot;
            return S_OK;
        }
    }

    template <class R, class... A>
    R Run(DispId id, InvokeKind kind, A&&... args) {
        std::vector<Variant> packed;
        packed.reserve(sizeof...(A));
        // By-reference slots must not move while the callee holds pointers to them.
        std::array<Variant, sizeof...(A)> holders;
        size_t index = 0;
        (Pack(std::forward<A>(args), packed, holders[index++]), ...);

        Variant result;
        HResult hr = Invoke(id, kind, packed, std::is_void_v<R> ? nullptr : &result);
        if (Succeeded(hr)) {
            index = 0;
            ((hr = Succeeded(hr) ? WriteBack(args, holders[index++]) : hr), ...);
            if (Failed(hr)) lastError_ = hr;
        }
        (void)index;
        (void)holders;
        if constexpr (std::is_void_v<R>) {
            return;
        } else if constexpr (std::is_same_v<R, Variant>) {
            return Succeeded(hr) ? result : Variant();
        } else {
            R out{};
            if (Succeeded(hr)) hr = result.ConvertTo(out);
            if (Failed(hr)) {
                lastError_ = hr;
                return R{};
            }
            return out;
        }
    }

    DispatchPtr object_;
    HResult lastError_ = S_OK;
};

}  // namespace platform
