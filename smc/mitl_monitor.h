#ifndef ZORVEL_SMC_MITL_MONITOR_H
#define ZORVEL_SMC_MITL_MONITOR_H

// Progression and monitoring of MITL formulas over simulated runs, in
// continuous time (the meaning is given in smc/mitl_signals.h).
//
// An observation is a state with the delay until the next one; it adds a
// segment to the run. The Alterator rewrites the formula that the rest of
// the run must satisfy, one segment at a time: what the segment decides is
// evaluated away and what the rest of the run must satisfy remains, with the
// intervals of until and release shifted by the segment's length. An until
// or release looks at the whole segment: it holds as soon as its right
// operand holds at an instant of its window while its left operand held all
// the way there, even when the window opens and closes within the segment.
// Its operands come as sets of instants (MitlRun); an operand that is itself
// timed is settled only once the run has gone past its window, so the
// rewriting of a segment waits until every set it needs is known. The input
// formula is not changed, except instantiated quantifiers inside it, which
// are updated in place.
//
// MitlMonitor is the run observer of smc/run_loop.h: it observes each state
// once, before its delay, and ends the run at the observation where the
// formula became true or false, without taking that delay.

#include "smc/mitl_expr.h"
#include "smc/mitl_signals.h"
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
    /// Adds the observation (state, delay, clock rates; null: every clock at
    /// rate 1) to the run and returns the formula rewritten over every
    /// segment that can be settled. The formula is the obligation at the
    /// first segment not yet rewritten.
    MitlPtr progress(const MitlPtr& formula, ConcreteState* state, double delay,
                     const std::vector<double>* rates = nullptr);
    /// A new run.
    void restart();
    /// How atoms that cannot be solved for delays are sampled (MitlRun::setSampling).
    void setSampling(double step, double reach) { run.setSampling(step, reach); }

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

    MitlPtr result;

private:
    MitlPtr rewrite(const MitlPtr& formula);
    void timed(MitlTimed& node, bool release);
    void quantify(MitlQuantifier& node, bool exists);

    MitlRun run;
    /// The segment being rewritten over; the next one after a rewriting.
    std::size_t segment = 0;
    MitlBinding binding;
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

    /// The obligation after observing the state with the delay (clock rates: every clock at 1 when null).
    void observe(ConcreteState& state, double delay, const std::vector<double>* rates = nullptr);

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

    /// How far from the start of a run the formula looks.
    double reach;
    DepthCalculator depth;
    TermCalculator terms;
    Alterator alterator;
};

/// The node factory the compiler builds MITL formulas with.
void registerMitlNodes();

#endif
