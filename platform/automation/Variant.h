#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/automation/Date.h"
#include "platform/automation/Dispatch.h"
#include "platform/automation/HResult.h"
#include "platform/automation/SafeArray.h"

namespace platform {

enum class VarType { Empty, Int32, UInt32, Bool, Float, Date, String, Dispatch, Array, ByRef };

// One automation value. Value semantics: copying copies the value (a
// dispatch is shared, an array copied, a by-reference copy points at the same
// slot).
//
// Coercions follow automation rules:
//   - numbers convert to each other with round-half-to-even; a value outside
//     the target's range fails with DISP_E_OVERFLOW, never wraps;
//   - a boolean is true/false; as a number true is -1 (all bits set) and
//     false 0; any non-zero number is true;
//   - text converts to a number when it is a whole decimal number (spaces
//     around it allowed) and to a boolean when it is "True"/"False" (any case)
//     or a number; numbers and booleans write as decimal text and
//     "True"/"False", a date as "YYYY-MM-DD hh:mm:ss";
//   - an empty variant is 0, false, "" and a null dispatch;
//   - dispatches and arrays convert only to themselves;
//   - a by-reference variant converts as the value it points at.
// Anything else fails with DISP_E_TYPEMISMATCH.
class Variant {
  public:
    Variant() = default;
    Variant(int32_t value) : value_(value) {}
    Variant(uint32_t value) : value_(value) {}
    Variant(bool value) : value_(value) {}
    Variant(float value) : value_(value) {}
    Variant(Date value) : value_(value) {}
    Variant(std::string value) : value_(std::move(value)) {}
    Variant(std::string_view value) : value_(std::string(value)) {}
    Variant(const char* value) : value_(std::string(value ? value : "")) {}
    Variant(DispatchPtr value) : value_(std::move(value)) {}
    Variant(SafeArray value) : value_(std::move(value)) {}
    Variant(const std::vector<int32_t>& values) : value_(SafeArray(values)) {}
    Variant(const std::vector<std::string>& values) : value_(SafeArray(values)) {}
    // Pointers would silently become booleans; by-reference slots go through Ref.
    template <class T>
    Variant(T*) = delete;

    // A by-reference argument: the callee reads and may replace *target,
    // which the caller owns and keeps alive for the call. A reference to a
    // by-reference variant points at its target; a null target gives an
    // empty variant.
    static Variant Ref(Variant* target);

    VarType Type() const { return static_cast<VarType>(value_.index()); }
    bool IsEmpty() const { return Type() == VarType::Empty; }
    bool IsByRef() const { return Type() == VarType::ByRef; }
    // The slot a by-reference variant points at, else null.
    Variant* RefTarget() const;
    // The value a by-reference variant points at, else this one.
    const Variant& Deref() const;
    // Writes through a by-reference variant (the value, not a reference, is
    // stored); DISP_E_TYPEMISMATCH when this variant is not by reference.
    HResult Store(const Variant& value) const;

    // The value coerced to another type (see above). out is untouched on failure.
    HResult ChangeType(VarType type, Variant& out) const;

    HResult ConvertTo(int32_t& out) const;
    HResult ConvertTo(uint32_t& out) const;
    HResult ConvertTo(bool& out) const;
    HResult ConvertTo(float& out) const;
    HResult ConvertTo(Date& out) const;
    HResult ConvertTo(std::string& out) const;
    HResult ConvertTo(DispatchPtr& out) const;
    HResult ConvertTo(SafeArray& out) const;
    HResult ConvertTo(std::vector<int32_t>& out) const;
    HResult ConvertTo(std::vector<std::string>& out) const;
    // A copy of the value (of the target for a by-reference variant).
    HResult ConvertTo(Variant& out) const;

    // The coerced value, or the type's empty value when it does not convert.
    int32_t ToInt32() const { return To<int32_t>(); }
    uint32_t ToUInt32() const { return To<uint32_t>(); }
    bool ToBool() const { return To<bool>(); }
    float ToFloat() const { return To<float>(); }
    Date ToDate() const { return To<Date>(); }
    std::string ToString() const { return To<std::string>(); }
    DispatchPtr ToDispatch() const { return To<DispatchPtr>(); }
    SafeArray ToArray() const { return To<SafeArray>(); }
    std::vector<int32_t> ToInt32s() const { return To<std::vector<int32_t>>(); }
    std::vector<std::string> ToStrings() const { return To<std::vector<std::string>>(); }

    // Same type and same value; by-reference variants are equal when they
    // point at the same slot, dispatches when they are the same object.
    friend bool operator==(const Variant& a, const Variant& b) { return a.value_ == b.value_; }

    friend std::ostream& operator<<(std::ostream& out, const Variant& value);

  private:
    template <class T>
    T To() const {
        T out{};
        return Failed(ConvertTo(out)) ? T{} : out;
    }
    template <class T>
    HResult ConvertToAlternative(VarType type, T& out) const;

    // Alternatives in VarType order.
    std::variant<std::monostate, int32_t, uint32_t, bool, float, Date, std::string, DispatchPtr,
                 SafeArray, Variant*>
        value_;
};

}  // namespace platform
