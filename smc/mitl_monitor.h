#ifndef ZORVEL_SMC_MITL_MONITOR_H
#define ZORVEL_SMC_MITL_MONITOR_H

// Progression and monitoring of MITL formulas over simulated runs.
//
// An observation is a state s with the delay δ until the next observation.
// The Alterator rewrites a formula at an observation: what s decides is
// evaluated away and what the rest of the run must satisfy remains, with the
// intervals of until and release shifted by δ. Over the observations
// (s_i, t_i) of a run the formulas mean: X φ at i holds when there is an
// observation i + 1 and φ holds there; φ U[a;c] ψ holds when ψ holds at some
// j >= i with t_j - t_i in [a, c] and φ at every k with i <= k < j; release is
// its dual, φ R[a;c] ψ holds when every j >= i with t_j - t_i in [a, c] has ψ
// or φ at some k with i <= k < j. The input formula is not changed, except
// instantiated quantifiers inside it, which are updated in place.
//
// Quantifier instances are bound on a scratch copy of the observed state, so
// the run never sees the quantified variable change; an instance whose slot
// the variable cannot hold is a CannotEvaluateExpression.
//
// MitlMonitor is the run observer of smc/run_loop.h: it observes each state
// once, before its delay, and ends the run at the observation where the
// formula became true or false, without taking that delay.

#include "smc/mitl_expr.h"
#include "smc/run_observers.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class ConcreteState;
class System;

class Alterator : public MitlVisitor
{
public:
    /// The formula rewritten at observation (state, delay).
    MitlPtr progress(const MitlPtr& formula, ConcreteState* state, double delay);

    void visitConj(MitlConj& node) override;
    void visitDisj(MitlDisj& node) override;
    void visitUntil(MitlUntil& node) override;
    void visitRelease(MitlRelease& node) override;
    void visitAtom(MitlAtom& node) override;
    void visitNext(MitlNext& node) override;
    void visitTrue(MitlTrue& node) override;
    void visitFalse(MitlFalse& node) override;
    void visitExists(MitlExists& node) override;
    void visitForall(MitlForall& node) override;

    ConcreteState* state = nullptr;
    double delay = 0.0;
    MitlPtr result;

private:
    MitlPtr rewrite(const MitlPtr& formula);
    void quantify(MitlQuantifier& node, bool exists);
};

class DepthCalculator : public MitlVisitor
{
public:
    int32_t compute(MitlExpr& formula);

    void visitConj(MitlConj& node) override;
    void visitDisj(MitlDisj& node) override;
    void visitUntil(MitlUntil& node) override;
    void visitRelease(MitlRelease& node) override;
    void visitAtom(MitlAtom&) override { value = 1; }
    void visitNext(MitlNext&) override { value = 1; }
    void visitTrue(MitlTrue&) override { value = 1; }
    void visitFalse(MitlFalse&) override { value = 1; }
    void visitExists(MitlExists& node) override;
    void visitForall(MitlForall& node) override;

    int32_t value = 0;

private:
    void binary(MitlBinary& node);
    void quantifier(MitlQuantifier& node);
};

class TermCalculator : public MitlVisitor
{
public:
    int32_t compute(MitlExpr& formula);

    void visitConj(MitlConj& node) override;
    void visitDisj(MitlDisj& node) override;
    void visitUntil(MitlUntil& node) override;
    void visitRelease(MitlRelease& node) override;
    void visitAtom(MitlAtom&) override { value = 1; }
    void visitNext(MitlNext& node) override;
    void visitTrue(MitlTrue&) override { value = 1; }
    void visitFalse(MitlFalse&) override { value = 1; }
    void visitExists(MitlExists& node) override;
    void visitForall(MitlForall& node) override;

    int32_t value = 0;

private:
    void binary(MitlBinary& node);
    void quantifier(MitlQuantifier& node);
};

/// One query's monitor, reused for every run (begin starts a run). The
/// caller may attach a recorder before a run; finish detaches it.
class MitlMonitor : public RunObserver
{
public:
    MitlMonitor(std::shared_ptr<System> system, MitlPtr formula, bool trackMaxima);

    bool begin();
    std::pair<double, bool> clampDelay(ConcreteState& state, const std::vector<double>& rates, double delay);
    bool afterDelay(ConcreteState& state, double delay, int64_t winner);
    bool afterTransition(ConcreteState& state, Edge* const* transition);
    void finish(const ConcreteState& state);

    /// The obligation after observing the state with the delay.
    void observe(ConcreteState& state, double delay);

    std::shared_ptr<System> system;
    MitlPtr current;
    MitlPtr maxDepthFormula;
    MitlPtr maxTermsFormula;
    const MitlPtr initial;
    int32_t maxDepth = 0;
    int32_t maxTerms = 0;
    bool hasMaxDepth = false;
    bool hasMaxTerms = false;
    bool trackMaxima;
    /// True when the formula became true in this run.
    bool verdict = false;

private:
    bool verdictCheck();

    DepthCalculator depth;
    TermCalculator terms;
    Alterator alterator;
};

/// The node factory the compiler builds MITL formulas with.
void registerMitlNodes();

#endif
