/*
 * Implements the automation Variant's by-reference access and its coercions. Ref, Deref and Store
 * read and write one slot through a stored Variant pointer. ChangeType first turns the source into
 * a double where it has a numeric reading, then builds the target type from that double, or from
 * the source itself for text. The ConvertTo overloads go through ConvertToAlternative, which
 * copies a matching alternative directly and otherwise calls ChangeType. operator<< indexes
 * kTypeNames by VarType, so that table must stay in enum order.
 */
#include "platform/automation/Variant.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <ostream>

#include "platform/Paths.h"

namespace platform {

namespace {

// Range limits compared after rounding; all three are exact as doubles.
constexpr double kInt32Min = -2147483648.0;
constexpr double kInt32Max = 2147483647.0;
constexpr double kUInt32Max = 4294967295.0;

// Decimal text, optionally signed, with a fraction or an exponent, spaces around it allowed.
bool ParseNumber(std::string_view text, double& out) {
    // Only these four characters count as space, so other whitespace makes the text fail.
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    // std::from_chars rejects a leading '+', so it is dropped here; a second sign, as in "+-1",
    // still fails.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing text such as "12abc" leaves end short and fails. "1e999" fails with an out-of-range
    // error. "inf" and "nan" parse but are rejected as not finite.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

std::string FloatText(float value) {
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string();
}

// In VarType order.
constexpr const char* kTypeNames[] = {"Empty", "Int32",  "UInt32",   "Bool",  "Float",
                                      "Date",  "String", "Dispatch", "Array", "ByRef"};

}  // namespace

// A reference to a by-reference variant takes that variant's target, so a chain never forms and
// one Deref always reaches a plain value.
Variant Variant::Ref(Variant* target) {
    Variant ref;
    if (!target) return ref;
    ref.value_ = target->IsByRef() ? target->RefTarget() : target;
    return ref;
}

Variant* Variant::RefTarget() const {
    return IsByRef() ? std::get<Variant*>(value_) : nullptr;
}

const Variant& Variant::Deref() const {
    return IsByRef() ? *RefTarget() : *this;
}

HResult Variant::Store(const Variant& value) const {
    if (!IsByRef()) return DISP_E_TYPEMISMATCH;
    const Variant& plain = value.Deref();
    // When value refers to this same slot, plain is the slot itself and the copy is skipped; the
    // method is const because it writes only the target.
    if (&plain != RefTarget()) *RefTarget() = plain;
    return S_OK;
}

HResult Variant::ChangeType(VarType type, Variant& out) const {
    // The target converts as itself, so the result is always a plain value, never a reference.
    if (IsByRef()) return Deref().ChangeType(type, out);
    VarType from = Type();
    // This is also the only way a Dispatch or Array converts to its own type.
    if (from == type) {
        out = *this;
        return S_OK;
    }

    // Every source that has a numeric reading.
    double number = 0;
    bool numeric = true;
    switch (from) {
        case VarType::Empty:
            number = 0;
            break;
        case VarType::Int32:
            number = std::get<int32_t>(value_);
            break;
        case VarType::UInt32:
            number = std::get<uint32_t>(value_);
            break;
        case VarType::Bool:
            // True reads as -1, so Bool to Int32 gives -1 and Bool to Float gives -1.0.
            number = std::get<bool>(value_) ? -1 : 0;
            break;
        case VarType::Float:
            number = std::get<float>(value_);
            break;
        case VarType::Date:
            number = std::get<Date>(value_).days;
            break;
        case VarType::String:
            // Unparsable text leaves numeric false; number stays 0 but is never used.
            numeric = ParseNumber(std::get<std::string>(value_), number);
            break;
        default:
            numeric = false;
            break;
    }

    switch (type) {
        case VarType::Empty:
            out = Variant();
            return S_OK;
        case VarType::Int32:
        case VarType::UInt32: {
            if (!numeric) return DISP_E_TYPEMISMATCH;
            // NaN fails every range comparison, so it has to be caught before the range checks.
            if (std::isnan(number)) return DISP_E_OVERFLOW;
            // Under the default rounding mode this is round-half-to-even: 2.5 gives 2, 3.5 gives
            // 4, -0.5 gives -0.
            double whole = std::nearbyint(number);
            if (type == VarType::Int32) {
                if (whole < kInt32Min || whole > kInt32Max) return DISP_E_OVERFLOW;
                out = Variant(static_cast<int32_t>(whole));
            } else {
                // True reaches here as -1 and becomes 4294967295; any other negative value, such
                // as Int32 -1, overflows.
                if (whole < 0 || whole > kUInt32Max) {
                    // True is all bits set, as the platform has it.
                    if (from != VarType::Bool) return DISP_E_OVERFLOW;
                    whole = kUInt32Max;
                }
                out = Variant(static_cast<uint32_t>(whole));
            }
            return S_OK;
        }
        case VarType::Bool:
            // Text other than the two names falls back to its numeric reading: "0" gives false,
            // "2.5" gives true, "yes" fails.
            if (from == VarType::String) {
                const std::string& text = std::get<std::string>(value_);
                if (SameName(text, "True")) {
                    out = Variant(true);
                    return S_OK;
                }
                if (SameName(text, "False")) {
                    out = Variant(false);
                    return S_OK;
                }
            }
            if (!numeric) return DISP_E_TYPEMISMATCH;
            out = Variant(number != 0);
            return S_OK;
        case VarType::Float:
            if (!numeric) return DISP_E_TYPEMISMATCH;
            // A finite double beyond the float range, such as a Date whose days are 1e300,
            // overflows instead of becoming infinity.
            if (std::isfinite(number) && std::fabs(number) > FLT_MAX) return DISP_E_OVERFLOW;
            out = Variant(static_cast<float>(number));
            return S_OK;
        case VarType::Date:
            // Text never becomes a date, not even numeric text; true becomes day -1.
            if (!numeric || from == VarType::String) return DISP_E_TYPEMISMATCH;
            out = Variant(Date{number});
            return S_OK;
        case VarType::String:
            switch (from) {
                case VarType::Empty:
                    out = Variant(std::string());
                    return S_OK;
                case VarType::Int32:
                    out = Variant(std::to_string(std::get<int32_t>(value_)));
                    return S_OK;
                case VarType::UInt32:
                    out = Variant(std::to_string(std::get<uint32_t>(value_)));
                    return S_OK;
                case VarType::Bool:
                    out = Variant(std::get<bool>(value_) ? "True" : "False");
                    return S_OK;
                case VarType::Float:
                    out = Variant(FloatText(std::get<float>(value_)));
                    return S_OK;
                case VarType::Date:
                    out = Variant(std::get<Date>(value_).ToString());
                    return S_OK;
                default:
                    return DISP_E_TYPEMISMATCH;
            }
        case VarType::Dispatch:
            // Only an empty variant becomes a dispatch, and that dispatch is null.
            if (from != VarType::Empty) return DISP_E_TYPEMISMATCH;
            out = Variant(DispatchPtr());
            return S_OK;
        case VarType::Array:
        case VarType::ByRef:
            return DISP_E_TYPEMISMATCH;
    }
    // Reached only for a VarType value outside the enumerators.
    return DISP_E_TYPEMISMATCH;
}

template <class T>
HResult Variant::ConvertToAlternative(VarType type, T& out) const {
    // A by-reference variant holds a Variant pointer, not T, so it always takes the ChangeType
    // path, which dereferences it.
    if (const T* own = std::get_if<T>(&value_)) {
        out = *own;
        return S_OK;
    }
    Variant converted;
    HResult hr = ChangeType(type, converted);
    // A successful ChangeType leaves the alternative for type, which is T at each call site, so
    // std::get cannot throw here.
    if (Succeeded(hr)) out = std::get<T>(converted.value_);
    return hr;
}

HResult Variant::ConvertTo(int32_t& out) const {
    return ConvertToAlternative(VarType::Int32, out);
}
HResult Variant::ConvertTo(uint32_t& out) const {
    return ConvertToAlternative(VarType::UInt32, out);
}
HResult Variant::ConvertTo(bool& out) const {
    return ConvertToAlternative(VarType::Bool, out);
}
HResult Variant::ConvertTo(float& out) const {
    return ConvertToAlternative(VarType::Float, out);
}
HResult Variant::ConvertTo(Date& out) const {
    return ConvertToAlternative(VarType::Date, out);
}
HResult Variant::ConvertTo(std::string& out) const {
    return ConvertToAlternative(VarType::String, out);
}
HResult Variant::ConvertTo(DispatchPtr& out) const {
    return ConvertToAlternative(VarType::Dispatch, out);
}
HResult Variant::ConvertTo(SafeArray& out) const {
    return ConvertToAlternative(VarType::Array, out);
}

HResult Variant::ConvertTo(std::vector<int32_t>& out) const {
    // Anything but an array, including an empty variant, fails with a type mismatch.
    const SafeArray* array = std::get_if<SafeArray>(&Deref().value_);
    return array ? array->ConvertTo(out) : DISP_E_TYPEMISMATCH;
}

HResult Variant::ConvertTo(std::vector<std::string>& out) const {
    const SafeArray* array = std::get_if<SafeArray>(&Deref().value_);
    return array ? array->ConvertTo(out) : DISP_E_TYPEMISMATCH;
}

// This overload never fails.
HResult Variant::ConvertTo(Variant& out) const {
    out = Deref();
    return S_OK;
}

std::ostream& operator<<(std::ostream& out, const Variant& value) {
    out << kTypeNames[static_cast<size_t>(value.Type())];
    switch (value.Type()) {
        case VarType::Empty:
            return out;
        case VarType::String:
            return out << "(\"" << std::get<std::string>(value.value_) << "\")";
        case VarType::Dispatch:
            return out << "(" << std::get<DispatchPtr>(value.value_).get() << ")";
        case VarType::ByRef:
            // One level is enough because Ref never points at another reference.
            return out << "(" << *value.RefTarget() << ")";
        case VarType::Array: {
            const SafeArray& array = std::get<SafeArray>(value.value_);
            // For example, an array of 1 and 2 with lower bound 0 prints as "Array(lower bound 0:
            // Int32(1), Int32(2))".
            out << "(lower bound " << array.LowerBound() << ": ";
            const char* separator = "";
            for (const Variant& element : array.Elements()) {
                out << separator << element;
                separator = ", ";
            }
            return out << ")";
        }
        default:
            // Int32, UInt32, Bool, Float and Date print their text conversion, e.g. "Bool(True)".
            return out << "(" << value.ToString() << ")";
    }
}

}  // namespace platform
