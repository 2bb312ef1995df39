/*
 * Implements a state made of discrete values and a union of clock zones, with the operations that
 * tighten, delay, compare, copy and print it. Evaluation contexts are created over a state to run
 * invariants, guards and updates. Cloned states come from the System and go back to its pool
 * through release, so a state must not be used after that call. Comparison looks at the discrete
 * part first, then the zones, then an optional rank hook shared by all states.
 * ZoneConstraintIterator, at the end, walks the entries of a single zone.
 */
#include "system/symbolic_state.h"

#include "base/exceptions.h"
#include "system/edge.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/expression.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"

#include <cmath>
#include <cstring>
#include <new>
#include <ostream>
#include <sstream>

namespace {

// One hook for the whole program; null means that states are not ranked. Changing it changes what
// relation answers, also for states that already exist.
SymbolicState::RankHook rankHook = nullptr;

// Buffers of stoppedClocks for up to 32 * 32 zone clocks stay on the stack.
constexpr std::size_t stackWords = 32;

}  // namespace

// The dimension is taken from the System's clock list at this moment, so the list must be complete
// before states are made. An empty list still gives dimension 1.
SymbolicState::SymbolicState(System& system):
    DiscreteState{system}, zone{static_cast<uint32_t>(std::max<std::size_t>(system.zoneClocks.size(), 1))}
{}

SymbolicState& SymbolicState::operator=(const SymbolicState& other)
{
    if (this != &other) {
        zone = other.zone;
        other.copyDiscreteTo(*this);
    }
    return *this;
}

SymbolicState::~SymbolicState() = default;

bool SymbolicState::tighten(const dbm::diff_constraint_t* constraints, std::size_t n)
{
    // Without constraints nothing is applied and the pointer is not read; the answer is just
    // whether the zone has any point.
    if (n == 0) {
        return !zone.isEmpty();
    }
    return zone.addConstraints(constraints, n);
}

bool SymbolicState::tightenDouble(uint32_t, uint32_t, double, bool)
{
    // Zones are tightened with integer bounds only, so a call with a floating-point bound is a
    // program error.
    throw Bug("SymbolicState::tightenDouble should never be called");
}

bool SymbolicState::satisfies(uint32_t i, uint32_t j, dbm::raw_bound_t bound)
{
    return zone.admits(i, j, bound);
}

bool SymbolicState::satisfiesDouble(uint32_t i, uint32_t j, double bound, bool strict)
{
    if (bound == 1073741823.0) {
        return zone.admits(i, j, dbm::RAW_INF);  // no constraint at all, strict or not
    }
    throw Bug("SymbolicState::satisfiesDouble should never be called");
}

void SymbolicState::setClock(uint32_t i, int32_t value)
{
    // The reference clock is always 0; clocks outside the zone (hybrid ones)
    // are not kept here.
    if (i > 0 && i < zone.getDimension()) {
        zone.assignClock(i, value);
    }
}

// Copying from index 0, the reference clock, means setting the clock to 0. If either index lies
// outside the zone, or the target is the reference clock, the state stays unchanged.
void SymbolicState::copyClock(uint32_t i, uint32_t j)
{
    if (i > 0 && i < zone.getDimension() && j < zone.getDimension()) {
        if (j == 0) {
            zone.assignClock(i, 0);
        } else {
            zone.assignClockFromClock(i, j);
        }
    }
}

// Accepts whole numbers from 0 to the clock's limit. 3.0 is assigned; 3.5, -1.0 and NaN fail the
// first test and end in SymbolicEvaluationError; a whole number above the limit, and also
// infinity, gives the out-of-range error.
void SymbolicState::setClockDouble(uint32_t i, double value, QUILL::position_t position)
{
    const ClockVariable* clock = system->getClock(i);
    const std::string name = clock != nullptr ? clock->getName() : std::string{};
    const int32_t limit = clock != nullptr ? clock->getValueLimit() : dbm::MAX_CONSTANT;
    if (value >= 0.0 && std::trunc(value) == value) {
        if (value <= limit) {
            // The limit is an int32_t, so a value that passed the test fits the cast.
            setClock(i, static_cast<int32_t>(value));
            return;
        }
        std::ostringstream text;
        // The default of six digits would print 1073741824 as 1.07374e+09 and hide how far the
        // value is out of range.
        text.precision(17);
        text << "Assignment of value '" << value << "' to variable '" << name
             << "' is out of range (clocks take values from 0 to " << limit << ")";
        throw CannotEvaluateExpression(text.str(), position, name);
    }
    std::ostringstream text;
    text << "Symbolic methods cannot use values other than integers.\nSymbolicState: clock: " << name
         << " attempted set to " << value;
    throw SymbolicEvaluationError(text.str(), position, name);
}

double SymbolicState::getClockDouble(uint32_t, QUILL::position_t)
{
    // A zone describes a set of clock values, so there is no single number to return.
    throw Bug("Clock value is not available in symbolic state");
}

SymbolicState* SymbolicState::clone() const
{
    SymbolicState* state = system->allocateState();
    *state = *this;
    return state;
}

// Only the discrete part is copied. The zone is whatever allocateState left in the state, so the
// caller has to set it before relying on it.
SymbolicState* SymbolicState::cloneDiscrete() const
{
    SymbolicState* state = system->allocateState();
    copyDiscreteTo(*state);
    return state;
}

// Carries the store handle, mark, counter and auxiliary data along with the discrete values and
// leaves the target's zone alone.
void SymbolicState::copyDiscreteTo(SymbolicState& target) const
{
    target.copyDiscreteWithoutDoubles(*this);
    target.storeHandle = storeHandle;
    target.mark = mark;
    target.counter = counter;
    target.auxiliary = auxiliary;
}

void SymbolicState::release()
{
    // Emptied before pooling, so that a waiting state does not hold on to its auxiliary data.
    auxiliary.clear();
    try {
        system->freeStates.push_back(this);
    } catch (const std::bad_alloc&) {
        // Releases run in destructors, also while the memory runs out: a
        // state the pool has no room for is deleted instead.
        delete this;
    }
}

bool SymbolicState::sameDiscrete(const SymbolicState& other) const
{
    // The counts are compared first, which keeps both memcmp calls inside the shorter state's
    // arrays. Locations are compared by pointer, so equal means the same Location objects. Mark,
    // counter and auxiliary data play no part.
    return locationCount() == other.locationCount() && integerCount() == other.integerCount() &&
           std::memcmp(locations(), other.locations(), locationCount() * sizeof(Location*)) == 0 &&
           std::memcmp(integers(), other.integers(), integerCount() * sizeof(int32_t)) == 0;
}

// Answers 0 for unrelated, 1 in favour of this state, 2 in favour of the other and 3 for equal.
// States with different discrete parts are unrelated whatever their zones.
int32_t SymbolicState::relation(const SymbolicState& other) const
{
    if (!sameDiscrete(other)) {
        return 0;
    }
    const auto z = static_cast<int32_t>(zone.compareByZones(other.zone));
    if (z < 0 || z > 3) {
        throw Bug("Strange result from relation");
    }
    if (rankHook == nullptr) {
        return z;
    }
    const int32_t r1 = rankHook(*this);
    const int32_t r2 = rankHook(other);
    // A lower rank wins, and a zone result stands only if the rank does not speak against it.
    // Equal zones with ranks 4 and 7 give 1, with 7 and 4 they give 2. Zone result 1 with ranks 7
    // and 4 drops to 0.
    switch (z) {
    case 1:
        return r2 >= r1 ? 1 : 0;
    case 2:
        return r1 < r2 ? 0 : 2;
    case 3:
        return r2 < r1 ? 2 : (r1 < r2 ? 1 : 3);
    default:
        return 0;
    }
}

void SymbolicState::setRankHook(RankHook hook)
{
    rankHook = hook;
}

// Without a hook each state has rank 0, so all count as equally ranked.
int32_t SymbolicState::rank(const SymbolicState& state)
{
    return rankHook != nullptr ? rankHook(state) : 0;
}

void SymbolicState::delay()
{
    if (system->hasClockRates) {
        const std::size_t words = system->stoppedClockWords();
        // The buffer takes twice the word count. Up to 32 words fit on the stack; 33 words need 66
        // entries and go to the heap. The vector is declared outside the branch because buffer
        // points into it until futureStopped has run.
        uint32_t onStack[2 * stackWords];
        std::vector<uint32_t> onHeap;
        uint32_t* buffer = onStack;
        if (words > stackWords) {
            onHeap.assign(2 * words, 0);
            buffer = onHeap.data();
        }
        SymbolicEvalContext context(this);
        if (system->stoppedClocks(context, buffer)) {
            // Noted in the System, not in the state, so it outlives this state.
            system->usedStopwatches = true;
            zone.futureStopped(buffer);
            return;
        }
    }
    zone.future();
}

// Gathers the conditions of a step in one context and then applies them to the federation.
// Invariants, extra and guards are evaluated before applyUpdates, so they see the values from
// before the updates. The transition is an array ended by a null pointer and must not itself be
// null; extra may be.
void SymbolicState::stepBack(Edge* const* transition, dbm::fed_t& federation, Expression* extra)
{
    StepBackContext context(this);
    for (std::size_t slot = 0; slot < system->processes.size(); ++slot) {
        const Location* location = getLocation(slot);
        // Slots without a location are skipped.
        if (location != nullptr && location->invariant) {
            location->invariant->evaluate(context);
        }
    }
    if (extra != nullptr) {
        extra->evaluate(context);
    }
    for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
        if ((*edge)->clockGuard) {
            (*edge)->clockGuard->evaluate(context);
        }
    }
    system->applyUpdates(context, transition);
    context.applyTo(federation, system->zoneClocks.size());
}

void SymbolicState::recordSourceInvariants(SymbolicState& state, std::vector<dbm::diff_constraint_t>& out,
                                           Edge* const* transition)
{
    ConstraintRecorderContext context(&state, out);
    for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
        // An edge without a channel counts as 0. A negative value means receiving, so the source
        // invariants are evaluated only for senders and for edges without synchronisation.
        const int32_t c = (*edge)->channel ? (*edge)->channel->evaluate(context) : 0;
        if (c >= 0 && (*edge)->source != nullptr && (*edge)->source->invariant) {
            (*edge)->source->invariant->evaluate(context);
        }
    }
}

// Looks at the locations this state holds now, not at the edges' targets, so the answer depends on
// which state is asked. One loop head among the processes taking part gives false, and so does a
// missing or empty transition.
bool SymbolicState::avoidsLoopHeads(Edge* const* transition) const
{
    if (transition == nullptr || transition[0] == nullptr) {
        return false;
    }
    for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
        const Process* process = (*edge)->process;
        if (process == nullptr || process->index < 0) {
            continue;
        }
        // A process's index is also its slot in the state.
        const Location* location = getLocation(static_cast<std::size_t>(process->index));
        if (location != nullptr && location->loopHead) {
            return false;
        }
    }
    return true;
}

void SymbolicState::printState(std::ostream& out) const
{
    DiscreteState::print(out);
    SystemClockAccessor names(*system, this);
    out << zone.text(names) << "\n";
}

void SymbolicState::print(std::ostream& out) const
{
    printLocations(out);
    if (!system->stateVariables.empty()) {
        out << "\n";
        printValues(out);
    }
    if (system->zoneClocks.size() > 2) {
        out << "\n";
        printZone(out);
    }
}

// Zones of a union are joined with "or" and bracketed if there are several. Infinite bounds, the
// diagonal and the time clock are left out; an empty zone prints nothing.
void SymbolicState::printZone(std::ostream& out) const
{
    if (zone.isEmpty()) {
        return;
    }
    SystemClockAccessor names(*system, this);
    const bool several = zone.size() > 1;
    const uint32_t time = system->timeClockIndex;
    bool firstZone = true;
    for (const dbm::zone_t& z : zone) {
        if (!firstZone) {
            out << " or ";
        }
        firstZone = false;
        if (several) {
            out << "(";
        }
        const uint32_t n = z.getDimension();
        bool first = true;
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t j = 0; j < n; ++j) {
                if (i == j || i == time || j == time) {
                    continue;
                }
                const dbm::raw_bound_t e = z.bound(i, j);
                if (!dbm::isFinite(e)) {
                    continue;
                }
                if (i == 0) {
                    // Row 0 holds lower bounds, since 0 - x <= -3 means x >= 3; this is why the
                    // constant is negated below. The bound 0 - x <= 0 holds for any clock and is
                    // not worth printing.
                    if (e == dbm::LE_ZERO) {
                        continue;
                    }
                    out << (first ? "" : " and ") << names.getClockName(j) << (dbm::isStrict(e) ? ">" : ">=")
                        << -dbm::boundConstant(e);
                } else {
                    // An upper bound if j is 0, such as x<5, otherwise a difference, such as
                    // x-y<=4.
                    out << (first ? "" : " and ") << names.getClockName(i);
                    if (j > 0) {
                        out << "-" << names.getClockName(j);
                    }
                    out << (dbm::isStrict(e) ? "<" : "<=") << dbm::boundConstant(e);
                }
                first = false;
            }
        }
        if (several) {
            out << ")";
        }
    }
}

// Writes sections closed by lines with a dot: location numbers, then the constraints of the first
// zone, then the integer and meta variables. With minimal set, only the entries chosen by minGraph
// appear; otherwise each finite bound does.
void SymbolicState::writePlain(std::ostream& out, bool minimal) const
{
    // A slot without a location (a dynamic instance not running) is written
    // as -1.
    for (std::size_t slot = 0; slot < locationCount(); ++slot) {
        const Location* location = getLocation(slot);
        out << (location != nullptr ? location->number : -1) << " ";
    }
    out << "\n.\n";
    if (!zone.isEmpty()) {
        const dbm::zone_t& z = zone.front();
        const uint32_t n = z.getDimension();
        uint64_t edges = 0;
        const uint32_t* bits = minimal ? z.minGraph(edges) : nullptr;
        for (uint32_t p = 0; p < n * n; ++p) {
            // Entries are numbered row by row: with n = 3, p = 5 is row 1, column 2. The same p
            // selects the bit in the minGraph words.
            const uint32_t i = p / n;
            const uint32_t j = p % n;
            const dbm::raw_bound_t e = z.bound(i, j);
            const bool selected = minimal ? ((bits[p / 32] >> (p % 32)) & 1) != 0 : dbm::isFinite(e);
            if (selected) {
                // The lowest bit of the raw bound is flipped on output, as in
                // ZoneConstraintIterator::at, so that both give the same numbers.
                out << i << " " << j << " " << (e ^ 1) << "\n.\n";
            }
        }
    }
    out << ".\n";
    SymbolicEvalContext context(const_cast<SymbolicState*>(this));
    for (Variable* variable : system->intVariables) {
        out << variable->getValue(context) << " ";
    }
    for (Variable* variable : system->metaVariables) {
        const std::string& name = variable->getName();
        // Meta variables whose name starts with '#' are left out.
        if (name.empty() || name[0] != '#') {
            out << variable->getValue(context) << " ";
        }
    }
    out << "\n.\n";
}

// ---- ZoneConstraintIterator ----

ZoneConstraintIterator::ZoneConstraintIterator(const dbm::zone_t& zone, bool minimal):
    zone{zone}, dim{zone.getDimension()}, minimal{minimal && !zone.isEmpty()}, position{0}
{
    // The member is meant, not the parameter of the same name: it is false for an empty zone, for
    // which no minimal graph is requested.
    if (this->minimal) {
        uint64_t edges = 0;
        const uint32_t* graph = zone.minGraph(edges);
        // One bit per matrix entry, rounded up to whole words: dimension 5 has 25 bits and needs
        // one word, dimension 6 has 36 and needs two.
        bits.assign(graph, graph + (dim * dim + 31) / 32);
    }
    // Has to come last, because the search for the first entry reads bits.
    position = begin();
}

bool ZoneConstraintIterator::selected(uint32_t p) const
{
    return !minimal || ((bits[p / 32] >> (p % 32)) & 1) != 0;
}

// Gives end() if no entry is selected.
uint32_t ZoneConstraintIterator::begin() const
{
    uint32_t p = 0;
    while (p < end() && !selected(p)) {
        ++p;
    }
    return p;
}

// Starts looking after p, so p has to be a position below end().
uint32_t ZoneConstraintIterator::next(uint32_t p) const
{
    ++p;
    while (p < end() && !selected(p)) {
        ++p;
    }
    return p;
}

// Splits the position by row and column: with dimension 4, p = 6 gives i = 1 and j = 2. An empty
// zone is not asked for its bounds; a raw value of 0 is used, which comes out as 1 after the flip.
ZoneConstraintIterator::Entry ZoneConstraintIterator::at(uint32_t p) const
{
    const uint32_t i = p / dim;
    const uint32_t j = p % dim;
    const int32_t raw = zone.isEmpty() ? 0 : zone.bound(i, j);
    return Entry{i, j, raw ^ 1};
}
