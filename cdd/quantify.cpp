// Existential quantification with its combination step, renaming and the
// marking of clock levels.

#include "cdd/quantify.h"

#include "cdd/apply.h"
#include "cdd/package.h"

#include <algorithm>
#include <vector>

namespace cdd::detail {
namespace {

// Transforms diagrams by taking a node apart, treating its children recursively and putting the
// results together again with apply, because a transformed child need not fit under its old level.
// Quantification removes masked levels and, before a clock level goes, has the combination step
// add what its interval implies to the levels below. Renaming follows the same scheme with mapped
// variables. Each recursion looks in a package cache first and stores its result last. Cache keys
// leave out masks and maps, so cdd_exist and cdd_rename start a new generation that makes older
// entries miss.
cdd_ref unite(cdd_ref a, cdd_ref b)
{
    if (a == nullptr || b == nullptr) {
        return nullptr;
    }
    cdd_ref both = cdd_combine(cdd_negate(a), cdd_negate(b), CDD_AND);
    return both == nullptr ? nullptr : cdd_negate(both);
}

/// The raw lower limit "above A" of a difference whose negation is bounded
/// by s: minus infinity when s is infinite.
raw_bound_t lowerFromSum(raw_bound_t s)
{
    return s >= RAW_INF ? CDD_MINUS_INF : negateBound(s);
}

/// The lower limit of pair k of a node: minus infinity for the first pair.
raw_bound_t lowerLimit(const cdd_pair* pairs, uint32_t k)
{
    return k == 0 ? CDD_MINUS_INF : pairs[k - 1].bound;
}

/// Cantor pairing.
uint32_t pair32(uint32_t x, uint32_t y)
{
    // The order of the arguments matters: (1, 2) gives 3 * 4 / 2 + 2 = 8 and (2, 1) gives 7. Sums
    // that wrap may collide, so the value serves as a hash and not as an identity.
    return (x + y) * (x + y + 1) / 2 + y;
}

uint64_t pair64(uint64_t x, uint64_t y)
{
    return (x + y) * (x + y + 1) / 2 + y;
}

uint64_t combinationSlot(cdd_ref a, raw_bound_t lower, int i, int j, raw_bound_t upper)
{
    // Unsigned throughout: bounds near the infinities wrap instead of
    // overflowing.
    const uint32_t first = pair32(static_cast<uint32_t>(upper), static_cast<uint32_t>(j));
    const uint32_t second = pair32(static_cast<uint32_t>(i), static_cast<uint32_t>(lower));
    // Different keys can share a slot, which is why combineStep compares the stored operand,
    // bounds and clocks before it uses an entry.
    return pair64(first, pair64(second, bits(a))) % package.cacheEntries;
}

// What one quantification passes down its recursion. bound(p, q) is the upper bound on x_p - x_q
// set by the removed levels on the current path, or RAW_INF where there is none, so a lower limit
// is found negated at (q, p).
struct Quantification
{
    const int* levelMask;
    const int* clockMask;
    std::vector<raw_bound_t> bounds;  ///< n x n
    uint32_t n;

    raw_bound_t& bound(uint32_t p, uint32_t q) { return bounds[std::size_t{p} * n + q]; }
};

cdd_ref combineStep(cdd_ref a, const int* clockMask, raw_bound_t lower, int i, int j, raw_bound_t upper,
                    const raw_bound_t* bounds);

cdd_ref existStep(cdd_ref a, Quantification& q)
{
    if (isLeaf(a)) {
        return a;
    }
    UnaryEntry& entry = package.existCache[bits(a) % package.cacheEntries];
    // A stored result may have lost its last reference since it was cached, so it is revived
    // before it is handed out.
    if (entry.operand == a && entry.generation == package.generation && entry.result != nullptr) {
        reviveIfDead(entry.result);
        return entry.result;
    }
    cdd_node* n = nodeOf(a);
    const uint32_t level = levelOf(n);
    const uintptr_t negation = negationOf(a);
    Protect result;
    if (isBoolLevel(level)) {
        Protect low(existStep(withNegation(boolChildren(n)[0], negation), q));
        Protect high(existStep(withNegation(boolChildren(n)[1], negation), q));
        if (low.get() == nullptr || high.get() == nullptr) {
            return nullptr;
        }
        // A quantified variable is true or false, so its two branches are united. A kept one is
        // rebuilt with cdd_ite, since the quantified branches may now start with a level that
        // belongs above it.
        result.reset(q.levelMask[level] != 0 ? unite(low.get(), high.get())
                                             : cdd_ite(cdd_bool_var(static_cast<int>(level)), high.get(), low.get()));
    } else if (isClockLevel(level)) {
        const int i = levelEntry(level).clock1;
        const int j = levelEntry(level).clock2;
        const auto ui = static_cast<uint32_t>(i);
        const auto uj = static_cast<uint32_t>(j);
        const cdd_pair* pairs = clockPairs(n);
        const uint32_t width = widthOf(n);
        result.reset(cdd_false);
        // The intervals of a node are alternatives, so their parts are united, starting from
        // false. A failed part turns result into null, which ends the loop and is returned below.
        for (uint32_t k = 0; k < width && result.get() != nullptr; ++k) {
            const cdd_ref child = withNegation(pairs[k].child, negation);
            const raw_bound_t low = lowerLimit(pairs, k);
            Protect part;
            if (q.clockMask[i] != 0 || q.clockMask[j] != 0) {
                // The level goes; what its interval implies through the
                // eliminated clock is carried into the levels below.
                const raw_bound_t savedLower = q.bound(uj, ui);
                const raw_bound_t savedUpper = q.bound(ui, uj);
                // The lower limit is stored as an upper bound in the other direction: x_i - x_j >
                // 2 becomes x_j - x_i < -2.
                q.bound(uj, ui) = isMinusInfinity(low) ? RAW_INF : negateBound(low);
                q.bound(ui, uj) = pairs[k].bound;
                // The consequences have to reach the child before existStep removes its levels,
                // since afterwards the constraints that mention the eliminated clock are gone.
                Protect combined(combineStep(child, q.clockMask, low, i, j, pairs[k].bound, q.bounds.data()));
                if (combined.get() != nullptr) {
                    part.reset(existStep(combined.get(), q));
                }
                // Restored after failure as well, so that the sibling intervals and the levels
                // above do not see the bounds of this one.
                q.bound(uj, ui) = savedLower;
                q.bound(ui, uj) = savedUpper;
            } else {
                // Neither clock is eliminated, so the interval is kept and conjoined with the
                // quantified child.
                Protect interval(cdd_interval(static_cast<int>(level), low, pairs[k].bound));
                Protect rest(existStep(child, q));
                if (interval.get() != nullptr && rest.get() != nullptr) {
                    part.reset(cdd_combine(interval.get(), rest.get(), CDD_AND));
                }
            }
            result.reset(part.get() == nullptr ? nullptr : unite(result.get(), part.get()));
        }
    }
    if (result.get() == nullptr) {
        return nullptr;
    }
    // Written last, because the recursive calls may have used the same slot in the meantime.
    // Failures are not cached.
    entry = UnaryEntry{result.get(), a, package.generation};
    return result.get();
}

/// The constraint on x_p - x_q in (lower, upper] derived at one pair.
struct Derived
{
    uint32_t p;
    uint32_t q;
    raw_bound_t lower;
    raw_bound_t upper;
};

// Takes x_t - x_u in (low, up] and x_i - x_j in (lower, upper] and cancels an eliminated clock
// they share, by adding or subtracting the two. For t == i, with x_i - x_u in (2, 5] and x_i - x_j
// in (1, 4], the difference x_u - x_j is above 1 - 5 = -4 and below 4 - 2 = 2. Returns false when
// nothing follows, and out is then not to be used.
bool derive(int t, int u, raw_bound_t low, raw_bound_t up, const int* clockMask, raw_bound_t lower, int i, int j,
            raw_bound_t upper, Derived& out)
{
    const raw_bound_t notLower = negateBound(lower);
    const raw_bound_t notLow = negateBound(low);
    int p;
    int q;
    if (t == i && clockMask[i] != 0) {
        p = u;
        q = j;
        // The sum bounds x_q - x_p from above, and its negation is the lower limit of x_p - x_q.
        // The other cases work the same way.
        out.lower = lowerFromSum(addBounds(notLower, up));
        out.upper = addBounds(notLow, upper);
    } else if (t == j && clockMask[j] != 0) {
        p = i;
        q = u;
        out.lower = lowerFromSum(addBounds(notLow, notLower));
        out.upper = addBounds(upper, up);
    } else if (u == i && clockMask[i] != 0) {
        p = t;
        q = j;
        out.lower = lowerFromSum(addBounds(notLower, notLow));
        out.upper = addBounds(up, upper);
    } else if (u == j && clockMask[j] != 0) {
        p = t;
        q = i;
        out.lower = lowerFromSum(addBounds(upper, notLow));
        out.upper = addBounds(up, notLower);
    } else {
        return false;
    }
    // Both constraints are on the same two clocks, so cancelling one leaves a clock minus itself.
    if (p == q) {
        return false;
    }
    out.p = static_cast<uint32_t>(p);
    out.q = static_cast<uint32_t>(q);
    return true;
}

// Sends the interval of x_i - x_j through the diagram below it. Wherever a clock level shares an
// eliminated clock with that pair, the constraint derived from both is conjoined to the child.
// Levels are only tightened here, and removing them is left to existStep.
cdd_ref combineStep(cdd_ref a, const int* clockMask, raw_bound_t lower, int i, int j, raw_bound_t upper,
                    const raw_bound_t* bounds)
{
    if (isLeaf(a)) {
        return a;
    }
    CombinationEntry& entry = package.combinationCache[combinationSlot(a, lower, i, j, upper)];
    if (entry.operand == a && entry.lower == lower && entry.upper == upper && entry.clock1 == i &&
        entry.clock2 == j && entry.generation == package.generation && entry.result != nullptr) {
        reviveIfDead(entry.result);
        return entry.result;
    }
    cdd_node* n = nodeOf(a);
    const uint32_t level = levelOf(n);
    const uintptr_t negation = negationOf(a);
    const auto clocks = static_cast<uint32_t>(package.clockCount);
    Protect result;
    if (isBoolLevel(level)) {
        Protect high(combineStep(withNegation(boolChildren(n)[1], negation), clockMask, lower, i, j, upper, bounds));
        Protect low(combineStep(withNegation(boolChildren(n)[0], negation), clockMask, lower, i, j, upper, bounds));
        if (high.get() == nullptr || low.get() == nullptr) {
            return nullptr;
        }
        result.reset(cdd_ite(cdd_bool_var(static_cast<int>(level)), high.get(), low.get()));
    } else if (isClockLevel(level)) {
        const int t = levelEntry(level).clock1;
        const int u = levelEntry(level).clock2;
        const cdd_pair* pairs = clockPairs(n);
        const uint32_t width = widthOf(n);
        result.reset(cdd_false);
        for (uint32_t k = 0; k < width && result.get() != nullptr; ++k) {
            const raw_bound_t low = lowerLimit(pairs, k);
            const raw_bound_t up = pairs[k].bound;
            // The child is treated first, so the constraint derived at this level is added to a
            // finished result and is not itself sent through the recursion.
            Protect w(combineStep(withNegation(pairs[k].child, negation), clockMask, lower, i, j, upper, bounds));
            if (w.get() == nullptr) {
                return nullptr;
            }
            Derived d{};
            if (derive(t, u, low, up, clockMask, lower, i, j, upper, d)) {
                // The entry at (q, p) bounds x_q - x_p from above, so its negation is the known
                // lower limit of x_p - x_q.
                const raw_bound_t known = bounds[std::size_t{d.q} * clocks + d.p];
                const raw_bound_t knownLower = known >= RAW_INF ? CDD_MINUS_INF : negateBound(known);
                const raw_bound_t knownUpper = bounds[std::size_t{d.p} * clocks + d.q];
                // A derived interval that is no tighter on either side adds nothing and would only
                // enlarge the diagram. With (0, 9] known, a derived (2, 12] does help, and the
                // intersection (2, 9] is added.
                if (knownLower < d.lower || d.upper < knownUpper) {
                    Protect constraint(cdd_clock_interval(static_cast<int>(d.p), static_cast<int>(d.q),
                                                          std::max(d.lower, knownLower),
                                                          std::min(knownUpper, d.upper)));
                    if (constraint.get() == nullptr) {
                        return nullptr;
                    }
                    w.reset(cdd_combine(w.get(), constraint.get(), CDD_AND));
                    if (w.get() == nullptr) {
                        return nullptr;
                    }
                }
            }
            // The level's own interval goes back on even if one of its clocks is eliminated,
            // because existStep still needs it to derive further constraints when it gets there.
            Protect interval(cdd_interval(static_cast<int>(level), low, up));
            if (interval.get() == nullptr) {
                return nullptr;
            }
            Protect part(cdd_combine(w.get(), interval.get(), CDD_AND));
            result.reset(part.get() == nullptr ? nullptr : unite(result.get(), part.get()));
        }
    }
    // Also reached by a level that is neither boolean nor clock, for which result was never set.
    if (result.get() == nullptr) {
        return nullptr;
    }
    entry = CombinationEntry{result.get(), a, lower, upper, i, j, package.generation};
    return result.get();
}

// levelMap is read at old boolean levels and clockMap at old clock numbers, so entries for
// variables that do not occur in the diagram are not used.
struct Renaming
{
    const int* levelMap;
    const int* clockMap;
};

cdd_ref renameStep(cdd_ref a, const Renaming& r)
{
    if (isLeaf(a)) {
        return a;
    }
    UnaryEntry& entry = package.renameCache[bits(a) % package.cacheEntries];
    if (entry.operand == a && entry.generation == package.generation && entry.result != nullptr) {
        reviveIfDead(entry.result);
        return entry.result;
    }
    cdd_node* n = nodeOf(a);
    const uint32_t level = levelOf(n);
    const uintptr_t negation = negationOf(a);
    Protect result;
    if (isBoolLevel(level)) {
        Protect high(renameStep(withNegation(boolChildren(n)[1], negation), r));
        Protect low(renameStep(withNegation(boolChildren(n)[0], negation), r));
        if (high.get() == nullptr || low.get() == nullptr) {
            return nullptr;
        }
        // The new variable may belong below levels of the renamed branches. cdd_ite puts it where
        // the order wants it, which building a node directly on top would not.
        result.reset(cdd_ite(cdd_bool_var(r.levelMap[level]), high.get(), low.get()));
    } else if (isClockLevel(level)) {
        const int i = r.clockMap[levelEntry(level).clock1];
        const int j = r.clockMap[levelEntry(level).clock2];
        const cdd_pair* pairs = clockPairs(n);
        const uint32_t width = widthOf(n);
        result.reset(cdd_false);
        for (uint32_t k = 0; k < width && result.get() != nullptr; ++k) {
            // The interval is made from the mapped clocks and not from a level, since the mapping
            // may send the pair to another level or reverse the order of its clocks.
            Protect interval(cdd_clock_interval(i, j, lowerLimit(pairs, k), pairs[k].bound));
            Protect child(renameStep(withNegation(pairs[k].child, negation), r));
            if (interval.get() == nullptr || child.get() == nullptr) {
                return nullptr;
            }
            // Conjunction lets the renamed interval and child settle their levels in any order,
            // and the union then puts the node's alternatives together again.
            Protect part(cdd_combine(interval.get(), child.get(), CDD_AND));
            result.reset(part.get() == nullptr ? nullptr : unite(result.get(), part.get()));
        }
    }
    if (result.get() == nullptr) {
        return nullptr;
    }
    entry = UnaryEntry{result.get(), a, package.generation};
    return result.get();
}

}  // namespace
}  // namespace cdd::detail

using namespace cdd::detail;

// levelMask is read at boolean levels and clockMask at clock numbers, and a nonzero entry means
// the variable is eliminated. Clock levels are judged by clockMask alone. No removed level has
// been met at the start, so all bounds are RAW_INF.
cdd_ref cdd_exist(cdd_ref a, const int* levelMask, const int* clockMask)
{
    if (a == nullptr) {
        return nullptr;
    }
    Protect keep(a);
    const auto n = static_cast<uint32_t>(package.clockCount);
    Quantification q{levelMask, clockMask, std::vector<raw_bound_t>(std::size_t{n} * n, RAW_INF), n};
    ++package.generation;
    return existStep(a, q);
}

// The combination step on its own, for one interval of x_i - x_j. The caller supplies bounds as a
// square matrix over the package's clocks, with the upper bound on x_p - x_q in row p, column q.
cdd_ref cdd_exist_combine(cdd_ref a, const int* clockMask, dbm::raw_bound_t lower, int i, int j,
                          dbm::raw_bound_t upper, const dbm::raw_bound_t* bounds)
{
    if (a == nullptr) {
        return nullptr;
    }
    Protect keep(a);
    return combineStep(a, clockMask, lower, i, j, upper, bounds);
}

cdd_ref cdd_rename(cdd_ref a, const int* levelMap, const int* clockMap)
{
    if (a == nullptr) {
        return nullptr;
    }
    Protect keep(a);
    // Entries made with other maps must not match, because the cache key holds only the operand.
    ++package.generation;
    return renameStep(a, Renaming{levelMap, clockMap});
}

// Sets the flag of each level whose pair contains c, giving levelOfPair the larger clock first.
// With four clocks and c = 2, these are the pairs (2, 0), (2, 1) and (3, 2). Other flags are left
// alone, so calls for several clocks add up in one array.
void cdd_mark_clock_levels(int* flags, int c)
{
    for (int k = 0; k < package.clockCount; ++k) {
        if (k < c) {
            flags[levelOfPair(c, k)] = 1;
        } else if (k > c) {
            flags[levelOfPair(k, c)] = 1;
        }
    }
}
