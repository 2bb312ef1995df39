// Timed predecessors avoiding bad states, lower and upper boundaries, entry
// delays and delay windows of real valuations, and the extrapolations of
// every zone. Results are built aside and replace the federation at the end.

#include "dbm/fed.h"

#include "base/numeric.h"
#include "dbm/extrapolation.h"
#include "dbm/fed_lists.h"
#include "dbm/scratch.h"
#include "dbm/transform.h"

#include <algorithm>
#include <limits>

namespace dbm {

namespace {

constexpr double INFINITE_DELAY = std::numeric_limits<double>::infinity();
constexpr double STRICT_STEP = 2e-6;
// stayInside() divides the step by ten after each failed try, so ten tries go from 2e-6 down to
// about 2e-15.
constexpr int EXIT_STEP_TRIES = 10;

/// z's past, restricted.
zone_t restrictedPast(const zone_t& zone, const raw_bound_t* restriction)
{
    zone_t past = zone;
    // The restriction has to come second: taking the past of an already restricted zone could lead
    // outside the restriction again.
    past.past();
    if (restriction != nullptr) {
        past &= restriction;
    }
    return past;
}

/// Every zone := its past, then (with a restriction, when not empty) the
/// intersection with it, merged.
void pastRestricted(fed_t& fed, const raw_bound_t* restriction)
{
    fed.past();
    if (restriction != nullptr) {
        fed &= restriction;
    }
}

/// Pred(z, b) for a good zone z with restricted past u and a bad zone b with
/// restricted past badPast: (u minus badPast) together with the past of
/// ((badPast and z) minus b), restricted; `minusBad` gives a zone minus b.
template <typename MinusBad>
fed_t avoidingOne(const zone_t& z, const zone_t& u, const zone_t& badPast, const raw_bound_t* restriction,
                  MinusBad&& minusBad)
{
    // One clock, z = [1, 8], b = [3, 4], no restriction: u is [0, 8] and badPast [0, 4], which
    // leaves (4, 8]. Then entering is [1, 4], minus b it is [1, 3), and its past is [0, 3). The
    // result is [0, 3) and (4, 8], so only the valuations of b are lost.
    fed_t result(u);
    result -= badPast;
    zone_t entering = badPast;
    entering &= z;
    // These are goal valuations from which b still lies ahead. Their past cannot run through b: b
    // is convex, so a point between two of its points in time would belong to b itself.
    fed_t escaped = minusBad(entering);
    pastRestricted(escaped, restriction);
    result.appendAndMerge(escaped);
    return result;
}

/// The single-bad-zone form over a bad zone that `makeBad` builds on first
/// need; `meets` tells whether a restricted past meets the bad zone.
template <typename Meets, typename MakeBad, typename MinusBad>
void predecessorsAvoidingOne(fed_t& fed, const raw_bound_t* restriction, Meets&& meets, MakeBad&& makeBad,
                             MinusBad&& minusBad)
{
    if (fed.isEmpty()) {
        return;
    }
    fed_t result(fed.getDimension());
    zone_t badPast;
    bool prepared = false;
    for (const zone_t& z : fed) {
        const zone_t u = restrictedPast(z, restriction);
        // A past that does not meet the bad zone needs no subtraction and is taken whole. As long
        // as this holds for each zone, makeBad() is not called.
        if (!meets(u)) {
            fed_t whole(u);
            result.appendAndMerge(whole);
            continue;
        }
        if (!prepared) {
            // The bad zone's past does not depend on z, so it is computed once and reused for the
            // later zones.
            badPast = restrictedPast(makeBad(), restriction);
            prepared = true;
        }
        fed_t part = avoidingOne(z, u, badPast, restriction, minusBad);
        result.appendAndMerge(part);
    }
    // The loop reads fed throughout, so the result replaces it only here.
    fed.swap(result);
}

}  // namespace

fed_t zoneMinusZone(const zone_t& a, const zone_t& b)
{
    const uint32_t dim = a.getDimension();
    // Equal words mean that both handles name the same stored zone, so nothing can be left.
    if (a.isEmpty() || dim <= 1 || a.word() == b.word()) {
        return fed_t(dim);
    }
    // Only a negative answer of dbm_may_intersect() is relied on here, as proof that b takes
    // nothing away. A positive one just leads on to the real subtraction.
    if (b.isEmpty() || !dbm_may_intersect(a.getMatrix(), b.getMatrix(), dim)) {
        return fed_t(a);
    }
    uint64_t edges = 0;
    const uint32_t* graph = b.minGraph(edges);
    fed_t result(dim);
    // Without any edge, b imposes no constraint that a valuation of a could violate, so the
    // difference is empty.
    if (edges == 0) {
        return result;
    }
    // The pieces stay in a scoped list while the subtraction runs, so an exception there returns
    // their cells. For a = [0, 8] and b = [3, 4] on one clock they make up [0, 3) and (4, 8].
    detail::ScopedList pieces;
    subtractDBMFromZone(pieces, newZoneLink(a, nullptr), b.getMatrix(), dim, graph, edges);
    const zone_list_t list = pieces.take();
    // The cells pass into the still empty result without being copied; count and head have to be
    // set together to agree.
    fed_rep_t& rep = result.makeUnique();
    rep.count = list.count;
    rep.head = list.head;
    return result;
}

void fed_t::predecessorsAvoidingZone(const zone_t& bad, const raw_bound_t* restriction)
{
    // With nothing to avoid, the answer is the plain restricted past.
    if (bad.isEmpty()) {
        pastRestricted(*this, restriction);
        return;
    }
    const zone_t b = bad;
    predecessorsAvoidingOne(
        *this, restriction, [&](const zone_t& u) { return u.intersects(b); }, [&] { return b; },
        [&](const zone_t& zone) { return zoneMinusZone(zone, b); });
}

void fed_t::predecessorsAvoidingRaw(const raw_bound_t* bad, uint32_t dim, const raw_bound_t* restriction)
{
    assert(dim == getDimension());
    // The matrix serves directly for the intersection test and the subtraction. A zone is built
    // from it only once some past meets it, because the bad zone's past is then needed.
    predecessorsAvoidingOne(
        *this, restriction, [&](const zone_t& u) { return u.intersects(bad); }, [&] { return zone_t(bad, dim); },
        [&](const zone_t& zone) { return zoneMinusRaw(zone, bad); });
}

void fed_t::predecessorsAvoiding(const fed_t& bad, const raw_bound_t* restriction)
{
    // A shared representation makes each goal valuation a bad one too, so none can be reached
    // while avoiding them.
    if (sameRep(bad)) {
        clear();
        return;
    }
    if (bad.size() == 1) {
        predecessorsAvoidingZone(bad.front(), restriction);
        return;
    }
    if (bad.isEmpty()) {
        pastRestricted(*this, restriction);
        return;
    }
    if (isEmpty()) {
        return;
    }
    const fed_t badZones = bad;
    fed_t result(getDimension());
    // For one z, the answers for the single bad zones are intersected. That is exact: if each bad
    // zone allows some delay into z that avoids it, the shortest of these delays avoids them all.
    // The answers for different z are united.
    for (const zone_t& z : *this) {
        const zone_t u = restrictedPast(z, restriction);
        fed_t good(u);
        bool first = true;
        for (const zone_t& b : badZones) {
            // Further intersections cannot bring anything back, so the remaining bad zones are
            // skipped.
            if (good.isEmpty()) {
                break;
            }
            if (u.intersects(b)) {
                fed_t part = avoidingOne(z, u, restrictedPast(b, restriction), restriction,
                                         [&](const zone_t& zone) { return zoneMinusZone(zone, b); });
                // If the very first bad zone meets u, part replaces good, which loses nothing
                // because part lies inside u. Otherwise good is narrowed by it.
                detail::intersectSeries(good, part, first);
            }
            // This is cleared even when the bad zone did not meet u. Then good is still the whole
            // of u, and intersecting a later part with it is correct.
            first = false;
        }
        result.appendAndMerge(good);
    }
    swap(result);
}

// ---- Boundaries ----

namespace {

/// The points on a closed lower (or upper) face of some zone that are not
/// inside any zone with those bounds made strict.
template <bool Lower>
fed_t boundary(const fed_t& fed)
{
    const uint32_t dim = fed.getDimension();
    fed_t result(dim);
    for (const zone_t& z : fed) {
        fed_t faces(dim);
        for (uint32_t i = 1; i < dim; ++i) {
            const raw_bound_t b = Lower ? z.bound(0, i) : z.bound(i, 0);
            // A strict bound is not reached by the zone itself, so it has no face to contribute.
            if (isStrict(b)) {
                continue;
            }
            // The clock at its bound: the opposite bound at the same constant.
            zone_t face = z;
            // For a non-strict raw bound b = 2c + 1, the value 2 - b is 2(-c) + 1, the non-strict
            // bound at -c. For x_i <= 5, b is 11 and 2 - b is -9, which says x_i >= 5 and pins the
            // clock to 5.
            if (Lower ? face.constrain(i, 0, 2 - b) : face.constrain(0, i, 2 - b)) {
                faces.pushLink(newZoneLink(face, nullptr));
            }
        }
        result.appendAndMerge(faces);
    }
    // A single zone needs no subtraction, since its face points violate its own bounds once these
    // are strict. With [0, 2] and [1, 4], the upper faces are 2 and 4; [1, 4) removes 2, and only
    // 4 remains.
    if (fed.size() > 1) {
        for (const zone_t& z : fed) {
            if (result.isEmpty()) {
                break;
            }
            zone_t open = z;
            if (Lower ? open.strictLowerBounds() : open.strictUpperBounds()) {
                result -= open;
            }
        }
    }
    return result;
}

}  // namespace

fed_t fed_t::lowerBoundary() const
{
    if (isEmpty() || getDimension() <= 1) {
        return *this;
    }
    return boundary<true>(*this);
}

fed_t fed_t::upperBoundary() const
{
    if (isEmpty()) {
        return *this;
    }
    // With the reference clock alone there is no upper bound to reach, so the upper boundary is
    // empty, whereas lowerBoundary() returns the federation itself.
    if (getDimension() <= 1) {
        return fed_t(getDimension());
    }
    return boundary<false>(*this);
}

// ---- Delays ----

bool fed_t::entryDelay(const double* values, uint32_t dim, double& delay, double* distance, bool* strict) const
{
    assert(dim == getDimension());
    if (dim == 1 && !isEmpty()) {
        delay = 0;
        if (distance != nullptr) {
            *distance = 0;
        }
        if (strict != nullptr) {
            *strict = false;
        }
        return true;
    }
    delay = INFINITE_DELAY;
    double bestDistance = INFINITE_DELAY;
    bool bestStrict = true;
    for (const zone_t& zone : *this) {
        double zoneDelay = INFINITE_DELAY;
        double zoneDistance = INFINITE_DELAY;
        bool zoneStrict = true;
        zone.entryDelay(values, dim, zoneDelay, &zoneDistance, &zoneStrict, nullptr);
        // Distance and strictness are taken from the zone with the least delay, not minimised
        // separately. On a tie the earlier zone in the list wins.
        if (zoneDelay < delay) {
            delay = zoneDelay;
            bestDistance = zoneDistance;
            bestStrict = zoneStrict;
        }
    }
    if (distance != nullptr) {
        *distance = bestDistance;
    }
    if (strict != nullptr) {
        *strict = bestStrict;
    }
    // Infinity exceeds the largest finite double, so this is false when no zone can be entered,
    // including for an empty federation.
    return delay <= std::numeric_limits<double>::max();
}

namespace {

/// The delay that keeps a valuation w inside one zone, measured from w: the
/// least (t >> 1) - (w_i - w_0) over finite upper bounds t, a strict bound
/// stopped just short of it. Infinity when no clock is bounded above.
struct StayInside
{
    double delay = INFINITE_DELAY;
    bool strict = false;
    double distance = 0;  ///< the exit distance measured from the start valuation
};

// Expects w to lie in the zone already. If no clock has a finite upper bound, the initial infinite
// delay is returned unchanged.
StayInside stayInside(const raw_bound_t* Z, uint32_t dim, const double* w, const double* start)
{
    StayInside stay;
    for (uint32_t i = 1; i < dim; ++i) {
        const raw_bound_t t = Z[entryIndex(dim, i, 0)];
        if (t == RAW_INF) {
            continue;
        }
        const double limit = boundConstant(t);
        double r = limit - (w[i] - w[0]);
        if (isStrict(t)) {
            double step = STRICT_STEP;
            const double exact = r;
            // Close to a strict bound the first step may overshoot below 0, that is, behind w.
            // Each retry starts again from the exact value with a tenth of the step, and the first
            // non-negative result is kept.
            for (int attempt = 0; attempt < EXIT_STEP_TRIES; ++attempt, step *= 0.1) {
                r = base::nextBelow(exact, step);
                if (r >= 0) {
                    break;
                }
            }
        }
        if (r < stay.delay) {
            stay.delay = r;
            stay.strict = isStrict(t);
            // Measured from the start valuation up to the bound itself, without the step; the
            // strict flag tells that the bound is not reached.
            stay.distance = limit - (start[i] - start[0]);
        }
    }
    return stay;
}

}  // namespace

bool fed_t::delayWindow(const double* values, uint32_t dim, double& entryDelay, double& exitDelay,
                        double* entryDistance, bool* entryStrict, double* exitDistance, bool* exitStrict) const
{
    // Exit details are written only when both of their pointers are given, and updating them while
    // the window grows also needs both entry pointers.
    const bool exitDetails = exitDistance != nullptr && exitStrict != nullptr;
    const bool full = exitDetails && entryDistance != nullptr && entryStrict != nullptr;
    // The parameter entryDelay hides the method of that name, hence the explicit this.
    if (!this->entryDelay(values, dim, entryDelay, entryDistance, entryStrict)) {
        exitDelay = 0;
        if (exitDetails) {
            *exitDistance = 0;
            *exitStrict = false;
        }
        return false;
    }
    double c = entryDelay;
    exitDelay = c;
    if (exitDetails) {
        *exitDistance = c;
        *exitStrict = false;
        if (entryDistance != nullptr && entryStrict != nullptr) {
            *exitDistance = *entryStrict ? base::nextAbove(*entryDistance, STRICT_STEP) : *entryDistance;
            *exitStrict = *entryStrict;
        }
    }
    double farthest = entryDistance != nullptr ? *entryDistance : c;
    const auto unbounded = [&] {
        exitDelay = INFINITE_DELAY;
        if (full) {
            *exitDistance = INFINITE_DELAY;
            *exitStrict = true;
        }
        return true;
    };

    detail::ScratchArray<double, 32> w(dim);
    uintptr_t last = 0;
    bool extended = true;
    // Follows time through adjoining zones, where c is the delay reached so far. From 0 with zones
    // [0, 2] and [2, 5], the first gives 2, then the second contains 2 and gives 2 + 3 = 5. With
    // [0, 2] and [4, 5] the window ends at 2, since no zone contains the point there.
    while (extended) {
        extended = false;
        for (const zone_t& zone : *this) {
            if (zone.word() == last) {
                continue;
            }
            w[0] = values[0];
            for (uint32_t k = 1; k < dim; ++k) {
                w[k] = values[k] + c;
            }
            if (!dbm_contains_real_point(w.data(), zone.getMatrix(), dim)) {
                continue;
            }
            if (dim == 1) {
                return unbounded();
            }
            const StayInside stay = stayInside(zone.getMatrix(), dim, w.data(), values);
            if (stay.delay == INFINITE_DELAY) {
                return unbounded();
            }
            const double m = stay.delay + c;
            // Only a strictly larger delay counts as progress, so zones that end at the same point
            // cannot keep the loop running. After progress the scan restarts, because a zone
            // passed over earlier may contain the new point.
            if (m > exitDelay) {
                exitDelay = m;
                if (full && stay.distance >= farthest) {
                    *exitDistance = stay.distance;
                    *exitStrict = stay.strict;
                    farthest = stay.distance;
                }
                last = zone.word();
                c = m;
                extended = true;
                break;
            }
        }
    }
    return true;
}

// ---- Extrapolation ----

void fed_t::extrapolateByMax(const int32_t* max)
{
    const uint32_t dim = getDimension();
    // Each zone is extrapolated on its own, and nothing is merged or reduced here.
    detail::forEachZone(makeUnique(),
                        [&](zone_t& zone) { dbm_extrapolate_max_diagonal(zone.getWritable(), dim, max); });
}

void fed_t::extrapolateByLowerUpper(const int32_t* lower, const int32_t* upper)
{
    const uint32_t dim = getDimension();
    detail::forEachZone(makeUnique(),
                        [&](zone_t& zone) { dbm_extrapolate_lu_diagonal(zone.getWritable(), dim, lower, upper); });
}

void fed_t::splitByConstraints(const diff_constraint_t* begin, const diff_constraint_t* end, const int32_t* max)
{
    const uint32_t dim = getDimension();
    fed_rep_t& rep = makeUnique();
    for (const diff_constraint_t* c = begin; c != end && rep.head != nullptr; ++c) {
        for (zone_link_t* cell = rep.head; cell != nullptr; cell = cell->next) {
            const zone_t& zone = cell->zone;
            // Both the constraint and its negation must tighten the zone, so neither side comes
            // out empty. For x_1 <= 3 (raw 7) on [0, 5], 7 is below 11 and the negation -6 is
            // below 1, which gives [0, 3] and (3, 5].
            if (!(c->bound < zone.bound(c->i, c->j) && boundNegation(c->bound) < zone.bound(c->j, c->i))) {
                continue;
            }
            // The constraint cuts the zone: its side goes into a new cell
            // right after, the complement stays in the cell.
            zone_link_t* inside = newZoneLink(zone, cell->next);
            inside->zone.constrain(c->i, c->j, c->bound);
            cell->zone.constrain(c->j, c->i, boundNegation(c->bound));
            cell->next = inside;
            ++rep.count;
            // Steps over the new cell, so this constraint is not tried on its own result; the next
            // constraint visits both pieces.
            cell = inside;
        }
    }
    const std::size_t n = static_cast<std::size_t>(end - begin);
    detail::ScratchArray<diff_constraint_t, 16> sides(n);
    zone_link_t** link = &rep.head;
    while (*link != nullptr) {
        zone_link_t* cell = *link;
        // The sides are read before extrapolating and restored last first.
        for (std::size_t k = 0; k < n; ++k) {
            // Filled from the back: with n = 3, constraint 0 goes to sides[2] and is applied last.
            sides[n - 1 - k] = chooseTouchedSide(cell, begin[k]);
        }
        dbm_extrapolate_max(cell->zone.getWritable(), dim, max);
        bool nonEmpty = true;
        for (std::size_t k = 0; k < n && nonEmpty; ++k) {
            // Extrapolation can carry a zone across a split, so the recorded sides are imposed
            // again. The loop stops as soon as one of them empties the zone.
            nonEmpty = cell->zone.constrain(sides[k].i, sides[k].j, sides[k].bound);
        }
        if (nonEmpty) {
            link = &cell->next;
        } else {
            // dropCell() already makes link refer to the successor, so link must not be advanced
            // as well.
            detail::dropCell(rep, link);
        }
    }
    rep.reduceByHulls(dim);
}

}  // namespace dbm
