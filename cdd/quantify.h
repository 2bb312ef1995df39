#ifndef ZORVEL_CDD_QUANTIFY_H
#define ZORVEL_CDD_QUANTIFY_H

// Existential quantification and renaming of boolean levels and clocks.
//
// Masks and maps are arrays indexed by level number (cdd_level_total()
// entries) and by clock (cdd_clock_total() entries); a nonzero mask entry
// removes the level or clock. Both operations are memoised within one call
// (a new generation of the exist, rename and combination caches). Results
// are unreferenced; diagrams with levels of another kind, and maps that send
// both clocks of a level to one clock, are outside their domain.

#include "cdd/kernel.h"

/// The diagram with the masked boolean levels and clocks quantified away.
cdd_ref cdd_exist(cdd_ref a, const int* levelMask, const int* clockMask);

/// The constraints that eliminating a clock through the interval
/// lower < x_i - x_j <= upper derives from diagram a, given the intervals
/// already eliminated on the path in `bounds` (clock count squared raw
/// bounds, entry (p, q) bounding x_p - x_q); used by cdd_exist.
cdd_ref cdd_exist_combine(cdd_ref a, const int* clockMask, dbm::raw_bound_t lower, int i, int j,
                          dbm::raw_bound_t upper, const dbm::raw_bound_t* bounds);

/// The diagram with boolean levels and clocks replaced through the maps.
cdd_ref cdd_rename(cdd_ref a, const int* levelMap, const int* clockMap);

/// Sets flags[level] for every clock level that involves clock c.
void cdd_mark_clock_levels(int* flags, int c);

#endif
