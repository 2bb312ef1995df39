/*
 * Rewrites an MITL formula segment by segment along a simulated run and stops the run once it is
 * decided. An observation enters through clampDelay and is added by Alterator::progress, which
 * then rewrites over as many segments as ReadyCheck finds settled; verdictCheck turns what remains
 * into a go-on or stop answer. The visitors here hand back results through a member (ready, result
 * or value) that nested visits overwrite, so it is read before the next operand is visited. begin
 * must precede a run's first observation, because it resets the obligation and the segment count
 * together. The rest measures formulas and builds nodes for the compiler.
 */
#include "smc/mitl_monitor.h"

#include "base/exceptions.h"
#include "compiler/mitl_nodes.h"
#include "smc/concrete_trace.h"
#include "system/concrete_state.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"

#include <algorithm>
#include <string>

namespace {

MitlPtr makeTrue()
{
    return std::make_shared<MitlTrue>();
}

MitlPtr makeFalse()
{
    return std::make_shared<MitlFalse>();
}

// The copy shares variable and body with the node and starts with empty lists. Working on a copy
// leaves the monitor's initial formula uninstantiated, so that begin can start the next run from
// it.
template <class Quantifier>
std::shared_ptr<Quantifier> instantiatedCopy(const MitlQuantifier& node)
{
    auto copy = std::make_shared<Quantifier>(node.variable, node.body, node.templateId);
    copy->instantiated = true;
    return copy;
}

MitlBound boundOf(const MitlQuantifier& node, int32_t slot)
{
    return MitlBound{node.variable.get(), slot, node.getPosition()};
}

/// Whether every set the rewriting of a segment reads is settled.
class ReadyCheck : public MitlVisitor
{
public:
    // Holds references only, so run and binding must outlive the check. The binding is the
    // caller's own, extended while an instance is visited and restored afterwards.
    ReadyCheck(MitlRun& run, std::size_t segment, MitlBinding& binding): run{run}, segment{segment}, binding{binding}
    {}

    bool check(MitlExpr& formula)
    {
        formula.accept(*this);
        return ready;
    }

    void visitConj(MitlConj& node) override { both(node); }
    void visitDisj(MitlDisj& node) override { both(node); }
    void visitUntil(MitlUntil& node) override { operands(node); }
    void visitRelease(MitlRelease& node) override { operands(node); }
    void visitAtom(MitlAtom& node) override { ready = settled(node); }
    // Rewriting a next only puts its child in place and reads no set, so there is nothing to wait
    // for here. The child gets its own check at the next segment.
    void visitNext(MitlNext&) override { ready = true; }
    void visitTrue(MitlTrue&) override { ready = true; }
    void visitFalse(MitlFalse&) override { ready = true; }
    void visitExists(MitlExists& node) override { quantifier(node); }
    void visitForall(MitlForall& node) override { quantifier(node); }

private:
    // A null entry means that the set is not known yet. The rewriting dereferences these entries
    // without a test, so an operand left out of this check would become a null dereference there.
    bool settled(const MitlExpr& formula) { return run.signal(formula, binding).at(segment) != nullptr; }
    void both(MitlBinary& node) { ready = check(*node.left) && check(*node.right); }
    // Operands of until and release are read as whole sets, not rewritten, so the sets themselves
    // must be settled; descending with check, as conjunction does, would not ensure that.
    void operands(MitlTimed& node) { ready = settled(*node.left) && settled(*node.right); }
    void quantifier(MitlQuantifier& node)
    {
        // Stands when there are no instances: an empty quantifier reads no set.
        ready = true;
        if (node.instantiated) {
            for (std::size_t k = 0; ready && k < node.instances.size(); ++k) {
                ready = inside(node, node.instanceIds[k], *node.instances[k]);
            }
            return;
        }
        for (const int32_t slot : run.instances(node, segment)) {
            if (!inside(node, slot, *node.body)) {
                ready = false;
                return;
            }
        }
    }
    // An instance's formula still refers to the quantifier's variable, so its slot has to be bound
    // while the formula is checked. Push and pop pair up, which lets quantifiers nest.
    bool inside(const MitlQuantifier& node, int32_t slot, MitlExpr& formula)
    {
        binding.push_back(boundOf(node, slot));
        const bool found = check(formula);
        binding.pop_back();
        return found;
    }

    MitlRun& run;
    std::size_t segment;
    MitlBinding& binding;
    bool ready = true;
};

}  // namespace

// ---- Progression ----

void Alterator::restart()
{
    run.restart();
    segment = 0;
    binding.clear();
}

MitlPtr Alterator::progress(const MitlPtr& formula, ConcreteState* state, double delay,
                            const std::vector<double>* rates)
{
    run.add(*state, rates, delay);
    MitlPtr current = formula;
    // One observation may settle no segment or several. With segments 2 to 4 waiting for a timed
    // operand, the observation that settles them lets this loop rewrite all three. A decided
    // formula stops it early, leaving the remaining segments unread.
    while (segment < run.end() && !current->isTrue() && !current->isFalse()) {
        // Drops bindings left behind if an earlier check or rewriting was left by an exception
        // between its push and its pop.
        binding.clear();
        if (!ReadyCheck{run, segment, binding}.check(*current)) {
            break;
        }
        // Safe to dereference the sets only because the check just passed for this same formula
        // and segment. The segment is advanced afterwards, since the visit methods read it as the
        // one being rewritten.
        current = rewrite(current);
        ++segment;
        // Every set of a segment looks only at that segment and later ones.
        run.forget(segment);
    }
    run.keepStates();
    return current;
}

MitlPtr Alterator::rewrite(const MitlPtr& formula)
{
    formula->accept(*this);
    return result;
}

void Alterator::visitConj(MitlConj& node)
{
    // rewrite returns a copy of the result pointer, so the left outcome survives when the right
    // operand overwrites the member. Both sides are rewritten even if the left one is false.
    MitlPtr left = rewrite(node.left);
    MitlPtr right = rewrite(node.right);
    if (left->isFalse() || right->isFalse()) {
        result = makeFalse();
    } else if (left->isTrue() && right->isTrue()) {
        result = makeTrue();
    } else if (left->isTrue()) {
        // Right is undecided here, as the tests above took out both of its decided values.
        // Dropping the true side keeps the formula from growing with constants.
        result = std::move(right);
    } else if (right->isTrue()) {
        result = std::move(left);
    } else {
        result = std::make_shared<MitlConj>(std::move(left), std::move(right));
    }
}

void Alterator::visitDisj(MitlDisj& node)
{
    MitlPtr left = rewrite(node.left);
    MitlPtr right = rewrite(node.right);
    if (left->isTrue() || right->isTrue()) {
        result = makeTrue();
    } else if (left->isFalse() && right->isFalse()) {
        result = makeFalse();
    } else if (left->isFalse()) {
        result = std::move(right);
    } else if (right->isFalse()) {
        result = std::move(left);
    } else {
        result = std::make_shared<MitlDisj>(std::move(left), std::move(right));
    }
}

void Alterator::visitUntil(MitlUntil& node)
{
    timed(node, false);
}

// The dual of until: not (not φ U not ψ).
void Alterator::visitRelease(MitlRelease& node)
{
    timed(node, true);
}

// An until at the start of the segment holds when its right operand holds at
// an instant of the window up to which the left one held from the start
// (the instant itself excepted); it goes on into the next segment when the
// left operand held through the whole segment and the window is still open
// where the next one starts.
void Alterator::timed(MitlTimed& node, bool release)
{
    const double length = run.segment(segment).length;
    const double a = node.lower;
    const double c = node.upper;
    // An empty window has no instant for a witness: until fails, and release, its dual, holds.
    if (a > c) {
        result = release ? makeTrue() : makeFalse();
        return;
    }
    TimeSet holding = *run.signal(*node.left, binding).at(segment);
    TimeSet goal = *run.signal(*node.right, binding).at(segment);
    // Release is computed as the until of the complemented operands, with the outcomes swapped
    // below. The complement is cut to the segment's domain, or instants outside the segment would
    // count as witnesses.
    if (release) {
        const TimeSet domain = run.domain(segment);
        holding = domain & ~holding;
        goal = domain & ~goal;
    }
    // At instant 0 the goal needs nothing from the left operand, as the witness instant itself is
    // excepted. This is the only possible witness when the left operand fails at the start.
    TimeSet witnesses = goal & TimeSet::point(0.0);
    bool throughout = false;
    if (holding.contains(0.0)) {
        const TimeSpan first = holding.spans().front();
        // The bound is closed even if the span is open there: when the left operand holds on [0,
        // 3), a goal at exactly 3 still counts. Later spans of holding are of no use, since the
        // gap before them breaks the until.
        witnesses = goal & TimeSet::closed(0.0, first.hi);
        // A segment of infinite length has no successor to carry an obligation into.
        throughout = length != TimeSet::infinity && first.hi == length && !first.hiOpen;
    }
    if (!(witnesses & TimeSet::closed(a, c)).empty()) {
        // For release a witness is a counterexample, hence false.
        result = release ? makeFalse() : makeTrue();
    } else if (throughout && c - length >= 0.0) {
        // The window is shifted to the next segment's start and its lower end cut at 0. With [2,
        // 5] and length 3 the rest is [0, 2]; with length 1.5 it is [0.5, 3.5]. A window ending
        // exactly at the segment's end continues as [0, 0], because the next segment begins at
        // that same instant, possibly in another state.
        const double lower = a - length > 0.0 ? a - length : 0.0;
        if (release) {
            result = std::make_shared<MitlRelease>(node.left, node.right, lower, c - length);
        } else {
            result = std::make_shared<MitlUntil>(node.left, node.right, lower, c - length);
        }
    } else {
        result = release ? makeTrue() : makeFalse();
    }
}

void Alterator::visitAtom(MitlAtom& node)
{
    // Outside until and release an atom counts only at the segment's first instant; changes during
    // the delay matter just to the timed operators.
    result = run.signal(node, binding).at(segment)->contains(0.0) ? makeTrue() : makeFalse();
}

// The child is rewritten at the next segment; after the last one of a run
// there is none, which only a weak next accepts.
void Alterator::visitNext(MitlNext& node)
{
    if (run.complete() && segment + 1 == run.end()) {
        result = node.weak ? makeTrue() : makeFalse();
        return;
    }
    // The child is returned unrewritten, as it is the obligation at the next segment, which
    // progress moves to after this rewriting.
    result = node.child;
}

void Alterator::visitTrue(MitlTrue&)
{
    result = makeTrue();
}

void Alterator::visitFalse(MitlFalse&)
{
    result = makeFalse();
}

void Alterator::visitExists(MitlExists& node)
{
    quantify(node, true);
}

void Alterator::visitForall(MitlForall& node)
{
    quantify(node, false);
}

// An existential quantifier is decided by an instance that became true, a
// universal one by an instance that became false; decided instances of the
// other value leave the list.
void Alterator::quantify(MitlQuantifier& node, bool exists)
{
    auto decides = [exists](const MitlExpr& f) { return exists ? f.isTrue() : f.isFalse(); };
    auto drops = [exists](const MitlExpr& f) { return exists ? f.isFalse() : f.isTrue(); };
    auto progressInstance = [&](int32_t slot, const MitlPtr& formula) {
        binding.push_back(boundOf(node, slot));
        // A slot the variable cannot hold is an error even where no atom reads it.
        run.bound(segment, binding);
        MitlPtr f = rewrite(formula);
        binding.pop_back();
        return f;
    };

    if (!node.instantiated) {
        std::shared_ptr<MitlQuantifier> copy;
        if (exists) {
            copy = instantiatedCopy<MitlExists>(node);
        } else {
            copy = instantiatedCopy<MitlForall>(node);
        }
        // The instances are fixed here, at the first segment the quantifier is rewritten over.
        // Later segments go through the stored list, so instances started afterwards do not join
        // it.
        const std::vector<int32_t> slots = run.instances(node, segment);
        if (slots.empty()) {
            result = exists ? makeFalse() : makeTrue();
            return;
        }
        for (const int32_t slot : slots) {
            MitlPtr f = progressInstance(slot, node.body);
            if (decides(*f)) {
                result = std::move(f);
                return;
            }
            if (!drops(*f)) {
                copy->addInstance(slot, std::move(f));
            }
        }
        // If all instances were dropped, the copy is empty and counts as decided by itself:
        // isFalse for exists, isTrue for forall.
        result = std::move(copy);
        return;
    }

    // Collected in ascending order, as eraseInstances requires, and erased after the loop so that
    // the indices stay valid during it.
    std::vector<std::size_t> decided;
    for (std::size_t i = 0; i < node.instances.size(); ++i) {
        MitlPtr f = progressInstance(node.instanceIds[i], node.instances[i]);
        if (decides(*f)) {
            result = std::move(f);
            return;
        }
        if (drops(*f)) {
            decided.push_back(i);
        } else {
            node.instances[i] = std::move(f);
        }
    }
    eraseInstances(decided, node.instances, node.instanceIds);
    result = node.self();
}

// ---- Measures ----

int32_t DepthCalculator::compute(MitlExpr& formula)
{
    formula.accept(*this);
    return value;
}

void DepthCalculator::binary(MitlBinary& node)
{
    const int32_t left = compute(*node.left);
    const int32_t right = compute(*node.right);
    value = 1 + std::max(left, right);
}

void DepthCalculator::quantifier(MitlQuantifier& node)
{
    if (!node.instantiated) {
        value = compute(*node.body);
        return;
    }
    // Counts the instances as a chain of binary operators, each one a level deeper than the one
    // before. Three instances of depth 1 give max(1, 2, 3) + 1 = 4; an empty list gives 1.
    int32_t deepest = 0;
    for (std::size_t i = 0; i < node.instances.size(); ++i) {
        deepest = std::max(deepest, compute(*node.instances[i]) + static_cast<int32_t>(i));
    }
    value = 1 + deepest;
}

void DepthCalculator::visitConj(MitlConj& node) { binary(node); }
void DepthCalculator::visitDisj(MitlDisj& node) { binary(node); }
void DepthCalculator::visitUntil(MitlUntil& node) { binary(node); }
void DepthCalculator::visitRelease(MitlRelease& node) { binary(node); }
void DepthCalculator::visitExists(MitlExists& node) { quantifier(node); }
void DepthCalculator::visitForall(MitlForall& node) { quantifier(node); }

int32_t TermCalculator::compute(MitlExpr& formula)
{
    formula.accept(*this);
    return value;
}

void TermCalculator::binary(MitlBinary& node)
{
    // Saved in a local before the right operand is computed, since that call overwrites value.
    const int32_t left = compute(*node.left);
    value = left + compute(*node.right);
}

void TermCalculator::quantifier(MitlQuantifier& node)
{
    if (!node.instantiated) {
        value = compute(*node.body);
        return;
    }
    int32_t sum = 0;
    for (const MitlPtr& instance : node.instances) {
        sum += compute(*instance);
    }
    value = sum;
}

void TermCalculator::visitConj(MitlConj& node) { binary(node); }
void TermCalculator::visitDisj(MitlDisj& node) { binary(node); }
void TermCalculator::visitUntil(MitlUntil& node) { binary(node); }
void TermCalculator::visitRelease(MitlRelease& node) { binary(node); }
// Counts the terms below the next, whereas DepthCalculator takes a next as a leaf of depth 1.
void TermCalculator::visitNext(MitlNext& node) { value = compute(*node.child); }
void TermCalculator::visitExists(MitlExists& node) { quantifier(node); }
void TermCalculator::visitForall(MitlForall& node) { quantifier(node); }

// ---- Monitor ----

namespace {

/// The latest instant, from the start of a run, at which the formula reads
/// an atom: the sum of the windows it nests; a next may look past any time.
double timeReach(const MitlExpr& formula)
{
    if (dynamic_cast<const MitlNext*>(&formula) != nullptr) {
        return TimeSet::infinity;
    }
    // Must come before the MitlBinary test: MitlTimed derives from it, and the window would be
    // lost. An until up to 5 whose right operand is an until up to 3 over atoms reaches 5 + 3 = 8.
    if (const auto* timed = dynamic_cast<const MitlTimed*>(&formula)) {
        return timed->upper + std::max(timeReach(*timed->left), timeReach(*timed->right));
    }
    if (const auto* binary = dynamic_cast<const MitlBinary*>(&formula)) {
        return std::max(timeReach(*binary->left), timeReach(*binary->right));
    }
    if (const auto* quantifier = dynamic_cast<const MitlQuantifier*>(&formula)) {
        return timeReach(*quantifier->body);
    }
    return 0.0;
}

}  // namespace

// Members are initialised in the order of their declaration, so formula is copied twice before it
// is moved into initial, and reach reads initial once it is set. Reordering the declarations could
// break this.
MitlMonitor::MitlMonitor(std::shared_ptr<System> system, MitlPtr formula, bool trackMaxima):
    system{std::move(system)},
    current{formula},
    maxDepthFormula{formula},
    initial{std::move(formula)},
    trackMaxima{trackMaxima},
    reach{timeReach(*initial)}
{}

bool MitlMonitor::begin()
{
    alterator.restart();
    alterator.setSampling(samplingStep, reach);
    current = initial;
    maxDepthFormula = initial;
    // With the flags cleared, the run's first observation replaces the stored maxima, whatever an
    // earlier run left in them.
    hasMaxDepth = false;
    hasMaxTerms = false;
    verdict = false;
    return true;
}

void MitlMonitor::observe(ConcreteState& state, double delay, const std::vector<double>* rates)
{
    current = alterator.progress(current, &state, delay, rates);
    if (!trackMaxima) {
        return;
    }
    const int32_t d = depth.compute(*current);
    const int32_t t = terms.compute(*current);
    // On a tie the later formula wins. Measuring happens after the rewriting, so the initial
    // formula is not itself measured.
    if (!hasMaxDepth || d >= maxDepth) {
        hasMaxDepth = true;
        maxDepthFormula = current;
        maxDepth = d;
    }
    if (!hasMaxTerms || t >= maxTerms) {
        hasMaxTerms = true;
        maxTermsFormula = current;
        maxTerms = t;
    }
}

std::pair<double, bool> MitlMonitor::clampDelay(ConcreteState& state, const std::vector<double>& rates, double delay)
{
    // Recorded before observing, so that the state which decides the formula is recorded too.
    if (recorder != nullptr) {
        recorder->recordState(state);
    }
    observe(state, delay, &rates);
    // A decided run ends where it was decided, not after a delay that may be infinite.
    if (current->isTrue() || current->isFalse()) {
        return {0.0, false};
    }
    return {delay, true};
}

bool MitlMonitor::verdictCheck()
{
    if (current->isTrue()) {
        verdict = true;
        return false;
    }
    if (current->isFalse()) {
        verdict = false;
        return false;
    }
    // Called on the monitor itself; this is not Alterator::progress and rewrites nothing.
    progress();
    return true;
}

// Makes no observation of its own: the check uses the obligation clampDelay computed before the
// delay.
bool MitlMonitor::afterDelay(ConcreteState& state, double delay, int64_t winner)
{
    if (recorder != nullptr) {
        recorder->recordDelay(delay, state, winner);
    }
    return verdictCheck();
}

// The state a transition entered is observed once, before its own delay, so
// that a next after the transition looks at the state that follows it.
bool MitlMonitor::afterTransition(ConcreteState&, Edge* const*)
{
    return verdictCheck();
}

// Does not consult the formula, so a run that ends undecided keeps the verdict false set by begin.
void MitlMonitor::finish(const ConcreteState& state)
{
    if (recorder != nullptr) {
        recorder->recordFinalState(state);
    }
    recorder = nullptr;
}

// ---- Nodes for the compiler ----

namespace {

// A null node fails the cast as well, so it raises the same Bug as a node of another kind.
MitlPtr mitl(std::shared_ptr<Expression> node)
{
    auto formula = std::dynamic_pointer_cast<MitlExpr>(std::move(node));
    if (!formula) {
        throw Bug("Not an MITL formula");
    }
    return formula;
}

class MitlNodes : public MitlNodeFactory
{
public:
    Node conj(Node left, Node right) const override
    {
        return std::make_shared<MitlConj>(mitl(std::move(left)), mitl(std::move(right)));
    }
    Node disj(Node left, Node right) const override
    {
        return std::make_shared<MitlDisj>(mitl(std::move(left)), mitl(std::move(right)));
    }
    Node until(Node left, Node right, double lower, double upper) const override
    {
        return std::make_shared<MitlUntil>(mitl(std::move(left)), mitl(std::move(right)), lower, upper);
    }
    Node release(Node left, Node right, double lower, double upper) const override
    {
        return std::make_shared<MitlRelease>(mitl(std::move(left)), mitl(std::move(right)), lower, upper);
    }
    Node next(Node child, bool weak) const override
    {
        return std::make_shared<MitlNext>(mitl(std::move(child)), weak);
    }
    Node atom(std::shared_ptr<Expression> condition, QUILL::expression_t source) const override
    {
        return std::make_shared<MitlAtom>(std::move(condition), std::move(source));
    }
    Node exists(std::shared_ptr<Variable> variable, Node body, int32_t templateId) const override
    {
        return std::make_shared<MitlExists>(std::move(variable), mitl(std::move(body)), templateId);
    }
    Node forall(std::shared_ptr<Variable> variable, Node body, int32_t templateId) const override
    {
        return std::make_shared<MitlForall>(std::move(variable), mitl(std::move(body)), templateId);
    }
};

const MitlNodes nodes;

}  // namespace

void registerMitlNodes()
{
    // The factory is passed by address; it has static storage, so the pointer stays valid after
    // this function returns.
    setMitlNodeFactory(&nodes);
}
