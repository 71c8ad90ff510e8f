#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/automation/HResult.h"

namespace platform {

class Variant;

// A one-dimensional automation array: an element type, a lower bound and the
// elements, element 0 (the one at the lower bound) first. Value semantics.
//
// Every element of an Int32 or String array holds a value of exactly that
// type; SetAt coerces what it is given. A Variant array holds anything.
class SafeArray {
  public:
    enum class Element { Int32, String, Variant };

    // An empty array of variants.
    SafeArray();
    // count elements of the type's empty value (0, "" or an empty variant).
    SafeArray(Element type, size_t count, int32_t lowerBound = 0);
    explicit SafeArray(const std::vector<int32_t>& values);
    explicit SafeArray(const std::vector<std::string>& values);
    // An array of variants.
    explicit SafeArray(std::vector<Variant> values);

    SafeArray(const SafeArray&);
    SafeArray(SafeArray&&) noexcept;
    SafeArray& operator=(const SafeArray&);
    SafeArray& operator=(SafeArray&&) noexcept;
    ~SafeArray();

    Element ElementType() const { return type_; }
    int32_t LowerBound() const { return lowerBound_; }
    void SetLowerBound(int32_t bound) { lowerBound_ = bound; }
    size_t Size() const;
    bool IsEmpty() const { return Size() == 0; }

    const std::vector<Variant>& Elements() const { return elements_; }
    // Position 0 is the element at the lower bound. DISP_E_BADINDEX past the
    // end, DISP_E_TYPEMISMATCH / DISP_E_OVERFLOW when the value does not fit.
    HResult SetAt(size_t position, const Variant& value);

    // Every element coerced; fails on the first one that does not convert.
    HResult ConvertTo(std::vector<int32_t>& out) const;
    HResult ConvertTo(std::vector<std::string>& out) const;

    friend bool operator==(const SafeArray& a, const SafeArray& b);

  private:
    Element type_ = Element::Variant;
    int32_t lowerBound_ = 0;
    std::vector<Variant> elements_;
};

}  // namespace platform
