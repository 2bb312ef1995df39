#ifndef ZORVEL_SYSTEM_DISCRETE_STATE_H
#define ZORVEL_SYSTEM_DISCRETE_STATE_H

// The discrete half of every state: the location of each process slot (static
// processes first, then the dynamic instances; a null slot is an instance that
// is not running) and the integer, meta and double variables. The four arrays
// share one heap block owned by the state, so a state costs one allocation for
// its discrete part, and a pooled state none at all. Sizes come from the
// System's counts when the state is made and change only through assignment
// from a state of other sizes or ConcreteState::resize. The System is not
// owned.
//
// Integer slot k holds integer state variable k (bit variables share slots):
// the static slots first (System::intCount), then those of dynamic processes
// (System::dynamicIntCount).

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>

class Location;
class System;
class Edge;
class EvaluationContext;

class DiscreteState
{
public:
    /// Sized from the System's current counts; everything null and 0.
    explicit DiscreteState(System& system);
    DiscreteState(const DiscreteState& other);
    /// Copies locations, integers, metas and doubles (taking the other's sizes).
    DiscreteState& operator=(const DiscreteState& other);
    virtual ~DiscreteState();

    /// The System's text of the state: locations, a blank, the values.
    virtual void print(std::ostream& out) const;
    void printLocations(std::ostream& out) const;
    void printValues(std::ostream& out) const;

    System* getSystem() const { return system; }

    Location* getLocation(std::size_t slot) const { return locations_[slot]; }
    void setLocation(std::size_t slot, Location* location) { locations_[slot] = location; }

    std::size_t locationCount() const { return nLocations; }
    std::size_t integerCount() const { return nIntegers; }
    std::size_t metaCount() const { return nMetas; }
    std::size_t doubleCount() const { return nDoubles; }

    Location** locations() { return locations_; }
    Location* const* locations() const { return locations_; }
    int32_t* integers() { return integers_; }
    const int32_t* integers() const { return integers_; }
    int32_t* metas() { return metas_; }
    const int32_t* metas() const { return metas_; }
    double* doubles() { return doubles_; }
    const double* doubles() const { return doubles_; }

    std::span<Location* const> locationSpan() const { return {locations_, nLocations}; }
    std::span<const int32_t> integerSpan() const { return {integers_, nIntegers}; }
    std::span<const int32_t> metaSpan() const { return {metas_, nMetas}; }
    std::span<const double> doubleSpan() const { return {doubles_, nDoubles}; }

    /// Zeroes integers, metas and doubles and nulls every location.
    void clearDiscrete();

    bool hasUrgentOrCommitted() const;
    bool hasCommitted() const;
    /// Whether an urgent synchronisation is enabled (which forbids delay).
    bool hasEnabledUrgentSync();
    /// Whether taking the transition forbids delay before it.
    bool isUrgentTransition(Edge* const* transition);
    /// Every current invariant is a constant that evaluates to 1.
    bool invariantsTriviallyTrue() const;

protected:
    /// hasEnabledUrgentSync in a given context, the first pass limited to the
    /// slots whose mask byte is non-zero (all slots without a mask).
    bool urgentSyncEnabled(EvaluationContext& context, const uint8_t* mask);
    /// Brings the arrays to the given sizes, keeping the common prefix of each
    /// and zeroing what is new.
    void resizeDiscrete(std::size_t locations, std::size_t integers, std::size_t metas, std::size_t doubles);
    /// Copies locations, integers and metas (not doubles); the sizes must fit.
    void copyDiscreteWithoutDoubles(const DiscreteState& other);

    System* system;

private:
    void allocate(std::size_t locations, std::size_t integers, std::size_t metas, std::size_t doubles);
    void release();

    void* block = nullptr;
    double* doubles_ = nullptr;
    Location** locations_ = nullptr;
    int32_t* integers_ = nullptr;
    int32_t* metas_ = nullptr;
    uint32_t nLocations = 0;
    uint32_t nIntegers = 0;
    uint32_t nMetas = 0;
    uint32_t nDoubles = 0;
};

#endif
