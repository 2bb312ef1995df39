#ifndef ZORVEL_DBM_CLOCK_ACCESSOR_H
#define ZORVEL_DBM_CLOCK_ACCESSOR_H

#include <cstdint>
#include <string>

namespace dbm {

/// Names clocks for the text forms of zones and federations, which ask once
/// for each clock they name.
class ClockAccessor
{
public:
    virtual ~ClockAccessor() = default;

    /// The name of clock i (1 to dimension - 1), owned by the implementer and
    /// valid at least until the text form that asked for it returns.
    virtual const std::string& getClockName(uint32_t i) const = 0;
};

}  // namespace dbm

#endif
