// The package life cycle, levels, extra terminals, callbacks and reports.

#include "cdd/kernel.h"

#include "base/version.h"
#include "cdd/node_store.h"
#include "cdd/package.h"

#include <cstdio>
#include <ctime>
#include <new>

namespace cdd::detail {

// Holds the single package state and runs its life cycle. cdd_start resets this object, sizes the
// caches and sets running last; clocks, boolean levels and extra terminals are then appended, and
// cdd_stop returns everything to a fresh Package. The level table, caches, allocators, callbacks
// and counters all live here, and the other operations work on them directly, so there is one
// package per process. References into it end with cdd_stop, except cdd_false and cdd_true, whose
// node is static.
Package package;

namespace {

// One node serves both constants: false is the plain reference, true the negated one. The 16-byte
// alignment, also used for extra terminals, leaves the low address bits zero.
alignas(16) cdd_node terminalNode{nullptr, TERMINAL_INFO, 0};

void defaultGcReport(const cdd_gc_record& r)
{
    // Record times are in milliseconds; 1500 prints as 1.5s.
    std::fprintf(stderr, "Garbage collection #%d: %d nodes / %d free", r.number, static_cast<int>(r.slots),
                 static_cast<int>(r.freeSlots));
    std::fprintf(stderr, " / %.1fs / %.1fs total\n", static_cast<double>(r.time) / 1000.0,
                 static_cast<double>(r.totalTime) / 1000.0);
}

void defaultRehashReport(const cdd_rehash_record& r)
{
    std::fprintf(stderr, "Rehash #%d: level %d / %d buckets / %d keys / %d max / %.1fs / %.1fs total\n", r.number,
                 r.level, static_cast<int>(r.buckets), static_cast<int>(r.keys), static_cast<int>(r.limit),
                 static_cast<double>(r.time) / 1000.0, static_cast<double>(r.totalTime) / 1000.0);
}

void freeStorage()
{
    freeAllocator(package.boolAllocator);
    package.boolAllocator = nullptr;
    for (Allocator*& a : package.widthAllocators) {
        freeAllocator(a);
        a = nullptr;
    }
    // These nodes came from the aligned operator new and must be deleted with the same alignment.
    for (cdd_node* terminal : package.terminals) {
        ::operator delete(terminal, std::align_val_t{16});
    }
    // Assigning fresh vectors returns their memory as well.
    package = Package{};
}

/// Appends `added` levels to the level table and every allocator.
void addLevels(std::size_t added)
{
    package.levels.reserve(package.levels.size() + added);
    // The level table only gains capacity here; callers push the entries afterwards, and those
    // pushes then need no new memory.
    growLevelTables(added);
}

}  // namespace

// Processor time of the process, not wall time, so waiting is not counted. Multiplying before
// dividing keeps the fraction: 2500000 ticks at 1000000 per second give 2500.
int64_t clockMilliseconds()
{
    return static_cast<int64_t>(std::clock()) * 1000 / CLOCKS_PER_SEC;
}

}  // namespace cdd::detail

using namespace cdd::detail;

cdd_ref cdd_false = &terminalNode;
cdd_ref cdd_true = cdd_negate(&terminalNode);

int cdd_start(int maxWidth, int cacheEntries, int stackEntries)
{
    // A running package is left untouched, so its diagrams survive a second start.
    if (package.running) {
        return cdd_error(CDD_ERROR_RUNNING);
    }
    package = Package{};
    package.maxWidth = maxWidth;
    // Both are writable globals, so each start sets them and their node anew.
    cdd_false = &terminalNode;
    cdd_true = cdd_negate(&terminalNode);
    terminalNode = cdd_node{nullptr, TERMINAL_INFO, 0};
    package.gcReport = defaultGcReport;
    package.rehashReport = defaultRehashReport;

    // Refused before the cast below, which would turn a negative count into a huge size.
    if (cacheEntries <= 0) {
        cdd_error(CDD_ERROR_MEMORY);
        return cdd_error(CDD_ERROR_MEMORY);
    }
    try {
        package.cacheEntries = static_cast<uint64_t>(cacheEntries);
        package.applyCache.assign(package.cacheEntries, ApplyEntry{});
        package.existCache.assign(package.cacheEntries, UnaryEntry{});
        package.renameCache.assign(package.cacheEntries, UnaryEntry{});
        package.combinationCache.assign(package.cacheEntries, CombinationEntry{});
    } catch (const std::bad_alloc&) {
        package = Package{};
        cdd_error(CDD_ERROR_MEMORY);
        return cdd_error(CDD_ERROR_MEMORY);
    }
    // The width table has maxWidth + 1 slots so that a width can index it directly: limit 64 gives
    // slots 0 to 64. They start null.
    try {
        package.workStack.reserve(static_cast<std::size_t>(stackEntries > 0 ? stackEntries : 1));
        package.widthAllocators.assign(static_cast<std::size_t>(maxWidth > 0 ? maxWidth : 0) + 1, nullptr);
        package.boolAllocator = makeAllocator(2 * sizeof(cdd_pair), 0);
    } catch (const std::bad_alloc&) {
        // The caches are already allocated here, so the whole state is released; running is still
        // false and a later start is possible.
        freeStorage();
        return cdd_error(CDD_ERROR_MEMORY);
    }
    package.running = true;
    return 0;
}

// Returns 1 if the package was running already, 0 after a fresh start, and otherwise the error
// code of cdd_start.
int cdd_ensure_started()
{
    if (package.running) {
        return 1;
    }
    const int result = cdd_start(64, 10000, 10000);
    // A package started this way is silent: the default reports set by cdd_start are removed. One
    // that was already running keeps its callbacks.
    cdd_set_pre_gc_hook(nullptr);
    cdd_set_gc_report(nullptr);
    cdd_set_rehash_report(nullptr);
    return result;
}

void cdd_stop()
{
    if (package.running) {
        freeStorage();
    }
}

int cdd_is_started()
{
    return package.running ? 1 : 0;
}

// Adds one level for each pair of a new clock with a smaller one and returns the new clock total,
// or the old total when count is not positive. Going from 2 to 4 clocks adds 6 - 1 = 5 levels:
// (2,0), (2,1), (3,0), (3,1), (3,2).
int cdd_new_clocks(int count)
{
    const int before = package.clockCount;
    if (count <= 0) {
        return before;
    }
    const int after = before + count;
    const std::size_t added = static_cast<std::size_t>(after) * (after - 1) / 2 - static_cast<std::size_t>(before) *
                                                                                   (before > 0 ? before - 1 : 0) / 2;
    // Level numbers must stay below TERMINAL_LEVEL, which is kept for leaves.
    if (package.levels.size() + added >= TERMINAL_LEVEL) {
        return cdd_error(CDD_ERROR_MEMORY);
    }
    try {
        addLevels(added);
        package.levelOfDifference.resize(static_cast<std::size_t>(after) * (after - 1) / 2, -1);
        for (int i = before; i < after; ++i) {
            for (int j = 0; j < i; ++j) {
                // The difference number depends on the pair alone, the level number on when it was
                // added. With two clocks, one boolean level and then a third clock, pair (2,0) is
                // difference 1 but level 2, hence the table between them.
                const int difference = i * (i - 1) / 2 + j;
                package.levelOfDifference[static_cast<std::size_t>(difference)] =
                    static_cast<int>(package.levels.size());
                package.levels.push_back(cdd_level{CDD_CLOCK_LEVEL, i, j, difference});
            }
        }
    } catch (const std::bad_alloc&) {
        return cdd_error(CDD_ERROR_MEMORY);
    }
    package.clockCount = after;
    return after;
}

int cdd_clock_total()
{
    return package.clockCount;
}

// The new levels are consecutive and the first number is returned. A count that is not positive
// adds nothing and returns the number the next level would get.
int cdd_new_bool_levels(int count)
{
    const int first = static_cast<int>(package.levels.size());
    if (count <= 0) {
        return first;
    }
    if (package.levels.size() + static_cast<std::size_t>(count) >= TERMINAL_LEVEL) {
        return cdd_error(CDD_ERROR_MEMORY);
    }
    try {
        addLevels(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            package.levels.push_back(cdd_level{CDD_BOOL_LEVEL, 0, 0, 0});
        }
    } catch (const std::bad_alloc&) {
        return cdd_error(CDD_ERROR_MEMORY);
    }
    package.boolCount += count;
    return first;
}

int cdd_bool_total()
{
    return package.boolCount;
}

int cdd_level_total()
{
    return static_cast<int>(package.levels.size());
}

cdd_level cdd_level_info(int level)
{
    assert(level >= 0 && static_cast<std::size_t>(level) < package.levels.size());
    return package.levels[static_cast<std::size_t>(level)];
}

int cdd_clock_level(int i, int j)
{
    return levelOfPair(i, j);
}

// Returns the new total, not the first new number: adding 2 to 1 existing terminal creates numbers
// 1 and 2 and returns 3.
int cdd_new_terminals(int count)
{
    for (int k = 0; k < count; ++k) {
        // Allocated one by one because a reference is the node's address, which must not move when
        // the vector grows.
        auto* terminal = static_cast<cdd_node*>(::operator new(sizeof(cdd_node), std::align_val_t{16}));
        *terminal = cdd_node{nullptr, TERMINAL_INFO, static_cast<uint32_t>(package.terminals.size())};
        package.terminals.push_back(terminal);
    }
    return static_cast<int>(package.terminals.size());
}

int cdd_terminal_total()
{
    return static_cast<int>(package.terminals.size());
}

cdd_ref cdd_terminal(int k)
{
    assert(k >= 0 && static_cast<std::size_t>(k) < package.terminals.size());
    return package.terminals[static_cast<std::size_t>(k)];
}

int cdd_terminal_number(cdd_ref terminal)
{
    // The node of true and false also carries 0, so this number identifies a terminal only when
    // the reference is known to be an extra one.
    return static_cast<int>(nodeOf(terminal)->extra);
}

void cdd_set_pre_gc_hook(void (*hook)())
{
    package.preGcHook = hook;
}

void cdd_set_gc_report(void (*report)(const cdd_gc_record&))
{
    package.gcReport = report;
}

void cdd_set_rehash_report(void (*report)(const cdd_rehash_record&))
{
    package.rehashReport = report;
}

// The handler is accepted and ignored.
void cdd_set_noop_handler(void (*)()) {}

// Empties the entries in place; table sizes and the lookup and hit counters stay as they are.
void cdd_clear_caches()
{
    std::fill(package.applyCache.begin(), package.applyCache.end(), ApplyEntry{});
    std::fill(package.existCache.begin(), package.existCache.end(), UnaryEntry{});
    std::fill(package.renameCache.begin(), package.renameCache.end(), UnaryEntry{});
    std::fill(package.combinationCache.begin(), package.combinationCache.end(), CombinationEntry{});
}

// Prints and hands the code back, so a caller can report and return in one statement. It does not
// stop the program.
int cdd_error(int code)
{
    std::fprintf(stderr, "CDD Error: %d\n", code);
    return code;
}

const char* cdd_version_text()
{
    // The buffer is shared by all calls, so the pointer stays valid and must not be freed; longer
    // text is cut at 63 characters.
    static char text[64];
    std::snprintf(text, sizeof text, "Clock difference diagrams 1.0 (%s %s)", base::productName,
                  base::productVersion);
    return text;
}

int cdd_version_number()
{
    return 100;
}

cdd_statistics cdd_get_statistics()
{
    cdd_statistics s{};
    s.pages = package.pageCount;
    s.collections = package.collections;
    s.collectionTime = package.collectionTime;
    s.rehashes = package.rehashes;
    s.rehashTime = package.rehashTime;
    s.applyLookups = package.applyLookups;
    s.applyHits = package.applyHits;
    // Sums the counters each allocator keeps, without visiting nodes. Slots of widths that have no
    // allocator are null and add nothing.
    auto add = [&s](const Allocator* a) {
        if (a != nullptr) {
            s.slots += a->slotCount;
            s.freeSlots += a->freeCount;
            s.liveNodes += a->liveCount;
            s.deadNodes += a->deadCount;
        }
    };
    add(package.boolAllocator);
    for (const Allocator* a : package.widthAllocators) {
        add(a);
    }
    return s;
}
