#pragma once

#include <cstdint>

namespace text {

// UTF-16 text as the kernels read and write it: 16-bit units, whatever the host's byte order.
static_assert(sizeof(char16_t) == sizeof(std::uint16_t));

inline const std::uint16_t* asUnits(const char16_t* data)
{
    return reinterpret_cast<const std::uint16_t*>(data);
}

inline std::uint16_t* asUnits(char16_t* data)
{
    return reinterpret_cast<std::uint16_t*>(data);
}

} // namespace text
