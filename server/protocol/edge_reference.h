#ifndef ZORVEL_SERVER_PROTOCOL_EDGE_REFERENCE_H
#define ZORVEL_SERVER_PROTOCOL_EDGE_REFERENCE_H

#include <cstdint>
#include <vector>

/// One part of an edge as the client names it: the process number, the
/// edge's number within that process and the values chosen for its selects.
struct edge_reference
{
    int32_t procnum{0};
    uint32_t eid{0};
    std::vector<int32_t> sel_vals;

    bool operator==(const edge_reference&) const = default;
};

/// An edge as the client names it: its parts, one per process taking part.
/// A transition is a list of such edges.
using edge_parts = std::vector<edge_reference>;

#endif
