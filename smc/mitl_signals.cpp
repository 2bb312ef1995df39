/*
 * Works out, for each segment of a run, the offsets at which a formula holds, on demand and from
 * the top down. MitlRun::signal turns a formula node and its binding into one signal object;
 * asking it through at() makes its compute ask the child signals for the same or later segments,
 * down to atoms, which MitlRun::truth evaluates on a segment's state. An unsettled answer travels
 * up as nullopt or null and is not stored, so the question can be put again once more segments are
 * added. Signals refer to the run and to their children by plain reference, and the run's map owns
 * them.
 */
#include "smc/mitl_signals.h"

#include "smc/mitl_expr.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"

#include <algorithm>
#include <string>

// ---- MitlSignal ----

MitlSignal::~MitlSignal() = default;

// A forgotten segment also answers null. The pointer stays good while later sets are stored, since
// a deque keeps its elements in place when it grows at the end, but it dies when its segment is
// forgotten. k remains valid across compute, which may store sets but does not move base.
const TimeSet* MitlSignal::at(std::size_t i)
{
    if (i < base) {
        return nullptr;
    }
    const std::size_t k = i - base;
    if (k < known.size() && known[k]) {
        return &*known[k];
    }
    std::optional<TimeSet> found = compute(i);
    if (!found) {
        return nullptr;
    }
    keep(i, std::move(*found));
    return &*known[k];
}

// Needs i >= base, or the unsigned difference wraps round. Gaps are filled with absent entries:
// with base 3 and nothing known, keeping segment 5 adds absent entries for 3 and 4, which at()
// computes when asked.
void MitlSignal::keep(std::size_t i, TimeSet set)
{
    const std::size_t k = i - base;
    while (known.size() <= k) {
        known.emplace_back();
    }
    known[k] = std::move(set);
}

void MitlSignal::forget(std::size_t before)
{
    while (base < before && !known.empty()) {
        known.pop_front();
        ++base;
    }
    // The loop stops when the stored sets run out, so base may still have to jump: from base 2
    // with one set, forget(6) pops to 3 and then lands on 6. The maximum also keeps an older
    // `before` from moving base back.
    base = std::max(base, before);
}

namespace {

constexpr double infinity = TimeSet::infinity;

class ConstantSignal : public MitlSignal
{
public:
    ConstantSignal(const MitlRun& run, bool value): run{run}, value{value} {}

protected:
    std::optional<TimeSet> compute(std::size_t i) override
    {
        if (i >= run.end()) {
            return std::nullopt;
        }
        return value ? run.domain(i) : TimeSet::none();
    }

private:
    const MitlRun& run;
    bool value;
};

class AtomSignal : public MitlSignal
{
public:
    AtomSignal(MitlRun& run, std::shared_ptr<Expression> condition, MitlBinding binding):
        run{run}, condition{std::move(condition)}, binding{std::move(binding)}
    {}

protected:
    std::optional<TimeSet> compute(std::size_t i) override
    {
        if (i >= run.end()) {
            return std::nullopt;
        }
        // Without quantified variables nothing has to be written into the state, so the copy that
        // bound() makes is spared.
        if (binding.empty()) {
            return run.truth(condition, run.stateOf(i), i);
        }
        ConcreteState scratch = run.bound(i, binding);
        return run.truth(condition, scratch, i);
    }

private:
    MitlRun& run;
    std::shared_ptr<Expression> condition;
    MitlBinding binding;
};

class BinarySignal : public MitlSignal
{
public:
    BinarySignal(MitlSignal& left, MitlSignal& right, bool conjunction):
        left{left}, right{right}, conjunction{conjunction}
    {}

protected:
    std::optional<TimeSet> compute(std::size_t i) override
    {
        const TimeSet* l = left.at(i);
        // The right operand is asked only once the left is settled. Both must be known, even where
        // one alone would decide the result.
        const TimeSet* r = l != nullptr ? right.at(i) : nullptr;
        if (r == nullptr) {
            return std::nullopt;
        }
        return conjunction ? *l & *r : *l | *r;
    }

private:
    MitlSignal& left;
    MitlSignal& right;
    bool conjunction;
};

class NextSignal : public MitlSignal
{
public:
    NextSignal(const MitlRun& run, MitlSignal& child, bool weak): run{run}, child{child}, weak{weak} {}

protected:
    std::optional<TimeSet> compute(std::size_t i) override
    {
        if (i >= run.end()) {
            return std::nullopt;
        }
        if (i + 1 == run.end()) {
            // After the last segment of a run no observation follows.
            if (!run.complete()) {
                return std::nullopt;
            }
            return weak ? run.domain(i) : TimeSet::none();
        }
        const TimeSet* following = child.at(i + 1);
        if (following == nullptr) {
            return std::nullopt;
        }
        // From whatever offset, the next observation is the start of segment i + 1, so the single
        // offset 0 there decides the whole of segment i.
        return following->contains(0.0) ? run.domain(i) : TimeSet::none();
    }

private:
    const MitlRun& run;
    MitlSignal& child;
    bool weak;
};

/// Until, and release as its dual over the complements of its operands.
class TimedSignal : public MitlSignal
{
public:
    TimedSignal(const MitlRun& run, MitlSignal& left, MitlSignal& right, double lower, double upper, bool release):
        run{run}, left{left}, right{right}, lower{lower}, upper{upper}, release{release}
    {}

protected:
    std::optional<TimeSet> compute(std::size_t i) override;

private:
    // The latest instant at which a witness for a position of segment j may lie. Start 2, length 3
    // and upper 4 give 9.
    double reachOf(std::size_t j) const
    {
        const MitlSegment& s = run.segment(j);
        return s.start + s.length + upper;
    }

    const MitlRun& run;
    MitlSignal& left;
    MitlSignal& right;
    double lower;
    double upper;
    bool release;
};

// The anchors of segment j are found from the last segment a witness may
// lie in back to j. cont holds the offsets, from the start of the segment
// after the current one, of the witnesses reachable from that start with
// the left operand holding all the way there.
std::optional<TimeSet> TimedSignal::compute(std::size_t i)
{
    if (i >= run.end()) {
        return std::nullopt;
    }
    // An empty interval admits no witness: until fails everywhere, and release, its dual, holds
    // everywhere.
    if (lower > upper) {
        return release ? run.domain(i) : TimeSet::none();
    }
    const double reach = reachOf(i);
    // The comparison is strict because the next segment may start exactly at the reach and still
    // hold a witness. With an infinite reach only a complete run gets past this.
    if (!run.complete() && !(run.endTime() > reach)) {
        return std::nullopt;
    }
    std::size_t last = i;
    while (last + 1 < run.end() && run.segment(last + 1).start <= reach) {
        ++last;
    }
    std::vector<TimeSet> holding;
    std::vector<TimeSet> goals;
    for (std::size_t j = i; j <= last; ++j) {
        const TimeSet* l = left.at(j);
        const TimeSet* r = l != nullptr ? right.at(j) : nullptr;
        if (r == nullptr) {
            return std::nullopt;
        }
        // Release is computed as an until over the complements, cut to the segment's domain, and
        // the outcome is complemented again below.
        if (release) {
            const TimeSet domain = run.domain(j);
            holding.push_back(domain & ~*l);
            goals.push_back(domain & ~*r);
        } else {
            holding.push_back(*l);
            goals.push_back(*r);
        }
    }
    const bool everythingKnown = run.complete() && last + 1 == run.end();
    // The first instant not examined: the start of the segment after `last`, or the end of what
    // has been seen.
    const double boundary = last + 1 < run.end() ? run.segment(last + 1).start : run.endTime();

    TimeSet cont;
    std::optional<TimeSet> result;
    // Starting one past `last` and decrementing in the test visits `last` down to i without the
    // unsigned index passing below zero.
    for (std::size_t j = last + 1; j-- > i;) {
        const double length = run.segment(j).length;
        const TimeSet& a = holding[j - i];
        const TimeSet& b = goals[j - i];
        // With lower 0 a position is its own witness, and the left operand need not hold there.
        // The same reason puts offset 0 into fromStart whatever the left operand does.
        TimeSet anchors = lower == 0.0 ? b : TimeSet::none();
        TimeSet fromStart = b & TimeSet::point(0.0);
        for (const TimeSpan& span : a.spans()) {
            // The span is closed at its end even where the left operand's span is open, because
            // that operand may fail at the witness itself.
            TimeSet witnesses = b & TimeSet::closed(span.lo, span.hi);
            // Witnesses in later segments count only if the left operand holds up to and including
            // this segment's end. Shifting turns offsets from the next start into offsets from
            // this one: with length 3, offset 0 becomes 3, and bounds 1 to 2 then give anchors
            // from 1 to 2.
            if (length != infinity && span.hi == length && !span.hiOpen) {
                witnesses |= cont.shifted(length);
            }
            anchors |= witnesses.reachingWithin(lower, upper) & TimeSet::span(span.lo, span.hi, span.loOpen, span.hiOpen);
            // Only a span that includes offset 0 links the segment's start to its witnesses. They
            // contain any goal at 0 too, so replacing fromStart loses nothing.
            if (span.lo == 0.0 && !span.loOpen) {
                fromStart = witnesses;
            }
        }
        // Anchors in earlier segments lie no later than this start, so a witness more than `upper`
        // after it is out of their reach.
        cont = fromStart & TimeSet::closed(0.0, upper);
        TimeSet found = anchors & run.domain(j);
        if (release) {
            found = run.domain(j) & ~found;
        }
        if (j == i) {
            // Later segments were computed with segment i's horizon, so their sets are final only
            // if their own reach ends strictly before the boundary. A reach of 9 with a boundary
            // of 9 is not kept, as a segment starting at 9 may matter.
            result = std::move(found);
        } else if (everythingKnown || reachOf(j) < boundary) {
            keep(j, std::move(found));
        }
    }
    return result;
}

class QuantifierSignal : public MitlSignal
{
public:
    QuantifierSignal(MitlRun& run, const MitlQuantifier& quantifier, MitlBinding binding, bool exists):
        run{run}, quantifier{quantifier}, binding{std::move(binding)}, exists{exists}
    {}

protected:
    std::optional<TimeSet> compute(std::size_t i) override
    {
        if (i >= run.end()) {
            return std::nullopt;
        }
        // Starts from the neutral value, so without instances an existential is false and a
        // universal true throughout the segment.
        TimeSet result = exists ? TimeSet::none() : run.domain(i);
        for (const int32_t slot : run.instances(quantifier, i)) {
            // Each slot extends the binding and so has its own signal for the body, found again by
            // slot when other segments are asked.
            MitlBinding inner = binding;
            inner.push_back(MitlBound{quantifier.variable.get(), slot, quantifier.getPosition()});
            const TimeSet* body = run.signal(*quantifier.body, inner).at(i);
            if (body == nullptr) {
                return std::nullopt;
            }
            result = exists ? result | *body : result & *body;
        }
        return result;
    }

private:
    MitlRun& run;
    const MitlQuantifier& quantifier;
    MitlBinding binding;
    bool exists;
};

}  // namespace

// ---- MitlRun ----

MitlRun::~MitlRun() = default;

// Signals must go with the segments, since their sets are stored by segment index and numbering
// starts again at 0. The analysed conditions and the sampling settings stay.
void MitlRun::restart()
{
    signals.clear();
    segments.clear();
    base = 0;
    finish = 0.0;
}

void MitlRun::setSampling(double step, double reachOfFormula)
{
    samplingStep = step;
    reach = reachOfFormula;
}

TimeSet MitlRun::truth(const std::shared_ptr<Expression>& condition, ConcreteState& state, std::size_t i)
{
    auto found = conditions.find(condition.get());
    if (found == conditions.end()) {
        found = conditions.emplace(condition.get(), DelayCondition(*state.getSystem(), condition)).first;
    }
    const DelayCondition& analysed = found->second;
    const MitlSegment& s = segment(i);
    // Sampling is cut short only when the reach falls inside the segment. With reach 10, start 8
    // and length 5, offsets 0 to 2 are sampled and the truth at 2 is carried on to 5; a segment
    // starting after the reach is looked at only at offset 0.
    if (!analysed.sampled() || !(reach - s.start < s.length)) {
        return analysed.along(state, s.rates.data(), s.length, samplingStep);
    }
    // Beyond the reach nothing is looked at: the truth there is the last one seen.
    const double horizon = std::max(reach - s.start, 0.0);
    TimeSet result = analysed.along(state, s.rates.data(), horizon, samplingStep);
    if (result.contains(horizon)) {
        result |= TimeSet::closed(horizon, s.length);
    }
    return result;
}

void MitlRun::add(ConcreteState& state, const std::vector<double>* rates, double delay)
{
    MitlSegment segment{&state, nullptr, {}, finish, delay};
    if (rates != nullptr) {
        segment.rates = *rates;
    }
    // Clocks without a given rate run at 1, and surplus rates are dropped, so the list matches the
    // state's clock count.
    segment.rates.resize(static_cast<std::size_t>(state.getClockCount()), 1.0);
    finish += delay;
    segments.push_back(std::move(segment));
}

void MitlRun::keepStates()
{
    for (MitlSegment& segment : segments) {
        // A segment that already owns its copy is skipped. The copy lives on the heap, so `state`
        // stays valid when the segment itself is moved.
        if (!segment.kept) {
            segment.kept = std::make_unique<ConcreteState>(*segment.state);
            segment.state = segment.kept.get();
        }
    }
}

void MitlRun::forget(std::size_t before)
{
    // Unlike a signal's base, this one stops at the end of the segments, so the next one added
    // still gets the index end() announced.
    while (base < before && !segments.empty()) {
        segments.pop_front();
        ++base;
    }
    for (auto& [key, entry] : signals) {
        entry.signal->forget(before);
    }
}

MitlSignal& MitlRun::signal(const MitlExpr& formula, const MitlBinding& binding)
{
    const auto key = std::make_pair(&formula, binding);
    const auto found = signals.find(key);
    if (found != signals.end()) {
        return *found->second.signal;
    }
    std::unique_ptr<MitlSignal> made;
    // Children are requested before the parent is stored. Their references last because the map
    // owns each signal through a pointer, which later insertions do not move.
    if (const auto* atom = dynamic_cast<const MitlAtom*>(&formula)) {
        made = std::make_unique<AtomSignal>(*this, atom->condition, binding);
    } else if (const auto* until = dynamic_cast<const MitlTimed*>(&formula)) {
        MitlSignal& left = signal(*until->left, binding);
        MitlSignal& right = signal(*until->right, binding);
        const bool release = dynamic_cast<const MitlRelease*>(&formula) != nullptr;
        made = std::make_unique<TimedSignal>(*this, left, right, until->lower, until->upper, release);
    } else if (const auto* binary = dynamic_cast<const MitlBinary*>(&formula)) {
        MitlSignal& left = signal(*binary->left, binding);
        MitlSignal& right = signal(*binary->right, binding);
        made = std::make_unique<BinarySignal>(left, right, dynamic_cast<const MitlConj*>(&formula) != nullptr);
    } else if (const auto* next = dynamic_cast<const MitlNext*>(&formula)) {
        made = std::make_unique<NextSignal>(*this, signal(*next->child, binding), next->weak);
    } else if (const auto* quantifier = dynamic_cast<const MitlQuantifier*>(&formula)) {
        const bool exists = dynamic_cast<const MitlExists*>(&formula) != nullptr;
        made = std::make_unique<QuantifierSignal>(*this, *quantifier, binding, exists);
    } else {
        made = std::make_unique<ConstantSignal>(*this, formula.isTrue());
    }
    MitlSignal& result = *made;
    // The key holds only the node's address. Sharing ownership of the node keeps that address from
    // passing to another formula while the entry exists.
    signals.emplace(key, Entry{formula.shared_from_this(), std::move(made)});
    return result;
}

std::vector<int32_t> MitlRun::instances(const MitlQuantifier& quantifier, std::size_t i) const
{
    std::vector<int32_t> slots;
    const ConcreteState& state = *segment(i).state;
    const System& system = *state.getSystem();
    // Slots below the number of the system's processes are not considered, and a slot without a
    // location counts as not running.
    for (std::size_t slot = system.processes.size(); slot < state.locationCount(); ++slot) {
        const Location* location = state.getLocation(slot);
        if (location == nullptr) {
            continue;
        }
        const Process* process = system.getProcess(location->processIndex);
        if (process != nullptr && process->dynamicTemplateIndex == quantifier.templateId) {
            slots.push_back(static_cast<int32_t>(slot));
        }
    }
    return slots;
}

ConcreteState MitlRun::bound(std::size_t i, const MitlBinding& binding) const
{
    ConcreteState scratch{*segment(i).state};
    if (binding.empty()) {
        return scratch;
    }
    // The quantified variables may be younger than the state.
    scratch.resize();
    ConcreteEvalContext context(&scratch);
    for (const MitlBound& entry : binding) {
        if (!entry.variable->setValue(context, entry.slot, entry.position)) {
            throw CannotEvaluateExpression("Process slot " + std::to_string(entry.slot) +
                                               " is out of the range of the quantified variable",
                                           entry.position);
        }
    }
    return scratch;
}
