/*
 * Stores every element as a Variant whatever the array's element type. The type decides only how
 * SetAt coerces new values and which empty value fills a sized array. ConvertTo turns all elements
 * into a plain vector through Variant::ConvertTo. Equality compares type, lower bound and
 * elements.
 */
#include "platform/automation/SafeArray.h"

#include "platform/automation/Variant.h"

namespace platform {

namespace {

template <class T>
HResult ConvertElements(const std::vector<Variant>& elements, std::vector<T>& out) {
    // Converts into a local vector and assigns only at the end, so out stays unchanged when any
    // element fails.
    std::vector<T> values;
    values.reserve(elements.size());
    for (const Variant& element : elements) {
        T value{};
        HResult hr = element.ConvertTo(value);
        if (Failed(hr)) return hr;
        values.push_back(std::move(value));
    }
    out = std::move(values);
    return S_OK;
}

}  // namespace

SafeArray::SafeArray() = default;

SafeArray::SafeArray(Element type, size_t count, int32_t lowerBound)
    : type_(type), lowerBound_(lowerBound) {
    Variant empty;
    // A Variant array keeps the default empty variant as its fill value.
    if (type == Element::Int32) empty = Variant(int32_t{0});
    if (type == Element::String) empty = Variant(std::string());
    elements_.assign(count, empty);
}

SafeArray::SafeArray(const std::vector<int32_t>& values) : type_(Element::Int32) {
    // Each value becomes a Variant element, and the lower bound stays 0.
    elements_.assign(values.begin(), values.end());
}

SafeArray::SafeArray(const std::vector<std::string>& values) : type_(Element::String) {
    elements_.assign(values.begin(), values.end());
}

// The element type stays Variant, so SetAt stores values without coercion.
SafeArray::SafeArray(std::vector<Variant> values) : elements_(std::move(values)) {}

SafeArray::SafeArray(const SafeArray&) = default;
SafeArray::SafeArray(SafeArray&&) noexcept = default;
SafeArray& SafeArray::operator=(const SafeArray&) = default;
SafeArray& SafeArray::operator=(SafeArray&&) noexcept = default;
SafeArray::~SafeArray() = default;

size_t SafeArray::Size() const {
    return elements_.size();
}

HResult SafeArray::SetAt(size_t position, const Variant& value) {
    if (position >= elements_.size()) return DISP_E_BADINDEX;
    switch (type_) {
        case Element::Int32:
            // ChangeType writes the coerced value straight into the element, and its result is
            // returned as is.
            return value.ChangeType(VarType::Int32, elements_[position]);
        case Element::String:
            return value.ChangeType(VarType::String, elements_[position]);
        case Element::Variant:
            elements_[position] = value.Deref();
            return S_OK;
    }
    // Reached only for a value outside the three enumerators.
    return E_UNEXPECTED;
}

HResult SafeArray::ConvertTo(std::vector<int32_t>& out) const {
    return ConvertElements(elements_, out);
}

HResult SafeArray::ConvertTo(std::vector<std::string>& out) const {
    return ConvertElements(elements_, out);
}

bool operator==(const SafeArray& a, const SafeArray& b) {
    // Arrays with equal elements are still unequal when their lower bounds or element types
    // differ.
    return a.type_ == b.type_ && a.lowerBound_ == b.lowerBound_ && a.elements_ == b.elements_;
}

}  // namespace platform
