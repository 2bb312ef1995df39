/*
 * Names the product and its version as compile-time strings.
 */
#ifndef ZORVEL_BASE_VERSION_H
#define ZORVEL_BASE_VERSION_H

namespace base {

inline constexpr const char* productName = "Zorvel";
inline constexpr const char* productVersion = "0.1.0";

}  // namespace base

#endif
