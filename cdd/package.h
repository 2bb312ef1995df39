#ifndef ZORVEL_CDD_PACKAGE_H
#define ZORVEL_CDD_PACKAGE_H

// The package state shared by the diagram sources: node layout, allocators on
// 64 KiB pages, unique tables, operation caches and the work stack. Only the
// package's own sources and its tests include this header.
//
// Node slots live in pages aligned to 64 KiB whose 16-byte header names the
// allocator, so a node's allocator is found from its address. A slot is free
// (on its allocator's free list), live (count above 0, or count 0 while it
// still holds counts on its children: a result nobody referenced yet, or a
// revived node) or dead (count 0 after a release; holds no counts; still in
// its unique table until its allocator is collected). Live nodes at count 0
// carry holdsChildren in the word after the info word, which extra terminals
// use for their number.

#include "cdd/kernel.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

struct cdd_node
{
    cdd_node* next;  ///< bucket chain or free list
    uint32_t info;   ///< level (bits 0-19), count (20-29), mark (30), reserved (31)
    uint32_t extra;  ///< extra terminals: the number; inner nodes: holdsChildren
};
static_assert(sizeof(cdd_node) == 16, "node headers are 16 bytes");

namespace cdd::detail {

using dbm::raw_bound_t;
using dbm::RAW_INF;

inline constexpr uint32_t LEVEL_MASK = 0xfffff;
inline constexpr uint32_t TERMINAL_LEVEL = 0xfffff;
inline constexpr uint32_t COUNT_SHIFT = 20;
inline constexpr uint32_t COUNT_UNIT = 1u << COUNT_SHIFT;
inline constexpr uint32_t SATURATED = 1023;
inline constexpr uint32_t MARK_BIT = 1u << 30;
inline constexpr uint32_t KEPT_BITS = 0xc0000000u;
inline constexpr uint32_t TERMINAL_INFO = 0x3fffffff;
inline constexpr uint32_t HOLDS_CHILDREN = 1;

inline constexpr std::size_t PAGE_BYTES = 65536;
inline constexpr std::size_t PAGE_HEADER_BYTES = 16;

// ---- References ----

inline uintptr_t bits(cdd_ref r)
{
    return reinterpret_cast<uintptr_t>(r);
}

inline cdd_node* nodeOf(cdd_ref r)
{
    return reinterpret_cast<cdd_node*>(bits(r) & ~uintptr_t{1});
}

inline uintptr_t negationOf(cdd_ref r)
{
    return bits(r) & 1u;
}

inline cdd_ref withNegation(cdd_ref r, uintptr_t negation)
{
    return reinterpret_cast<cdd_ref>(bits(r) ^ negation);
}

inline uint32_t levelOf(const cdd_node* n)
{
    return n->info & LEVEL_MASK;
}

inline uint32_t countOf(const cdd_node* n)
{
    return (n->info >> COUNT_SHIFT) & 0x3ff;
}

inline bool isLeafNode(const cdd_node* n)
{
    return levelOf(n) == TERMINAL_LEVEL;
}

inline bool isLeaf(cdd_ref r)
{
    return isLeafNode(nodeOf(r));
}

/// true and the unnegated extra terminals.
inline bool isPositiveLeaf(cdd_ref r)
{
    return isLeaf(r) && (nodeOf(r) == nodeOf(cdd_false)) == cdd_is_negated(r);
}

/// false and the negated extra terminals.
inline bool isNegativeLeaf(cdd_ref r)
{
    return isLeaf(r) && !isPositiveLeaf(r);
}

inline bool isExtraTerminal(cdd_ref r)
{
    return isLeaf(r) && nodeOf(r) != nodeOf(cdd_false);
}

inline cdd_ref* boolChildren(cdd_node* n)
{
    return reinterpret_cast<cdd_ref*>(n + 1);
}

inline cdd_pair* clockPairs(cdd_node* n)
{
    return reinterpret_cast<cdd_pair*>(n + 1);
}

// ---- Storage ----

struct Allocator;

struct PageHeader
{
    PageHeader* previous;
    Allocator* allocator;
};
static_assert(sizeof(PageHeader) == PAGE_HEADER_BYTES, "page headers are 16 bytes");

struct UniqueTable
{
    int level;
    int64_t deadCount;
    uint32_t keyCount;
    uint32_t limit;
    uint32_t shift;
    uint32_t bucketCount;
    cdd_node** buckets;
};

struct Allocator
{
    uint32_t nodeSize;
    uint32_t width;  ///< pairs of a clock node; 0 for boolean nodes
    int64_t freeCount = 0;
    int64_t pageCount = 0;
    int64_t slotCount = 0;
    int64_t deadCount = 0;
    int64_t liveCount = 0;
    int64_t collections = 0;
    int64_t collectionTime = 0;
    cdd_node* freeList = nullptr;
    PageHeader* pages = nullptr;
    cdd_node* sentinel = nullptr;
    uint32_t (*hash)(const cdd_node*, uint32_t width) = nullptr;
    std::vector<UniqueTable*> tables;  ///< by level number, made on first use
};

inline Allocator* allocatorOf(const cdd_node* n)
{
    const uintptr_t page = reinterpret_cast<uintptr_t>(n) & ~uintptr_t{PAGE_BYTES - 1};
    return reinterpret_cast<const PageHeader*>(page)->allocator;
}

// ---- Caches ----

struct ApplyEntry
{
    cdd_ref result;
    cdd_ref smaller;
    cdd_ref larger;
    int operation;
};

struct UnaryEntry
{
    cdd_ref result;
    cdd_ref operand;
    uint32_t generation;
};

struct CombinationEntry
{
    cdd_ref result;
    cdd_ref operand;
    raw_bound_t lower;
    raw_bound_t upper;
    int clock1;
    int clock2;
    uint32_t generation;
};

// ---- The package ----

struct Package
{
    bool running = false;
    int maxWidth = 0;

    std::vector<cdd_level> levels;
    int clockCount = 0;
    int boolCount = 0;
    std::vector<int> levelOfDifference;
    std::vector<cdd_node*> terminals;

    /// Pairs of nodes being built, by index (the stack grows).
    std::vector<cdd_pair> workStack;
    /// Nodes still to release or revive.
    std::vector<cdd_node*> nodeStack;

    Allocator* boolAllocator = nullptr;
    std::vector<Allocator*> widthAllocators;  ///< maxWidth + 1 entries
    int largestWidth = 0;

    uint64_t cacheEntries = 0;
    std::vector<ApplyEntry> applyCache;
    std::vector<UnaryEntry> existCache;
    std::vector<UnaryEntry> renameCache;
    std::vector<CombinationEntry> combinationCache;
    int applyOperation = CDD_AND;
    uint32_t generation = 0;

    int64_t pageCount = 0;
    int64_t collections = 0;
    int64_t collectionTime = 0;
    int64_t rehashes = 0;
    int64_t rehashTime = 0;
    int64_t applyLookups = 0;
    int64_t applyHits = 0;

    void (*preGcHook)() = nullptr;
    void (*gcReport)(const cdd_gc_record&) = nullptr;
    void (*rehashReport)(const cdd_rehash_record&) = nullptr;
};

extern Package package;

/// The package clock in milliseconds.
int64_t clockMilliseconds();

// ---- Counts (the inline forms of cdd_increment and cdd_decrement) ----

/// Gives a dead node back its children's counts; it keeps count 0 and holds
/// its children, like a new node.
void revive(cdd_node* n);

inline void increment(cdd_ref r)
{
    cdd_node* n = nodeOf(r);
    const uint32_t count = countOf(n);
    if (count == SATURATED) {
        return;
    }
    if (count == 0 && n->extra != HOLDS_CHILDREN) {
        revive(n);
    }
    n->info += COUNT_UNIT;
}

inline void decrement(cdd_ref r)
{
    cdd_node* n = nodeOf(r);
    const uint32_t count = countOf(n);
    if (count == SATURATED || count == 0) {
        return;
    }
    n->info -= COUNT_UNIT;
    if (count == 1) {
        n->extra = HOLDS_CHILDREN;
    }
}

/// A found node at count 0 that is dead is revived; one that still holds
/// its children is returned as it is.
inline void reviveIfDead(cdd_ref r)
{
    cdd_node* n = nodeOf(r);
    if (countOf(n) == 0 && n->extra != HOLDS_CHILDREN) {
        revive(n);
    }
}

/// A count held for the life of a scope, given back by the plain decrement.
class Protect
{
public:
    explicit Protect(cdd_ref r = nullptr): ref_(r)
    {
        if (ref_ != nullptr) {
            increment(ref_);
        }
    }
    ~Protect()
    {
        if (ref_ != nullptr) {
            decrement(ref_);
        }
    }
    Protect(const Protect&) = delete;
    Protect& operator=(const Protect&) = delete;

    /// Protects r instead of the reference held so far (r first, so that
    /// r may lie below the old one).
    void reset(cdd_ref r)
    {
        if (r != nullptr) {
            increment(r);
        }
        if (ref_ != nullptr) {
            decrement(ref_);
        }
        ref_ = r;
    }
    cdd_ref get() const { return ref_; }

private:
    cdd_ref ref_;
};

// ---- Levels ----

inline const cdd_level& levelEntry(uint32_t level)
{
    return package.levels[level];
}

inline bool isClockLevel(uint32_t level)
{
    return level < package.levels.size() && package.levels[level].kind == CDD_CLOCK_LEVEL;
}

inline bool isBoolLevel(uint32_t level)
{
    return level < package.levels.size() && package.levels[level].kind == CDD_BOOL_LEVEL;
}

inline int levelOfPair(int i, int j)
{
    assert(i > j && j >= 0 && i < package.clockCount);
    return package.levelOfDifference[static_cast<std::size_t>(i) * (i - 1) / 2 + j];
}

/// Number of pairs of a clock node (its allocator's width).
inline uint32_t widthOf(const cdd_node* n)
{
    return allocatorOf(n)->width;
}

// ---- Infinity-aware bound arithmetic ----

inline bool isMinusInfinity(int64_t b)
{
    return b <= CDD_MINUS_INF;
}

/// Clamps an exact value to the raw range, infinities included.
inline raw_bound_t clampBound(int64_t b)
{
    if (b >= RAW_INF) {
        return RAW_INF;
    }
    if (b <= CDD_MINUS_INF) {
        return CDD_MINUS_INF;
    }
    return static_cast<raw_bound_t>(b);
}

/// 1 - b, with the infinities exchanged.
inline raw_bound_t negateBound(raw_bound_t b)
{
    if (b >= RAW_INF) {
        return CDD_MINUS_INF;
    }
    if (isMinusInfinity(b)) {
        return RAW_INF;
    }
    return clampBound(int64_t{1} - b);
}

/// The bound of a path through a and b; infinity when either is.
inline raw_bound_t addBounds(raw_bound_t a, raw_bound_t b)
{
    if (a >= RAW_INF || b >= RAW_INF) {
        return RAW_INF;
    }
    return clampBound(int64_t{a} + b - ((a | b) & 1));
}

// ---- Caches ----

inline uint64_t applySlot(cdd_ref smaller, cdd_ref larger, int operation)
{
    return ((bits(smaller) + static_cast<uint64_t>(operation)) * 0xc00005u + bits(larger)) * 4256249u %
           package.cacheEntries;
}

/// Clears the cache entries that name a node of count 0 and zeroes the
/// combination cache (before every collection).
void cleanCaches();

/// The work stack: push returns nothing, callers keep the base index.
inline void pushPair(cdd_ref child, raw_bound_t bound)
{
    package.workStack.push_back(cdd_pair{child, bound, 0});
}

}  // namespace cdd::detail

#endif
