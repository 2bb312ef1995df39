#ifndef ZORVEL_COMPILER_ELEMENT_NAMES_H
#define ZORVEL_COMPILER_ELEMENT_NAMES_H

// What the declaration and the compile-time parts of the compiler both use
// to name array elements and to bound integer values.

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace compiler_names {

inline constexpr int32_t int32Min = std::numeric_limits<int32_t>::min();
inline constexpr int32_t int32Max = std::numeric_limits<int32_t>::max();

/// "%s[%d]" of a name and an index, cut to 254 characters as a 255-byte buffer would.
inline std::string elementName(const std::string& name, int32_t index)
{
    char buffer[255];
    std::snprintf(buffer, sizeof buffer, "%s[%d]", name.c_str(), index);
    return buffer;
}

}  // namespace compiler_names

#endif
