// Incremental negative-cycle detection over the constraints of a path.

#include "cdd/path_graph.h"

#include <cassert>

namespace {

using Weight = cdd_path_graph::Weight;

// Keeps a set of weighted constraints, grouped by source clock, and decides after each change
// whether they can all hold. Pushing fills the source clock's next slot and may put that clock on
// a circular work list whose sentinel is index n_. The check drains this list, lowering potentials
// and recording in a threaded tree which clock lowered which. Whatever potentials and work list
// one check leaves behind are the starting point of the next.
Weight weightOf(dbm::raw_bound_t b)
{
    return Weight{dbm::boundConstant(b), dbm::isStrict(b) ? 1 : 0};
}

Weight plus(const Weight& a, const Weight& b)
{
    return Weight{a.value + b.value, a.strict + b.strict};
}

/// a < b: a smaller value, or at equal values more strictness.
bool below(const Weight& a, const Weight& b)
{
    return a.value < b.value || (a.value == b.value && a.strict > b.strict);
}

}  // namespace

cdd_path_graph::cdd_path_graph(uint32_t n)
    : n_(n),
      potential_(n, Weight{0, 0}),
      count_(n, 0),
      slots_(static_cast<std::size_t>(n) * (n > 0 ? n - 1 : 0)),
      next_(n + 1, n),
      previous_(n + 1, n),
      queued_(n, 0),
      threadNext_(n),
      threadPrevious_(n),
      depth_(n, 0)
{
}

// Strictness breaks ties: with both potentials at (0, 0), a strict bound of value 0 gives (0, 1),
// which is below (0, 0), so it counts as violated.
bool cdd_path_graph::violated(uint32_t from, const Slot& s) const
{
    return below(plus(potential_[from], weightOf(s.bound)), potential_[s.target]);
}

void cdd_path_graph::append(uint32_t c)
{
    const uint32_t last = previous_[n_];
    next_[last] = c;
    previous_[c] = last;
    next_[c] = n_;
    previous_[n_] = c;
    queued_[c] = 1;
}

void cdd_path_graph::unlink(uint32_t c)
{
    next_[previous_[c]] = next_[c];
    previous_[next_[c]] = previous_[c];
    queued_[c] = 0;
}

void cdd_path_graph::queueViolatedClocks()
{
    // The old links are simply overwritten, so the flags must be cleared with them. The break
    // below keeps a clock from entering the list twice.
    next_[n_] = previous_[n_] = n_;
    for (uint32_t c = 0; c < n_; ++c) {
        queued_[c] = 0;
    }
    for (uint32_t c = 0; c < n_; ++c) {
        const Slot* slots = &slots_[static_cast<std::size_t>(c) * (n_ - 1)];
        for (uint32_t k = 0; k < count_[c]; ++k) {
            if (violated(c, slots[k])) {
                append(c);
                break;
            }
        }
    }
}

void cdd_path_push(cdd_path_graph& g, uint32_t i, uint32_t j, dbm::raw_bound_t b)
{
    assert(i != j && i < g.n_ && j < g.n_ && g.count_[i] + 1 < g.n_);
    assert(b < dbm::RAW_INF);
    cdd_path_graph::Slot& slot = g.slots_[static_cast<std::size_t>(i) * (g.n_ - 1) + g.count_[i]++];
    slot = cdd_path_graph::Slot{j, b};
    // A clock already queued needs no test, because its pending turn scans all its slots, this one
    // included.
    if (!g.queued_[i] && g.violated(i, slot)) {
        g.append(i);
    }
}

void cdd_path_pop(cdd_path_graph& g, uint32_t i)
{
    assert(g.count_[i] > 0);
    // Potentials stay as they are: values that met the larger set also meet the smaller one.
    --g.count_[i];
}

bool cdd_path_consistent(cdd_path_graph& g)
{
    const uint32_t n = g.n_;
    if (g.next_[n] == n) {
        return true;
    }
    // Each check starts with every clock as a root alone in its thread.
    for (uint32_t c = 0; c < n; ++c) {
        g.threadNext_[c] = g.threadPrevious_[c] = c;
        g.depth_[c] = 0;
    }
    while (g.next_[n] != n) {
        const uint32_t d = g.next_[n];
        g.unlink(d);
        const cdd_path_graph::Slot* slots = &g.slots_[static_cast<std::size_t>(d) * (n - 1)];
        for (uint32_t k = 0; k < g.count_[d]; ++k) {
            const uint32_t v = slots[k].target;
            const Weight candidate = plus(g.potential_[d], weightOf(slots[k].bound));
            if (!below(candidate, g.potential_[v])) {
                continue;
            }
            g.potential_[v] = candidate;
            // Every clock below v in the tree took its potential through v's
            // old one: it leaves the tree and the queue. Meeting d there
            // closes a negative cycle through v.
            uint32_t x = g.threadNext_[v];
            // The thread is in preorder, so the descendants of v are the run after it with greater
            // depth. With v at depth 1 and 2, 3, 1 following, the walk stops at the last 1.
            while (x != v && g.depth_[x] > g.depth_[v]) {
                if (x == d) {
                    g.queueViolatedClocks();
                    return false;
                }
                const uint32_t after = g.threadNext_[x];
                if (g.queued_[x]) {
                    g.unlink(x);
                }
                g.depth_[x] = 0;
                g.threadNext_[x] = g.threadPrevious_[x] = x;
                x = after;
            }
            // Cut v out of its thread and hang it below d.
            if (x == v) {
                g.threadNext_[v] = g.threadPrevious_[v] = v;
            } else {
                const uint32_t before = g.threadPrevious_[v];
                g.threadNext_[before] = x;
                g.threadPrevious_[x] = before;
            }
            // Read after the cut, since d may have stood directly before v.
            const uint32_t afterD = g.threadNext_[d];
            g.threadNext_[v] = afterD;
            g.threadPrevious_[afterD] = v;
            g.threadNext_[d] = v;
            g.threadPrevious_[v] = d;
            g.depth_[v] = g.depth_[d] + 1;
            if (!g.queued_[v]) {
                g.append(v);
            }
        }
    }
    return true;
}
