#ifndef ZORVEL_DBM_DIMENSION_H
#define ZORVEL_DBM_DIMENSION_H

#include <cstdint>

namespace dbm {

/// Largest dimension (clocks + 1) of a zone: the storage header keeps it in 15
/// bits, and packed zones and mismatch positions keep indices in 16 bits.
inline constexpr uint32_t MAX_DIMENSION = 0x7fff;

/// Words of a clock bit array (or any one-bit-per-clock set) of a dimension.
constexpr uint32_t bitWords(uint32_t dim)
{
    return (dim + 31) / 32;
}

/// Refuses a dimension that does not fit the library's header fields with
/// std::length_error; returns it otherwise. Called wherever a dimension enters
/// the library from outside (zone and federation construction, clock-set
/// changes), since the raw routines never throw.
uint32_t checkDimension(uint64_t dim);

}  // namespace dbm

#endif
