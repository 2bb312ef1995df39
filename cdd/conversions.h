#ifndef ZORVEL_CDD_CONVERSIONS_H
#define ZORVEL_CDD_CONVERSIONS_H

// Between diagrams and zones of the zone library.
//
// Zones are raw DBMs (dbm/dbm.h): dim x dim bounds, row-major, clock 0 the
// reference clock, with the package's clock numbers; dim is at most the
// package's clock count. The diagram of a zone is one chain of nodes, one per
// level that carries a constraint of the zone's minimal graph, in level
// order. A diagram goes back to a federation by taking one zone at a time and
// pruning the rest (cdd_take_zone, cdd/prune.h) until it is false.

#include "cdd/kernel.h"

#include <cstdint>

/// The diagram of a closed, non-empty zone (unreferenced).
cdd_ref cdd_from_zone(const dbm::raw_bound_t* zone, uint32_t dim);

/// Writes one zone of the diagram into the buffer (closed) and returns the
/// diagram without that zone (unreferenced). The diagram is pruned and has
/// clock levels only. A diagram that is false, reaches a boolean level or an
/// unsatisfiable path on the way is refused: CDD_ERROR_NO_ZONE, null, and the
/// buffer marked empty (entry (0,0) is -1).
cdd_ref cdd_take_zone(cdd_ref diagram, dbm::raw_bound_t* zone, uint32_t dim);

/// 1 when every valuation of the closed zone lies in the diagram, else 0.
/// A boolean level requires both branches; a clock level on a clock at or
/// above dim gives 0. O(dim^2) scratch per clock node visited.
int cdd_contains_zone(cdd_ref diagram, const dbm::raw_bound_t* zone, uint32_t dim);

#endif
