#pragma once

#include <cstdint>

// Result codes of automation calls, with the numbers the original platform
// uses so that values logged or compared by callers mean the same thing.
// Negative values are failures.

namespace platform {

using HResult = int32_t;

constexpr bool Succeeded(HResult hr) {
    return hr >= 0;
}
constexpr bool Failed(HResult hr) {
    return hr < 0;
}

namespace detail {
constexpr HResult Code(uint32_t bits) {
    return static_cast<HResult>(bits);
}
}  // namespace detail

inline constexpr HResult S_OK = 0;
inline constexpr HResult S_FALSE = 1;

inline constexpr HResult E_NOTIMPL = detail::Code(0x80004001);
inline constexpr HResult E_NOINTERFACE = detail::Code(0x80004002);
inline constexpr HResult E_POINTER = detail::Code(0x80004003);
inline constexpr HResult E_FAIL = detail::Code(0x80004005);
inline constexpr HResult E_UNEXPECTED = detail::Code(0x8000FFFF);
inline constexpr HResult E_INVALIDARG = detail::Code(0x80070057);

// Dispatch calls.
inline constexpr HResult DISP_E_MEMBERNOTFOUND = detail::Code(0x80020003);
inline constexpr HResult DISP_E_TYPEMISMATCH = detail::Code(0x80020005);
inline constexpr HResult DISP_E_UNKNOWNNAME = detail::Code(0x80020006);
inline constexpr HResult DISP_E_EXCEPTION = detail::Code(0x80020009);
inline constexpr HResult DISP_E_OVERFLOW = detail::Code(0x8002000A);
inline constexpr HResult DISP_E_BADINDEX = detail::Code(0x8002000B);
inline constexpr HResult DISP_E_BADPARAMCOUNT = detail::Code(0x8002000E);

// Object creation.
inline constexpr HResult CLASS_E_CLASSNOTAVAILABLE = detail::Code(0x80040111);
inline constexpr HResult REGDB_E_CLASSNOTREG = detail::Code(0x80040154);
inline constexpr HResult CO_E_CLASSSTRING = detail::Code(0x800401F3);
inline constexpr HResult CO_E_DLLNOTFOUND = detail::Code(0x800401F8);
inline constexpr HResult CO_E_ERRORINDLL = detail::Code(0x800401F9);

// Connection points.
inline constexpr HResult CONNECT_E_NOCONNECTION = detail::Code(0x80040200);

}  // namespace platform
