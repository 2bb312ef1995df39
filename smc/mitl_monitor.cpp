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

template <class Quantifier>
std::shared_ptr<Quantifier> instantiatedCopy(const MitlQuantifier& node)
{
    auto copy = std::make_shared<Quantifier>(node.variable, node.body, node.templateId);
    copy->instantiated = true;
    return copy;
}

/// The instance's slot stored in the quantified variable of the scratch state.
void bind(const MitlQuantifier& node, ConcreteState& scratch, int32_t slot)
{
    ConcreteEvalContext context(&scratch);
    if (!node.variable->setValue(context, slot, node.getPosition())) {
        throw CannotEvaluateExpression("Process slot " + std::to_string(slot) +
                                           " is out of the range of the quantified variable",
                                       node.getPosition());
    }
}

}  // namespace

// ---- Progression ----

MitlPtr Alterator::progress(const MitlPtr& formula, ConcreteState* observed, double d)
{
    state = observed;
    delay = d;
    return rewrite(formula);
}

MitlPtr Alterator::rewrite(const MitlPtr& formula)
{
    formula->accept(*this);
    return result;
}

void Alterator::visitConj(MitlConj& node)
{
    MitlPtr left = rewrite(node.left);
    MitlPtr right = rewrite(node.right);
    if (left->isFalse() || right->isFalse()) {
        result = makeFalse();
    } else if (left->isTrue() && right->isTrue()) {
        result = makeTrue();
    } else if (left->isTrue()) {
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
    const double a = node.lower;
    const double rest = node.upper - delay;
    if (a <= 0 && rest < 0) {
        // The window closes before the next observation.
        rewrite(node.right);
        return;
    }
    if (a > 0 && rest < 0) {
        // The window lies between this observation and the next.
        result = makeFalse();
        return;
    }
    auto shifted = std::make_shared<MitlUntil>(node.left, node.right, a - delay > 0 ? a - delay : 0.0, rest);
    MitlPtr later = std::make_shared<MitlConj>(node.left, std::make_shared<MitlNext>(std::move(shifted)));
    if (a <= 0) {
        later = std::make_shared<MitlDisj>(node.right, std::move(later));
    }
    rewrite(later);
}

// The dual of until: not (not φ U not ψ).
void Alterator::visitRelease(MitlRelease& node)
{
    const double a = node.lower;
    const double rest = node.upper - delay;
    if (a <= 0 && rest < 0) {
        rewrite(node.right);
        return;
    }
    if (a > 0 && rest < 0) {
        // No observation falls into the window.
        result = makeTrue();
        return;
    }
    auto shifted = std::make_shared<MitlRelease>(node.left, node.right, a - delay > 0 ? a - delay : 0.0, rest);
    MitlPtr later = std::make_shared<MitlDisj>(node.left, std::make_shared<MitlNext>(std::move(shifted)));
    if (a <= 0) {
        later = std::make_shared<MitlConj>(node.right, std::move(later));
    }
    rewrite(later);
}

void Alterator::visitAtom(MitlAtom& node)
{
    ConcreteEvalContext context(state);
    result = node.condition->evaluate(context) != 0 ? makeTrue() : makeFalse();
}

void Alterator::visitNext(MitlNext& node)
{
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
    ConcreteState* const observed = state;
    const double d = delay;
    ConcreteState scratch(*observed);
    // The quantified variable may be younger than the observed state.
    scratch.resize();
    auto decides = [exists](const MitlExpr& f) { return exists ? f.isTrue() : f.isFalse(); };
    auto drops = [exists](const MitlExpr& f) { return exists ? f.isFalse() : f.isTrue(); };
    auto progressInstance = [&](int32_t slot, const MitlPtr& formula) {
        bind(node, scratch, slot);
        MitlPtr f = progress(formula, &scratch, d);
        state = observed;
        return f;
    };

    if (!node.instantiated) {
        std::shared_ptr<MitlQuantifier> copy;
        if (exists) {
            copy = instantiatedCopy<MitlExists>(node);
        } else {
            copy = instantiatedCopy<MitlForall>(node);
        }
        const System& system = *observed->getSystem();
        bool any = false;
        for (std::size_t slot = system.processes.size(); slot < observed->locationCount(); ++slot) {
            const Location* location = observed->getLocation(slot);
            if (location == nullptr) {
                continue;
            }
            const Process* process = system.getProcess(location->processIndex);
            if (process == nullptr || process->dynamicTemplateIndex != node.templateId) {
                continue;
            }
            any = true;
            MitlPtr f = progressInstance(static_cast<int32_t>(slot), node.body);
            if (decides(*f)) {
                result = std::move(f);
                return;
            }
            if (!drops(*f)) {
                copy->addInstance(static_cast<int32_t>(slot), std::move(f));
            }
        }
        if (!any) {
            result = exists ? makeFalse() : makeTrue();
        } else {
            result = std::move(copy);
        }
        return;
    }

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
void TermCalculator::visitNext(MitlNext& node) { value = compute(*node.child); }
void TermCalculator::visitExists(MitlExists& node) { quantifier(node); }
void TermCalculator::visitForall(MitlForall& node) { quantifier(node); }

// ---- Monitor ----

MitlMonitor::MitlMonitor(std::shared_ptr<System> system, MitlPtr formula, bool trackMaxima):
    system{std::move(system)},
    current{formula},
    maxDepthFormula{formula},
    initial{std::move(formula)},
    trackMaxima{trackMaxima}
{}

bool MitlMonitor::begin()
{
    current = initial;
    maxDepthFormula = initial;
    hasMaxDepth = false;
    hasMaxTerms = false;
    verdict = false;
    return true;
}

void MitlMonitor::observe(ConcreteState& state, double delay)
{
    current = alterator.progress(current, &state, delay);
    if (!trackMaxima) {
        return;
    }
    const int32_t d = depth.compute(*current);
    const int32_t t = terms.compute(*current);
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

std::pair<double, bool> MitlMonitor::clampDelay(ConcreteState& state, const std::vector<double>&, double delay)
{
    if (recorder != nullptr) {
        recorder->recordState(state);
    }
    observe(state, delay);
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
    progress();
    return true;
}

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

void MitlMonitor::finish(const ConcreteState& state)
{
    if (recorder != nullptr) {
        recorder->recordFinalState(state);
    }
    recorder = nullptr;
}

// ---- Nodes for the compiler ----

namespace {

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
    Node next(Node child) const override { return std::make_shared<MitlNext>(mitl(std::move(child))); }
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
    setMitlNodeFactory(&nodes);
}
