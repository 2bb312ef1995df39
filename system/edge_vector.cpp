/*
 * Interns null-terminated edge arrays, so that equal transitions share one address, and offers the
 * basic queries on such arrays. An intern call measures the array, answers the empty one from a
 * static array, tries a small direct-mapped cache for single edges, and otherwise searches a hash
 * table that copies the array on a miss. The cache holds pointers into the table's entries, so
 * both must be cleared together. All the static table functions work on one process-wide instance.
 */
#include "system/edge_vector.h"

#include "base/hash_tables.h"
#include "model/document/expression.h"
#include "system/edge.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <ostream>

namespace {

// An entry is one allocation: the bucket-node header, then the copy of the
// edge pointers with their terminating null.
static_assert(sizeof(base::BucketNode) % alignof(Edge*) == 0);

// The array starts directly behind the header; the assertion above keeps that offset aligned for
// pointers.
Edge** edgesOf(base::BucketNode* node)
{
    return reinterpret_cast<Edge**>(reinterpret_cast<unsigned char*>(node) + sizeof(base::BucketNode));
}

// The count must include the terminating null, as EdgeVector::size returns it.
std::size_t entryBytes(std::size_t count)
{
    return sizeof(base::BucketNode) + count * sizeof(Edge*);
}

// Handed out by both intern and empty, and never put in the table, so its address stays valid
// after clear.
Edge* const emptyTransition[1] = {nullptr};

class Table
{
public:
    ~Table() { clear(); }

    Edge* const* intern(Edge* const* transition)
    {
        const std::size_t count = EdgeVector::size(transition);
        if (count == 1) {
            return emptyTransition;
        }
        if (count != 2) {
            return findOrInsert(transition, count);
        }
        // Transitions of one edge, the most common, are found by the edge.
        Single& single = singles[(reinterpret_cast<std::uintptr_t>(transition[0]) >> 4) % SINGLES];
        // A slot remembers the last edge that mapped to it. On a collision only the slot is
        // overwritten; the earlier transition stays in the table and is found there again at the
        // same address. An unused slot holds null, which cannot match, since a count of 2 means
        // the first pointer is not null.
        if (single.edge != transition[0]) {
            single = Single{transition[0], findOrInsert(transition, count)};
        }
        return single.interned;
    }

    Edge* const* findOrInsert(Edge* const* transition, std::size_t count)
    {
        const std::size_t bytes = count * sizeof(Edge*);
        const uint64_t h64 = XXH3_64bits(transition, bytes);
        // Folds the upper half into the lower so that all 64 bits influence the stored 32-bit
        // hash.
        const auto hash = static_cast<uint32_t>(h64 ^ (h64 >> 32));
        for (base::BucketNode* node = table.head(table.bucketOf(hash)); node != nullptr; node = node->next) {
            // The hash is a cheap filter; equal hashes still need the byte comparison, because
            // different arrays can collide.
            if (node->hash != hash) {
                continue;
            }
            Edge** edges = edgesOf(node);
            if (edges == transition || std::memcmp(edges, transition, bytes) == 0) {
                return edges;
            }
        }
        void* memory = std::malloc(entryBytes(count));
        if (memory == nullptr) {
            throw std::bad_alloc();  // the table is unchanged
        }
        auto* entry = static_cast<base::BucketNode*>(memory);
        entry->next = nullptr;
        entry->hash = hash;
        // The caller's array is copied, terminating null included, so the caller may reuse its
        // buffer after the call.
        std::memcpy(edgesOf(entry), transition, bytes);
        table.insert(entry);
        return edgesOf(entry);
    }

    void clear()
    {
        // The cached pointers lead into entries about to be freed; a slot left filled would return
        // a dangling transition for the same edge.
        std::fill(std::begin(singles), std::end(singles), Single{});
        for (std::size_t b = 0; b < table.bucketCount() && !table.empty(); ++b) {
            base::BucketNode* node = table.takeBucket(b);
            while (node != nullptr) {
                // The link must be read before the node that holds it is freed.
                base::BucketNode* next = node->next;
                std::free(node);
                node = next;
            }
        }
        // Back to the initial 4096 buckets: a new system starts small again.
        if (table.bucketCount() != base::BucketTable{}.bucketCount()) {
            table = base::BucketTable();
        }
    }

    base::BucketTable table;

    struct Single
    {
        Edge* edge = nullptr;
        Edge* const* interned = nullptr;
    };
    // A prime, so regular spacing between edge addresses does not crowd them into few slots.
    static constexpr std::size_t SINGLES = 1021;
    Single singles[SINGLES];
};

Table& instance()
{
    // Built on first use and destroyed at program exit, which frees the entries. The slots are
    // updated without a lock, so calls must not overlap between threads.
    static Table table;
    return table;
}

}  // namespace

std::size_t EdgeVector::size(Edge* const* transition)
{
    std::size_t n = 0;
    while (transition[n] != nullptr) {
        ++n;
    }
    // For {a, b, null} the loop stops at n = 2 and the result is 3.
    return n + 1;
}

bool EdgeVector::equal(Edge* const* a, Edge* const* b)
{
    if (a == b) {
        return true;
    }
    for (std::size_t k = 0;; ++k) {
        // Tested before the null check, so arrays of different length end at the shorter one's
        // null and are not read beyond it.
        if (a[k] != b[k]) {
            return false;
        }
        if (a[k] == nullptr) {
            return true;
        }
    }
}

bool EdgeVector::isControllable(Edge* const* transition)
{
    for (Edge* const* e = transition; *e != nullptr; ++e) {
        if (!(*e)->controllable) {
            return false;
        }
    }
    // Also the answer for the empty transition.
    return true;
}

bool EdgeVector::edgesAmong(Edge* const* transition, const QUILL::expression_t& formula)
{
    // The empty transition passes before the formula is looked at, so it passes even with no
    // agents; a non-empty one then fails.
    if (transition[0] == nullptr) {
        return true;
    }
    const std::size_t agents = formula.get_coalition_size();
    if (agents == 0) {
        return false;
    }
    for (Edge* const* e = transition; *e != nullptr; ++e) {
        bool found = false;
        for (std::size_t k = 0; k < agents && !found; ++k) {
            // The agents are the formula's first subexpressions. One match is enough for an edge,
            // and several edges may match the same agent.
            found = formula[k].get_value() == (*e)->tag;
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

void EdgeVector::print(std::ostream& out, Edge* const* transition)
{
    for (Edge* const* e = transition; *e != nullptr; ++e) {
        (*e)->print(out, 0);
        out << "\n";
    }
}

Edge* const* EdgeVector::empty()
{
    return emptyTransition;
}

Edge* const* EdgeVectorTable::intern(Edge* const* transition)
{
    return instance().intern(transition);
}

void EdgeVectorTable::clear()
{
    instance().clear();
}

std::size_t EdgeVectorTable::size()
{
    return instance().table.size();
}

std::size_t EdgeVectorTable::bucketCount()
{
    return instance().table.bucketCount();
}

void EdgeVectorTable::chainLengths(std::size_t* histogram, std::size_t n)
{
    std::fill(histogram, histogram + n, std::size_t{0});
    const base::BucketTable& table = instance().table;
    for (std::size_t b = 0; b < table.bucketCount(); ++b) {
        std::size_t length = 0;
        for (base::BucketNode* node = table.head(b); node != nullptr; node = node->next) {
            ++length;
        }
        // With n = 4, chains of 3 and of 7 entries both count in histogram[3]. n must be at least
        // 1, or n - 1 wraps around.
        ++histogram[length < n ? length : n - 1];
    }
}
