#ifndef ZORVEL_SYSTEM_SYMBOLIC_STATE_H
#define ZORVEL_SYSTEM_SYMBOLIC_STATE_H

// The state of every symbolic exploration: a discrete part and a federation
// over the zone clocks. States come from their System's free-state pool
// (System::allocateState) and go back with release; between the two exactly
// one user owns a state, and pooled states are deleted only when the pool is
// emptied. Copies share the federation (reference-counted, copy-on-write);
// double variables are not part of a symbolic state's copies.
//
// mark: the word the passed lists and the game solver keep with a state (the
// keep flag of the reachability filters). storeHandle: the state storage's
// reference to the stored copy (the trace handle), -1 when not stored.

#include "dbm/fed.h"
#include "system/continuous_state.h"
#include "system/discrete_state.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

class Edge;
class Expression;

class SymbolicState : public ContinuousState, public DiscreteState
{
public:
    using RankHook = int32_t (*)(const SymbolicState&);

    /// A fresh state: discrete part zeroed, empty federation of the zone
    /// dimension. Users take states from System::allocateState instead.
    explicit SymbolicState(System& system);
    SymbolicState(const SymbolicState&) = delete;
    /// Shares the other's federation and copies locations, integers, metas,
    /// mark, counter, auxiliary list and store handle.
    SymbolicState& operator=(const SymbolicState& other);
    ~SymbolicState() override;

    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t n) override;
    bool tightenDouble(uint32_t i, uint32_t j, double bound, bool strict) override;
    bool satisfies(uint32_t i, uint32_t j, dbm::raw_bound_t bound) override;
    bool satisfiesDouble(uint32_t i, uint32_t j, double bound, bool strict) override;
    void setClock(uint32_t i, int32_t value) override;
    void copyClock(uint32_t i, uint32_t j) override;
    void setClockDouble(uint32_t i, double value, QUILL::position_t position) override;
    double getClockDouble(uint32_t i, QUILL::position_t position) override;

    /// A pooled copy sharing the federation.
    virtual SymbolicState* clone() const;
    /// Discrete text, the federation's text, a newline.
    virtual void printState(std::ostream& out) const;
    /// Locations; values when there are state variables; the zone when there
    /// are clocks beyond the reference and time clocks.
    void print(std::ostream& out) const override;

    SymbolicState* copy() const { return clone(); }
    /// A pooled state with this discrete part; its federation is left as the
    /// pooled state had it (the caller assigns one).
    SymbolicState* cloneDiscrete() const;
    void copyDiscreteTo(SymbolicState& target) const;
    /// Back to the System's pool; the caller must not use it afterwards.
    void release();

    bool sameDiscrete(const SymbolicState& other) const;
    /// 0 different, 1 this contains other, 2 this is contained, 3 equal.
    int32_t relation(const SymbolicState& other) const;
    static void setRankHook(RankHook hook);
    static int32_t rank(const SymbolicState& state);

    void delay();
    /// Replaces `federation` by its pre-image through the transition taken
    /// from this state's discrete part.
    void stepBack(Edge* const* transition, dbm::fed_t& federation, Expression* extra = nullptr);
    /// The source invariants of the transition's non-receiving edges.
    static void recordSourceInvariants(SymbolicState& state, std::vector<dbm::diff_constraint_t>& out,
                                       Edge* const* transition);
    bool avoidsLoopHeads(Edge* const* transition) const;

    void printZone(std::ostream& out) const;
    void writePlain(std::ostream& out, bool minimal) const;

    dbm::fed_t& getZone() { return zone; }
    const dbm::fed_t& getZone() const { return zone; }
    void setZone(const dbm::fed_t& f) { zone = f; }

    dbm::fed_t zone;
    int32_t mark = 0;
    int32_t counter = 0;
    std::vector<uint64_t> auxiliary;
    int32_t storeHandle = -1;
};

/// Gives a pooled state back to its system's pool.
struct PooledStateRelease
{
    void operator()(SymbolicState* state) const { state->release(); }
};
using PooledState = std::unique_ptr<SymbolicState, PooledStateRelease>;

/// Walks the entries of one zone as positions 0 .. n^2 - 1 in row-major
/// order, or only those of its minimal graph.
class ZoneConstraintIterator
{
public:
    struct Entry
    {
        uint32_t i;
        uint32_t j;
        int32_t bound;  ///< the raw bound with its lowest bit inverted
    };

    ZoneConstraintIterator(const dbm::zone_t& zone, bool minimal);

    uint32_t begin() const;
    uint32_t end() const { return dim * dim; }
    /// The position after p (the next minimal-graph position when minimal).
    uint32_t next(uint32_t p) const;
    Entry at(uint32_t p) const;

    // Iterator protocol over the positions.
    ZoneConstraintIterator& operator++()
    {
        position = next(position);
        return *this;
    }
    Entry operator*() const { return at(position); }
    bool atEnd() const { return position >= end(); }

private:
    bool selected(uint32_t p) const;

    const dbm::zone_t& zone;
    uint32_t dim;
    bool minimal;
    std::vector<uint32_t> bits;
    uint32_t position;
};

#endif
