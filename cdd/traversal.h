#ifndef ZORVEL_CDD_TRAVERSAL_H
#define ZORVEL_CDD_TRAVERSAL_H

// Walks over the nodes of a diagram: counts, traversal marks and the listing
// of referenced nodes. The counts visit each inner node once by its
// traversal mark and clear the marks again; walks use an explicit stack, so
// deep diagrams do not exhaust the call stack.

#include "cdd/kernel.h"

/// Distinct inner nodes; CDD_ERROR_NULL (reported) for null.
int cdd_node_count(cdd_ref r);

/// Edges of the distinct inner nodes: two per boolean node, one per pair of
/// a clock node; CDD_ERROR_NULL (reported) for null.
int cdd_edge_count(cdd_ref r);

/// Marks every inner node reachable from r (stopping at marked nodes).
void cdd_mark(cdd_ref r);
/// Clears the marks of the marked nodes reachable from r through marked
/// nodes.
void cdd_unmark(cdd_ref r);
/// Clears the mark of every node on every path (a cost that grows with the
/// number of paths).
void cdd_unmark_all(cdd_ref r);

/// Lists the terminal node and every referenced inner node on standard
/// output as DOT node statements, by level, boolean nodes first, then clock
/// nodes by width.
void cdd_print_nodes();

#endif
