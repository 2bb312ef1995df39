// Node storage: pages, per-size allocators, unique tables, release and
// revival, collection and rehashing.

#include "cdd/node_store.h"

#include "cdd/package.h"

#include <sys/mman.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace cdd::detail {

namespace {

// Returns one 64 KiB page whose address is a multiple of its size, which allocatorOf relies on
// when it masks a node address down to the page header. With a mapping at 0x13000, aligned becomes
// 0x20000, the 0xd000 bytes before it and the 0x3000 bytes after the page are unmapped, and
// 0x20000 to 0x30000 remains.
PageHeader* commitPage()
{
    // Over-map by one page and trim, so that the page is aligned to its size.
    void* mapped = mmap(nullptr, 2 * PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + PAGE_BYTES - 1) & ~uintptr_t{PAGE_BYTES - 1};
    if (aligned > start) {
        munmap(mapped, aligned - start);
    }
    const uintptr_t end = start + 2 * PAGE_BYTES;
    if (end > aligned + PAGE_BYTES) {
        munmap(reinterpret_cast<void*>(aligned + PAGE_BYTES), end - (aligned + PAGE_BYTES));
    }
    return reinterpret_cast<PageHeader*>(aligned);
}

uint32_t boolKeyHash(cdd_ref low, cdd_ref high)
{
    // Only the low 32 bits of each address enter, negation bit included, and the products wrap.
    // The bucket index is taken from the top bits of the result.
    return (static_cast<uint32_t>(bits(low)) * 0xc00005u + static_cast<uint32_t>(bits(high))) * 4256249u;
}

uint32_t clockKeyHash(const cdd_pair* pairs, uint32_t n)
{
    // The hash covers the raw bytes of the pairs, so two equal nodes hash alike only if their zero
    // words agree too. Both halves of the 64-bit value are folded into the 32 bits the tables use.
    const uint64_t h = XXH3_64bits_withSeed(pairs, sizeof(cdd_pair) * n, n);
    return static_cast<uint32_t>(h >> 32) ^ static_cast<uint32_t>(h);
}

// Recomputes the hash from a stored node, for rehash. It must agree with the hash
// cdd_make_bool_node searches with, or nodes would move to buckets where no search finds them. The
// second parameter only fits the signature shared with clockNodeHash.
uint32_t boolNodeHash(const cdd_node* n, uint32_t)
{
    const cdd_ref* children = boolChildren(const_cast<cdd_node*>(n));
    return boolKeyHash(children[0], children[1]);
}

uint32_t clockNodeHash(const cdd_node* n, uint32_t width)
{
    return clockKeyHash(clockPairs(const_cast<cdd_node*>(n)), width);
}

/// Puts the page in front of the allocator's pages and its slots, in
/// address order, in front of the free list.
void addPage(Allocator& a)
{
    // Comes first because it may throw, and at this point nothing in the allocator has changed.
    PageHeader* page = commitPage();
    page->previous = a.pages;
    page->allocator = &a;
    a.pages = page;
    // The remainder of the division is unused space at the page end. Nodes of width 2 take 48
    // bytes and fill the 65520 bytes exactly with 1365 slots; width 3 takes 64 bytes and gives
    // 1023 slots.
    const std::size_t slots = (PAGE_BYTES - PAGE_HEADER_BYTES) / a.nodeSize;
    char* first = reinterpret_cast<char*>(page) + PAGE_HEADER_BYTES;
    for (std::size_t k = 0; k < slots; ++k) {
        cdd_node* slot = reinterpret_cast<cdd_node*>(first + k * a.nodeSize);
        // insertAfterAllocation keeps the top two bits of the old info word, so a fresh slot has
        // to start from zero.
        slot->info = 0;
        slot->next = k + 1 < slots ? reinterpret_cast<cdd_node*>(first + (k + 1) * a.nodeSize) : a.freeList;
    }
    a.freeList = reinterpret_cast<cdd_node*>(first);
    a.freeCount += static_cast<int64_t>(slots);
    a.slotCount += static_cast<int64_t>(slots);
    ++a.pageCount;
    ++package.pageCount;
}

UniqueTable* makeTable(const Allocator& a, int level)
{
    // The bucket index is hash >> shift, so bucketCount must equal 2^(32 - shift): shift 24 leaves
    // 8 bits for 256 buckets. The limit of 1024 keys allows four per bucket on average before a
    // rehash.
    auto* table = new UniqueTable{level, 0, 0, 1024, 24, 256, nullptr};
    table->buckets = new cdd_node*[table->bucketCount];
    // Chains end at the allocator's sentinel rather than at null, so that searches can read the
    // children of the last link without a test.
    std::fill(table->buckets, table->buckets + table->bucketCount, a.sentinel);
    return table;
}

UniqueTable& tableOf(Allocator& a, uint32_t level)
{
    // The level must already have an entry here, which growLevelTables adds for new levels.
    UniqueTable*& table = a.tables[level];
    if (table == nullptr) {
        table = makeTable(a, static_cast<int>(level));
    }
    return *table;
}

UniqueTable& tableOfNode(const cdd_node* n)
{
    return *allocatorOf(n)->tables[levelOf(n)];
}

void rehash(Allocator& a, UniqueTable& t)
{
    // At shift 0 the index already uses the whole hash and no bit is left to split by. The key
    // count cannot exceed the maximum limit, so insertAfterAllocation stops asking.
    if (t.shift == 0) {
        t.limit = UINT32_MAX;
        return;
    }
    const int64_t start = clockMilliseconds();
    const uint32_t shift = t.shift - 1;
    const uint32_t count = t.bucketCount * 2;
    auto** buckets = new cdd_node*[count];
    for (uint32_t b = 0; b < t.bucketCount; ++b) {
        // Chain b splits into 2b and 2b + 1; appending keeps both sorted.
        cdd_node** tails[2] = {&buckets[2 * b], &buckets[2 * b + 1]};
        for (cdd_node* n = t.buckets[b]; n != a.sentinel;) {
            // Saved first, because the next append to the same chain overwrites n->next.
            cdd_node* next = n->next;
            // Picks the hash bit just below the old index. Going from shift 24 to 23, hash
            // 0x05800000 leaves bucket 5 with bit 1 and lands in bucket 2 * 5 + 1 = 11, which is
            // also hash >> 23.
            const uint32_t target = (a.hash(n, a.width) >> shift) & 1u;
            *tails[target] = n;
            tails[target] = &n->next;
            n = next;
        }
        *tails[0] = a.sentinel;
        *tails[1] = a.sentinel;
    }
    delete[] t.buckets;
    t.buckets = buckets;
    t.bucketCount = count;
    t.shift = shift;
    t.limit = t.limit > UINT32_MAX / 2 ? UINT32_MAX : t.limit * 2;
    const int64_t time = clockMilliseconds() - start;
    ++package.rehashes;
    package.rehashTime += time;
    if (package.rehashReport != nullptr) {
        package.rehashReport(cdd_rehash_record{t.level, t.bucketCount, t.limit, t.keyCount,
                                               static_cast<int>(package.rehashes), time, package.rehashTime});
    }
}

void pushChildren(cdd_node* n, std::vector<cdd_node*>& stack)
{
    const Allocator* a = allocatorOf(n);
    if (a->width == 0) {
        // Counts belong to nodes, so the negation is stripped. A node that is both low and,
        // negated, high child is pushed twice, matching the two counts its parent holds on it.
        stack.push_back(nodeOf(boolChildren(n)[0]));
        stack.push_back(nodeOf(boolChildren(n)[1]));
        return;
    }
    const cdd_pair* pairs = clockPairs(n);
    for (uint32_t k = 0; k < a->width; ++k) {
        stack.push_back(nodeOf(pairs[k].child));
    }
}

/// Takes one count off every node on the stack above base, with full
/// effect: a node reaching 0 dies (counted dead, holding nothing) and its
/// children are pushed in turn.
void releaseStack(std::size_t base)
{
    std::vector<cdd_node*>& stack = package.nodeStack;
    while (stack.size() > base) {
        cdd_node* n = stack.back();
        stack.pop_back();
        const uint32_t count = countOf(n);
        // A word of TERMINAL_INFO reads as count 1023, so leaves stop here and are never looked up
        // in an allocator or table.
        if (count == SATURATED) {
            continue;
        }
        if (count == 0) {
            cdd_error(CDD_ERROR_DEAD_RELEASE);
            // Drops only the entries of this call; those below base belong to a caller further
            // out.
            stack.resize(base);
            return;
        }
        n->info -= COUNT_UNIT;
        if (count == 1) {
            // Clearing the word tells a dead node from an unreferenced result, which also has
            // count 0. The child references stay in the slot, so revive can still restore their
            // counts.
            n->extra = 0;
            Allocator* a = allocatorOf(n);
            ++a->deadCount;
            --a->liveCount;
            ++tableOfNode(n).deadCount;
            pushChildren(n, stack);
        }
    }
}

void releaseFrom(cdd_node* root)
{
    const std::size_t base = package.nodeStack.size();
    package.nodeStack.push_back(root);
    releaseStack(base);
}

/// Gives back the counts a never referenced node holds on its children.
void dropChildren(cdd_node* n)
{
    const std::size_t base = package.nodeStack.size();
    pushChildren(n, package.nodeStack);
    releaseStack(base);
}

/// Sweeps the levels of one allocator that have dead nodes. Nodes at count 0
/// that still hold their children are reclaimed as well, after giving their
/// children's counts back; as those children lie on later levels, the sweep
/// in level order meets them in the same pass. True when such counts were
/// given back (then nodes may have reached 0 after the caches were cleaned).
bool sweep(Allocator& a)
{
    bool dropped = false;
    for (std::size_t level = 0; level < a.tables.size(); ++level) {
        UniqueTable* t = a.tables[level];
        // Unreferenced results on a level without dead nodes are left alone. The count is read on
        // arrival, so nodes that died earlier in this pass on lower levels' account are seen.
        if (t == nullptr || t->deadCount == 0) {
            continue;
        }
        for (uint32_t b = 0; b < t->bucketCount; ++b) {
            // link is the address of the pointer that leads to the current node, so bucket heads
            // and inner nodes are unlinked in the same way.
            cdd_node** link = &t->buckets[b];
            while (*link != a.sentinel) {
                cdd_node* n = *link;
                if (countOf(n) != 0) {
                    link = &n->next;
                    continue;
                }
                *link = n->next;
                // The two kinds of count 0 are booked differently: an unreferenced result still
                // counts as live, while a dead node was moved to the dead counts when it was
                // released.
                if (n->extra == HOLDS_CHILDREN) {
                    dropChildren(n);
                    dropped = true;
                    --a.liveCount;
                } else {
                    --a.deadCount;
                    --t->deadCount;
                }
                // The chain already bypasses the node, so its next field can now serve the free
                // list.
                n->next = a.freeList;
                a.freeList = n;
                ++a.freeCount;
                --t->keyCount;
            }
        }
        assert(t->deadCount == 0);
    }
    assert(a.deadCount == 0);
    return dropped;
}

void collect(Allocator& a)
{
    // The measured time covers the hook and the second cache cleaning, but not the cleaning the
    // callers do beforehand.
    const int64_t start = clockMilliseconds();
    if (package.preGcHook != nullptr) {
        package.preGcHook();
    }
    if (sweep(a)) {
        // Entries naming nodes that reached 0 during the sweep go too: their
        // slots may be free now.
        cleanCaches();
    }
    const int64_t time = clockMilliseconds() - start;
    ++a.collections;
    a.collectionTime += time;
    ++package.collections;
    package.collectionTime += time;
    if (package.gcReport != nullptr) {
        package.gcReport(cdd_gc_record{a.slotCount, a.freeCount, time, package.collectionTime,
                                       static_cast<int>(package.collections)});
    }
}

cdd_node* allocateSlot(Allocator& a)
{
    if (a.freeList == nullptr) {
        // True when more than a fifth of the slots are dead: with 1365 slots, 27300 < deadCount *
        // 100 needs at least 274. Below that a new page is added instead. The caches are cleaned
        // before collecting, since their entries may name nodes whose slots are about to be
        // reused.
        if (a.slotCount * 20 < a.deadCount * 100) {
            cleanCaches();
            collect(a);
        }
        // The dead count is an estimate: a collection may free nothing.
        if (a.freeList == nullptr) {
            addPage(a);
        }
    }
    // The slot is counted as live from here on, but it is in no table until insertAfterAllocation
    // links it.
    cdd_node* slot = a.freeList;
    a.freeList = slot->next;
    ++a.liveCount;
    --a.freeCount;
    return slot;
}

Allocator& widthAllocator(uint32_t width)
{
    // Indexing relies on the caller having checked the width against maxWidth.
    Allocator*& a = package.widthAllocators[width];
    if (a == nullptr) {
        // One 16-byte unit for the header and one for each pair, so width 3 gives 64 bytes.
        // largestWidth bounds the loop in forceCollection.
        a = makeAllocator((width + 1) * sizeof(cdd_pair), width);
        package.largestWidth = std::max(package.largestWidth, static_cast<int>(width));
    }
    return *a;
}

void insertAfterAllocation(UniqueTable& t, Allocator& a, cdd_node** link, cdd_node* n, uint32_t level)
{
    n->next = *link;
    *link = n;
    // Sets the level and count 0. Together with HOLDS_CHILDREN this is the state of an
    // unreferenced result, whose children were counted before the allocation.
    n->info = (n->info & KEPT_BITS) | level;
    n->extra = HOLDS_CHILDREN;
    // The node must be linked, with its children stored, before this: rehash hashes it from its
    // contents and frees the bucket array that link may point into.
    if (++t.keyCount > t.limit) {
        rehash(a, t);
    }
}

}  // namespace

Allocator* makeAllocator(uint32_t nodeSize, uint32_t width)
{
    auto* a = new Allocator;
    a->nodeSize = nodeSize;
    a->width = width;
    a->hash = width == 0 ? boolNodeHash : clockNodeHash;
    a->tables.assign(package.levels.size(), nullptr);
    addPage(*a);
    a->sentinel = a->freeList;
    // Must precede the memset, which wipes the sentinel's next pointer.
    a->freeList = a->sentinel->next;
    // The zero contents end every search: no child reference or pair sequence compares below all
    // zero bytes, so the loops in both node makers stop here without an end test.
    std::memset(static_cast<void*>(a->sentinel), 0, nodeSize);
    --a->freeCount;
    ++a->liveCount;
    return a;
}

void freeAllocator(Allocator* a)
{
    if (a == nullptr) {
        return;
    }
    for (UniqueTable* t : a->tables) {
        if (t != nullptr) {
            delete[] t->buckets;
            delete t;
        }
    }
    for (PageHeader* page = a->pages; page != nullptr;) {
        // The header lies inside the page, so the pointer is read before the page is unmapped.
        // Nodes and the sentinel go with their pages.
        PageHeader* previous = page->previous;
        munmap(page, PAGE_BYTES);
        page = previous;
    }
    delete a;
}

void growLevelTables(std::size_t added)
{
    auto grow = [added](Allocator* a) {
        if (a != nullptr) {
            // New entries go at the end, so existing levels keep their index; each table is made
            // by tableOf when first needed.
            a->tables.resize(a->tables.size() + added, nullptr);
        }
    };
    grow(package.boolAllocator);
    for (Allocator* a : package.widthAllocators) {
        grow(a);
    }
}

void revive(cdd_node* root)
{
    std::vector<cdd_node*>& stack = package.nodeStack;
    const std::size_t base = stack.size();
    stack.push_back(root);
    while (stack.size() > base) {
        cdd_node* n = stack.back();
        stack.pop_back();
        Allocator* a = allocatorOf(n);
        // Undoes the bookkeeping of releaseStack. The count itself stays 0, and a caller such as
        // increment adds its own afterwards.
        --a->deadCount;
        ++a->liveCount;
        --tableOfNode(n).deadCount;
        n->extra = HOLDS_CHILDREN;
        const std::size_t children = stack.size();
        pushChildren(n, stack);
        // Each child regains the count this node gives it; a dead child is
        // revived in turn.
        std::size_t kept = children;
        for (std::size_t k = children; k < stack.size(); ++k) {
            cdd_node* child = stack[k];
            const uint32_t count = countOf(child);
            if (count == SATURATED) {
                continue;
            }
            child->info += COUNT_UNIT;
            // count is the value before the increment. A child that still holds its children needs
            // only the count. A dead child that occurs twice is kept once: the second time its
            // count is already 1.
            if (count == 0 && child->extra != HOLDS_CHILDREN) {
                // kept never passes k, so the filtering in place overwrites no entry that is still
                // to be read.
                stack[kept++] = child;
            }
        }
        stack.resize(kept);
    }
}

void cleanCaches()
{
    // Count 0 covers unreferenced results as well as dead nodes, because sweep may reclaim both.
    auto dead = [](cdd_ref r) { return countOf(nodeOf(r)) == 0; };
    for (ApplyEntry& e : package.applyCache) {
        if (e.smaller != nullptr && (dead(e.smaller) || dead(e.result) || dead(e.larger))) {
            e = ApplyEntry{};
        }
    }
    for (std::vector<UnaryEntry>* cache : {&package.existCache, &package.renameCache}) {
        for (UnaryEntry& e : *cache) {
            if (e.operand != nullptr && (dead(e.operand) || dead(e.result))) {
                e = UnaryEntry{};
            }
        }
    }
    std::fill(package.combinationCache.begin(), package.combinationCache.end(), CombinationEntry{});
}

void forceCollection()
{
    const int64_t start = clockMilliseconds();
    cleanCaches();
    package.collectionTime += clockMilliseconds() - start;
    auto consider = [](Allocator* a) {
        // Skips allocators with more than 5 % free slots: with 1365 slots, 6825 < freeCount * 100
        // holds from 69 free slots on.
        if (a == nullptr || a->slotCount * 5 < a->freeCount * 100) {
            return;
        }
        if (a->slotCount * 20 < a->deadCount * 100) {
            collect(*a);
        }
    };
    consider(package.boolAllocator);
    // Starts at 2 because cdd_make_clock_node returns the child itself for a single pair. Widths
    // not used so far have a null entry.
    for (int width = 2; width <= package.largestWidth; ++width) {
        consider(package.widthAllocators[width]);
    }
}

}  // namespace cdd::detail

using namespace cdd::detail;

cdd_ref cdd_make_bool_node(int level, cdd_ref low, cdd_ref high)
{
    if (low == nullptr || high == nullptr) {
        return nullptr;
    }
    if (low == high) {
        return low;
    }
    // A function and its negation share one node: the low child is stored unnegated and the sign
    // moves to the result. For low = not a and high = b, the node holds (a, not b) and is returned
    // negated.
    const uintptr_t negation = negationOf(low);
    low = withNegation(low, negation);
    high = withNegation(high, negation);

    Allocator& a = *package.boolAllocator;
    UniqueTable& t = tableOf(a, static_cast<uint32_t>(level));
    const uint32_t hash = boolKeyHash(low, high);
    auto search = [&]() {
        cdd_node** link = &t.buckets[hash >> t.shift];
        for (;;) {
            const cdd_ref* children = boolChildren(*link);
            // Chains are in descending order of (low, high), so the search stops at the match or
            // at the place where the new node belongs.
            if (bits(children[0]) > bits(low) || (children[0] == low && bits(children[1]) > bits(high))) {
                link = &(*link)->next;
            } else {
                return link;
            }
        }
    };
    cdd_node** link = search();
    cdd_node* found = *link;
    if (found != a.sentinel && boolChildren(found)[0] == low && boolChildren(found)[1] == high) {
        reviveIfDead(found);
        return withNegation(found, negation);
    }

    // The children's counts protect them from a collection the allocation
    // may run.
    increment(low);
    increment(high);
    const int64_t collections = package.collections;
    cdd_node* n = allocateSlot(a);
    // A collection may have freed the node that link points into, so the place is looked up again.
    // Adding a page leaves the chains as they are.
    if (collections != package.collections) {
        link = search();
    }
    boolChildren(n)[0] = low;
    boolChildren(n)[1] = high;
    insertAfterAllocation(t, a, link, n, static_cast<uint32_t>(level));
    return withNegation(n, negation);
}

cdd_ref cdd_make_clock_node(int level, const cdd_pair* pairs, int n)
{
    // Must come before widthAllocator, whose vector has entries only up to maxWidth.
    if (n > package.maxWidth) {
        cdd_error(CDD_ERROR_WIDTH);
        return nullptr;
    }
    if (n == 1) {
        return pairs[0].child;
    }
    assert(n >= 2 && !cdd_is_negated(pairs[0].child) && pairs[n - 1].bound == RAW_INF);
#ifndef NDEBUG
    for (int k = 1; k < n; ++k) {
        assert(pairs[k - 1].bound < pairs[k].bound && pairs[k - 1].child != pairs[k].child);
        assert(pairs[k].zero == 0);
    }
#endif
    const auto width = static_cast<uint32_t>(n);
    const std::size_t bytes = sizeof(cdd_pair) * width;
    Allocator& a = widthAllocator(width);
    UniqueTable& t = tableOf(a, static_cast<uint32_t>(level));
    const uint32_t hash = clockKeyHash(pairs, width);
    auto search = [&]() {
        cdd_node** link = &t.buckets[hash >> t.shift];
        // The order is that of raw bytes, not of the bounds. It only has to be the same for each
        // search, and rehash preserves it.
        while (std::memcmp(pairs, clockPairs(*link), bytes) < 0) {
            link = &(*link)->next;
        }
        return link;
    };
    cdd_node** link = search();
    cdd_node* found = *link;
    if (found != a.sentinel && std::memcmp(pairs, clockPairs(found), bytes) == 0) {
        reviveIfDead(found);
        return found;
    }

    // Taken before the allocation, so that a collection inside it cannot reclaim the children. The
    // node keeps them as its own counts.
    for (uint32_t k = 0; k < width; ++k) {
        increment(pairs[k].child);
    }
    const int64_t collections = package.collections;
    cdd_node* node = allocateSlot(a);
    if (collections != package.collections) {
        link = search();
    }
    // The pairs must be in place before the insertion, which may rehash and then hashes this node
    // from them.
    std::memcpy(static_cast<void*>(clockPairs(node)), pairs, bytes);
    insertAfterAllocation(t, a, link, node, static_cast<uint32_t>(level));
    return node;
}

cdd_ref cdd_make_two_pair_node(int level, cdd_ref low, dbm::raw_bound_t bound, cdd_ref high)
{
    if (package.maxWidth < 2) {
        cdd_error(CDD_ERROR_WIDTH);
        return nullptr;
    }
    // The requirements of cdd_make_clock_node pass to the arguments: low unnegated and different
    // from high, and bound below RAW_INF.
    const cdd_pair pairs[2] = {{low, bound, 0}, {high, RAW_INF, 0}};
    return cdd_make_clock_node(level, pairs, 2);
}

void cdd_increment(cdd_ref r)
{
    if (r != nullptr) {
        increment(r);
    }
}

// Unlike cdd_release, reaching 0 here touches neither the children nor the dead counts; the node
// becomes an unreferenced result again.
void cdd_decrement(cdd_ref r)
{
    if (r != nullptr) {
        decrement(r);
    }
}

void cdd_release(cdd_ref r)
{
    if (r != nullptr) {
        // The count is kept per node, so a reference and its negation release the same one.
        releaseFrom(nodeOf(r));
    }
}

void cdd_force_gc()
{
    if (package.running) {
        forceCollection();
    }
}
