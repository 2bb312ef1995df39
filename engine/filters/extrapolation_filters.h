#ifndef ZORVEL_ENGINE_FILTERS_EXTRAPOLATION_FILTERS_H
#define ZORVEL_ENGINE_FILTERS_EXTRAPOLATION_FILTERS_H

// Extrapolation widens every zone of a successor so that constraints beyond
// the largest constant a clock is compared with disappear, which keeps the
// symbolic state space finite. Three forms:
//
// - ExtrapolationFilter: one maximal constant per clock for the whole model
//   and query, zones split along the model's difference constraints first
//   (their sides are kept exact). When the time clock is bounded only from
//   above, by the largest constant (the fastest-trace search, which only
//   reads its earliest value), it keeps its lower bounds and loses every upper one, as
//   it would under lower/upper extrapolation; otherwise the time clock grows
//   apart from the model's clocks and the search never ends.
// - LocalExtrapolationFilter: a maximal constant per clock joined over the
//   current locations.
// - LULocalExtrapolationFilter: separate lower and upper constants per clock
//   joined over the current locations; with "verifier:EXTRAPOLATE_LU" false
//   every clock but the time clock uses the larger of the two, and so do the
//   clocks whose values a sup, inf or bounds expression of the job
//   ("verifier:JOB") asks for, so that the zones keep those values exact.
//   With `narrowsToInvariants` the extrapolated zone is narrowed to the
//   invariants of its locations again: it still holds every valuation it
//   held that can be reached, and none that a deadlock test would see only
//   because the invariant no longer bounds it.
//
// Constants come from "verifier:EXPRESSION_INFO" (the query's bounds) joined
// with the model's bounds (the global filter visits the System; the local
// ones read each location's own bounds, which Process::computeLocalBounds
// must have filled). -1073741823 means the clock is compared with nothing and
// becomes free. Tables are built once by `initialize`; `put` allocates
// nothing (scratch arrays are sized by `initialize`) and never drops a
// successor. The local forms refuse difference constraints at `initialize`
// with LocalExtrapolationRefused, a RuntimeException
// "$Local_extrapolation_is_used_with_diagonal_constraints": the query fails,
// the run goes on.

#include "base/exceptions.h"
#include "dbm/dbm.h"
#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "system/extrapolation_info.h"
#include "system/model_element.h"

#include <cstdint>
#include <vector>

/// A local extrapolation met a difference constraint of the model or query.
class LocalExtrapolationRefused : public RuntimeException
{
public:
    LocalExtrapolationRefused() noexcept;
    ~LocalExtrapolationRefused() override;
};

namespace dbm {
class fed_t;
}

class System;
class SymbolicState;

/// What the extrapolation filters offer besides being filters.
class Extrapolator
{
public:
    virtual ~Extrapolator() = default;
    /// Widens `zone` (meant to be the zone of `state`) in place.
    virtual void extrapolate(const SymbolicState& state, dbm::fed_t& zone) = 0;
};

class ExtrapolationFilter : public Extrapolator,
                            public pipeline::AbstractFilter<Successor, Successor>,
                            public ModelVisitor
{
public:
    void setProperty(const char* key, const void* value) override;
    void initialize() override;
    bool put(Successor* item) override;
    void extrapolate(const SymbolicState& state, dbm::fed_t& zone) override;

    void visitSystem(System&) override {}
    void visitProcess(Process&) override {}
    void visitLocation(Location&) override {}
    void visitEdge(Edge&) override {}

    const std::vector<int32_t>& maximalBounds() const { return maxBounds; }
    const std::vector<dbm::diff_constraint_t>& differenceConstraints() const { return diagonals; }

    System* system = nullptr;  ///< not owned
    uint32_t clockCount = 1;
    ExtrapolationInfo clockBounds;

private:
    std::vector<int32_t> maxBounds;
    std::vector<dbm::diff_constraint_t> diagonals;
    /// maxBounds with the time clock's lower constant absent; empty unless
    /// the time clock keeps only its lower bounds.
    std::vector<int32_t> lowerBounds;
};

class LocalExtrapolationFilter : public pipeline::AbstractFilter<Successor, Successor>,
                                 public ModelVisitor,
                                 public Extrapolator
{
public:
    void setProperty(const char* key, const void* value) override;
    void initialize() override;
    bool put(Successor* item) override;
    void extrapolate(const SymbolicState& state, dbm::fed_t& zone) override;

    void visitSystem(System&) override {}
    void visitProcess(Process&) override {}
    void visitLocation(Location& location) override;
    void visitEdge(Edge&) override {}

    struct Bound
    {
        uint32_t clock;
        int32_t maximal;
    };
    /// The bounds a location contributes (by global location id).
    std::vector<Bound> boundsOf(uint32_t location) const;

    System* system = nullptr;  ///< not owned
    uint32_t clockCount = 1;
    ExtrapolationInfo clockBounds;

private:
    // Per location: bounds[begin[id], begin[id + 1]).
    std::vector<std::vector<Bound>> building;
    std::vector<uint32_t> begin;
    std::vector<Bound> bounds;
    std::vector<int32_t> scratch;
    // The same bounds as one row of `stride` constants per location (absent
    // where none) when the table is small, so that a state's constants are
    // the lane-wise maximum of its locations' rows.
    std::vector<int32_t> dense;
    uint32_t stride = 0;
};

class LULocalExtrapolationFilter : public pipeline::AbstractFilter<Successor, Successor>,
                                   public ModelVisitor,
                                   public Extrapolator
{
public:
    void setProperty(const char* key, const void* value) override;
    void initialize() override;
    bool put(Successor* item) override;
    void extrapolate(const SymbolicState& state, dbm::fed_t& zone) override;

    void visitSystem(System&) override {}
    void visitProcess(Process&) override {}
    void visitLocation(Location& location) override;
    void visitEdge(Edge&) override {}

    struct Bound
    {
        uint32_t clock;
        int32_t lower;
        int32_t upper;
    };
    std::vector<Bound> boundsOf(uint32_t location) const;

    System* system = nullptr;  ///< not owned
    uint32_t clockCount = 0;
    ExtrapolationInfo clockBounds;
    bool luWanted = true;
    /// The clocks whose bounds the job's sup, inf or bounds expressions ask for.
    IntervalList measuredClocks;
    bool narrowsToInvariants = false;

private:
    std::vector<std::vector<Bound>> building;
    std::vector<uint32_t> begin;
    std::vector<Bound> bounds;
    std::vector<int32_t> lowerScratch;
    std::vector<int32_t> upperScratch;
};

#endif
