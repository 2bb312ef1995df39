#ifndef ZORVEL_CDD_PRUNE_H
#define ZORVEL_CDD_PRUNE_H

// Removal of unsatisfiable paths, and the coarsening of intervals.
//
// A path is satisfiable when the clock constraints of its intervals can be
// met together (cdd/path_graph.h, over the package's clocks). Pruning keeps
// every unchanged subgraph as it is, so a diagram without unsatisfiable
// paths comes back as the same reference. Results are unreferenced; a level
// of another kind than boolean or clock, or any failure of apply, gives
// null.

#include "cdd/kernel.h"

/// a without its unsatisfiable paths.
cdd_ref cdd_prune(cdd_ref a);

/// cdd_prune(cdd_combine(a, b, operation)) in one pass; reads the apply
/// cache but never stores into it.
cdd_ref cdd_combine_prune(cdd_ref a, cdd_ref b, int operation);

/// A diagram of the same satisfiable valuations in which adjacent intervals
/// of a clock node whose union the children describe alike are joined. A
/// level of another kind gives false.
cdd_ref cdd_merge_intervals(cdd_ref a);

#endif
