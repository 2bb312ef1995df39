#ifndef ZORVEL_CDD_KERNEL_H
#define ZORVEL_CDD_KERNEL_H

// Clock difference diagrams: the package state, levels, node storage,
// reference counts and error codes.
//
// A diagram is a reference (cdd_ref): the address of a node with bit 0 as the
// negation flag. Inner nodes test one level: a boolean level (low child for
// false, high child for true) or the clock difference x_i - x_j of a clock
// pair i > j, cut into intervals by increasing raw upper bounds (the last one
// dbm::RAW_INF), one child per interval. The leaves are the terminal node
// (cdd_false; cdd_true is its negation) and numbered extra terminals. Stored
// nodes are canonical: the first child is never negated, adjacent intervals
// have different children, and the unique tables keep one node per level and
// children, so equal diagrams are equal references.
//
// Counts: every node carries a count of 0 to 1023; 1023 is saturated and never
// changes again. Operations return unreferenced results (count unchanged);
// callers take a count at once (a CDDHandle, cdd/handle.h) and give it back
// with cdd_release. An unreferenced result keeps its children alive until a
// collection reclaims it. Collections run only while nodes are being made,
// so a result stays valid until the next operation.
//
// One package per process, started with cdd_start and freed by cdd_stop;
// levels, clocks and extra terminals only grow while it runs. Not reentrant
// and not thread-safe. Failures are negative codes reported through cdd_error
// ("CDD Error: %d" on standard error); node makers and operations then return
// null, and operations given null return null.

#include "dbm/bound.h"

#include <cstdint>

struct cdd_node;

/// A node address with bit 0 as the negation flag; null only after a failure.
using cdd_ref = cdd_node*;

/// The terminal node and its negation; fixed for the life of the process.
extern cdd_ref cdd_false;
extern cdd_ref cdd_true;

/// Minus infinity of the raw bounds used for the open lower end of the
/// first interval; every value at or below it counts as minus infinity.
inline constexpr dbm::raw_bound_t CDD_MINUS_INF = static_cast<dbm::raw_bound_t>(0x80000002);

/// Operation codes of cdd_combine and cdd_combine_prune.
inline constexpr int CDD_AND = 0;
inline constexpr int CDD_XOR = 1;

/// Error codes.
inline constexpr int CDD_ERROR_MEMORY = -1;       ///< tables or caches could not be allocated
inline constexpr int CDD_ERROR_DEAD_RELEASE = -4; ///< release of a node whose count is 0
inline constexpr int CDD_ERROR_RUNNING = -5;      ///< start while running
inline constexpr int CDD_ERROR_NULL = -18;        ///< a count asked of a null reference
inline constexpr int CDD_ERROR_WIDTH = -21;       ///< more pairs than the maximum width
inline constexpr int CDD_ERROR_INTERVAL = -22;    ///< an interval unbounded at both ends
inline constexpr int CDD_ERROR_NO_ZONE = -23;     ///< no zone can be taken out of a diagram

/// Level kinds.
inline constexpr int CDD_CLOCK_LEVEL = 0;
inline constexpr int CDD_BOOL_LEVEL = 1;

/// One level: its kind and, for clock levels, the pair i > j and its
/// difference index i(i-1)/2 + j.
struct cdd_level
{
    int kind;
    int clock1;
    int clock2;
    int difference;
};

/// One interval of a clock node: x_i - x_j above the previous bound and
/// within `bound` leads to `child`. All 16 bytes enter hashes and
/// comparisons, so `zero` stays 0.
struct cdd_pair
{
    cdd_ref child;
    dbm::raw_bound_t bound;
    uint32_t zero;
};
static_assert(sizeof(cdd_pair) == 16, "pairs are 16 bytes");

/// What a collection report receives.
struct cdd_gc_record
{
    int64_t slots;      ///< slots of the collected allocator
    int64_t freeSlots;  ///< its free slots after the collection
    int64_t time;       ///< this collection, ms
    int64_t totalTime;  ///< all collections of the package, ms
    int number;         ///< collections of the package so far
};

/// What a rehash report receives.
struct cdd_rehash_record
{
    int level;
    uint32_t buckets;  ///< after the rehash
    uint32_t limit;    ///< after the rehash
    uint32_t keys;
    int number;        ///< rehashes of the package so far
    int64_t time;      ///< this rehash, ms
    int64_t totalTime; ///< all rehashes, ms
};

/// Counters of the package, for reports and benchmarks.
struct cdd_statistics
{
    int64_t pages;
    int64_t slots;
    int64_t freeSlots;
    int64_t liveNodes;  ///< handed out and not dead (one sentinel per allocator included)
    int64_t deadNodes;  ///< released to 0, neither revived nor collected
    int64_t collections;
    int64_t collectionTime;  ///< ms
    int64_t rehashes;
    int64_t rehashTime;  ///< ms
    int64_t applyLookups;
    int64_t applyHits;
};

// ---- Life cycle and configuration ----

/// Starts the package: nodes of at most maxWidth pairs, caches of cacheEntries
/// entries (at least 1), a work stack of stackEntries pairs to begin with (it
/// grows). 0; CDD_ERROR_RUNNING when running; CDD_ERROR_MEMORY when the
/// tables cannot be made (the package stays stopped).
int cdd_start(int maxWidth, int cacheEntries, int stackEntries);

/// Nonzero when running; otherwise starts with 64, 10000, 10000, switches the
/// three callbacks off and returns the result of the start.
int cdd_ensure_started();

/// Frees all package storage when running (every reference becomes invalid).
void cdd_stop();

int cdd_is_started();

/// Adds clocks (clock 0 is the reference clock, which has no level) and
/// returns the new clock count; CDD_ERROR_MEMORY when the levels cannot be
/// added.
int cdd_new_clocks(int count);
int cdd_clock_total();

/// Adds boolean levels; the level number of the first new one, or
/// CDD_ERROR_MEMORY.
int cdd_new_bool_levels(int count);
int cdd_bool_total();

int cdd_level_total();
/// The entry of a level below cdd_level_total().
cdd_level cdd_level_info(int level);
/// The level of the clock pair (i, j), i > j, both below the clock count.
int cdd_clock_level(int i, int j);

/// Adds extra terminals numbered from the current count on; returns the new
/// count.
int cdd_new_terminals(int count);
int cdd_terminal_total();
/// The (unnegated) reference of extra terminal k < cdd_terminal_total().
cdd_ref cdd_terminal(int k);
/// The number of an extra terminal (the negation bit is ignored).
int cdd_terminal_number(cdd_ref terminal);

/// Callbacks; null switches one off. The callbacks must not call the package.
void cdd_set_pre_gc_hook(void (*hook)());
void cdd_set_gc_report(void (*report)(const cdd_gc_record&));
void cdd_set_rehash_report(void (*report)(const cdd_rehash_record&));
/// Accepts a handler and ignores it.
void cdd_set_noop_handler(void (*handler)());

/// Collects every allocator with many dead nodes and few free slots.
void cdd_force_gc();
/// Empties every entry of the four operation caches.
void cdd_clear_caches();

/// Writes "CDD Error: %d\n" to standard error and returns the code.
int cdd_error(int code);

/// The release text (a package-owned buffer) and number of the package.
const char* cdd_version_text();
int cdd_version_number();

cdd_statistics cdd_get_statistics();

// ---- References and nodes ----

inline cdd_ref cdd_negate(cdd_ref r)
{
    return reinterpret_cast<cdd_ref>(reinterpret_cast<uintptr_t>(r) ^ 1u);
}

inline bool cdd_is_negated(cdd_ref r)
{
    return (reinterpret_cast<uintptr_t>(r) & 1u) != 0;
}

/// Takes one count on the node (nothing when saturated).
void cdd_increment(cdd_ref r);
/// Gives back a count taken to protect a result that is then handed on
/// unreferenced: the node stays (its children too) until a collection.
void cdd_decrement(cdd_ref r);
/// Gives back one count for good: a node whose count reaches 0 is dead, its
/// children lose one count each, and it stays findable until its allocator
/// is collected. CDD_ERROR_DEAD_RELEASE when the count is already 0; null is
/// ignored.
void cdd_release(cdd_ref r);

/// The node of a boolean level with the given children (the low child itself
/// when both are equal), unreferenced.
cdd_ref cdd_make_bool_node(int level, cdd_ref low, cdd_ref high);

/// The node of a clock level with n pairs (bounds strictly increasing, the
/// last dbm::RAW_INF, adjacent children different, the first child not
/// negated); the single child when n is 1; null with CDD_ERROR_WIDTH when n
/// exceeds the maximum width. The pairs may lie on the work stack.
cdd_ref cdd_make_clock_node(int level, const cdd_pair* pairs, int n);

/// cdd_make_clock_node of the pairs (low, bound), (high, RAW_INF).
cdd_ref cdd_make_two_pair_node(int level, cdd_ref low, dbm::raw_bound_t bound, cdd_ref high);

#endif
