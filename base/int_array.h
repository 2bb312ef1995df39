#ifndef ZORVEL_BASE_INT_ARRAY_H
#define ZORVEL_BASE_INT_ARRAY_H

#include <cstddef>
#include <cstdint>

namespace base {

/// Zero when all n elements equal v (also for n = 0), otherwise the OR of
/// (element ^ v) over the array. Branch-free so that the loop vectorises.
inline uint32_t anyIntDiffers(const int32_t* array, std::size_t n, int32_t v)
{
    uint32_t diff = 0;
    for (std::size_t i = 0; i < n; ++i) {
        diff |= static_cast<uint32_t>(array[i] ^ v);
    }
    return diff;
}

/// True for the same pointer, false when only one of them is null, otherwise
/// whether the first n elements agree (always true for n = 0).
inline bool intsEqual(const int32_t* a, const int32_t* b, std::size_t n)
{
    if (a == b) {
        return true;
    }
    if (a == nullptr || b == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

/// Sets every element of [begin, end) to value.
inline void fillInts(int32_t* begin, int32_t* end, int32_t value)
{
    for (int32_t* p = begin; p < end; ++p) {
        *p = value;
    }
}

}  // namespace base

#endif
