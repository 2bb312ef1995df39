/*
 * Range-checks a 64-bit dimension before narrowing it to 32 bits.
 */
#include "dbm/dimension.h"

#include <stdexcept>
#include <string>

namespace dbm {

uint32_t checkDimension(uint64_t dim)
{
    // Compared in 64 bits, since 2^32 + 1 narrowed first would pass as 1.
    if (dim > MAX_DIMENSION) {
        throw std::length_error("zone dimension " + std::to_string(dim) + " exceeds the limit of " +
                                std::to_string(MAX_DIMENSION));
    }
    return static_cast<uint32_t>(dim);
}

}  // namespace dbm
