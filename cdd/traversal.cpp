// Node counts, traversal marks and the node listing.

#include "cdd/traversal.h"

#include "cdd/package.h"

#include <cstdio>
#include <vector>

namespace cdd::detail {
namespace {

bool marked(const cdd_node* n)
{
    return (n->info & MARK_BIT) != 0;
}

/// Pushes the children's nodes of an inner node.
void pushChildNodes(cdd_node* n, std::vector<cdd_node*>& stack)
{
    const Allocator* a = allocatorOf(n);
    // Width 0 stands for boolean nodes, which have two children and no pairs to loop over. For a
    // clock node the width is the number of pairs, and so of children.
    if (a->width == 0) {
        stack.push_back(nodeOf(boolChildren(n)[0]));
        stack.push_back(nodeOf(boolChildren(n)[1]));
        return;
    }
    for (uint32_t k = 0; k < a->width; ++k) {
        stack.push_back(nodeOf(clockPairs(n)[k].child));
    }
}

/// Marks the unmarked inner nodes from r and returns the sum of weight over
/// them.
template <typename Weight>
int64_t markFrom(cdd_ref r, Weight weight)
{
    int64_t total = 0;
    std::vector<cdd_node*> stack{nodeOf(r)};
    while (!stack.empty()) {
        cdd_node* n = stack.back();
        stack.pop_back();
        // A node reached by several edges can be on the stack more than once, so the mark is
        // tested when it is popped. If both edges of a boolean root lead to one inner node above
        // the leaves, that node is pushed twice but weighed once, and the node count is 2.
        if (isLeafNode(n) || marked(n)) {
            continue;
        }
        n->info |= MARK_BIT;
        total += weight(n);
        pushChildNodes(n, stack);
    }
    return total;
}

}  // namespace
}  // namespace cdd::detail

using namespace cdd::detail;

int cdd_node_count(cdd_ref r)
{
    if (r == nullptr) {
        return cdd_error(CDD_ERROR_NULL);
    }
    // The count is right only if no reachable node carries a mark on entry, as markFrom neither
    // weighs a marked node nor looks below it. Unmarking afterwards restores that state for the
    // next walk.
    const int64_t count = markFrom(r, [](const cdd_node*) { return 1; });
    cdd_unmark(r);
    return static_cast<int>(count);
}

int cdd_edge_count(cdd_ref r)
{
    if (r == nullptr) {
        return cdd_error(CDD_ERROR_NULL);
    }
    const int64_t count = markFrom(r, [](const cdd_node* n) {
        const uint32_t width = widthOf(n);
        return width == 0 ? 2 : static_cast<int>(width);
    });
    cdd_unmark(r);
    return static_cast<int>(count);
}

void cdd_mark(cdd_ref r)
{
    if (r != nullptr) {
        // The sum is of no interest here, so the weight is zero. The marks stay set until the
        // caller clears them, and a count taken meanwhile comes out too small.
        markFrom(r, [](const cdd_node*) { return 0; });
    }
}

void cdd_unmark(cdd_ref r)
{
    if (r == nullptr) {
        return;
    }
    std::vector<cdd_node*> stack{nodeOf(r)};
    while (!stack.empty()) {
        cdd_node* n = stack.back();
        stack.pop_back();
        // Clearing a mark doubles as the visited test, so shared nodes are expanded once. Marks
        // that lie below an unmarked node are not reached.
        if (isLeafNode(n) || !marked(n)) {
            continue;
        }
        n->info &= ~MARK_BIT;
        pushChildNodes(n, stack);
    }
}

void cdd_unmark_all(cdd_ref r)
{
    if (r == nullptr) {
        return;
    }
    std::vector<cdd_node*> stack{nodeOf(r)};
    while (!stack.empty()) {
        cdd_node* n = stack.back();
        stack.pop_back();
        // Without a mark test a shared node is expanded once per path. In a chain of 10 nodes
        // whose two edges both lead to the next node, the last one is popped 512 times.
        if (isLeafNode(n)) {
            continue;
        }
        n->info &= ~MARK_BIT;
        pushChildNodes(n, stack);
    }
}

void cdd_print_nodes()
{
    std::printf("\"%p\" [true]\n", static_cast<void*>(nodeOf(cdd_false)));
    auto listLevel = [](const Allocator* a, std::size_t level, auto print) {
        if (a == nullptr || level >= a->tables.size() || a->tables[level] == nullptr) {
            return;
        }
        const UniqueTable& t = *a->tables[level];
        for (uint32_t b = 0; b < t.bucketCount; ++b) {
            // A bucket chain ends at the sentinel of its own allocator, not at null.
            for (cdd_node* n = t.buckets[b]; n != a->sentinel; n = n->next) {
                if (countOf(n) != 0) {
                    print(n);
                }
            }
        }
    };
    for (std::size_t level = 0; level < package.levels.size(); ++level) {
        listLevel(package.boolAllocator, level,
                  [level](cdd_node* n) { std::printf("\"%p\" [level %d]\n", static_cast<void*>(n), int(level)); });
        const cdd_level& entry = package.levels[level];
        for (int width = 2; width <= package.largestWidth; ++width) {
            listLevel(package.widthAllocators[static_cast<std::size_t>(width)], level, [&](cdd_node* n) {
                std::printf("\"%p\" [level %d : %d-%d]\n", static_cast<void*>(n), int(level), entry.clock1,
                            entry.clock2);
            });
        }
    }
    std::fflush(stdout);
}
