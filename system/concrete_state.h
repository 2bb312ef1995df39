#ifndef ZORVEL_SYSTEM_CONCRETE_STATE_H
#define ZORVEL_SYSTEM_CONCRETE_STATE_H

// A state with one real value per clock: the state of the simulators. It owns
// its clock array (zone clocks from the reference clock 0, then hybrid
// clocks, then clocks of dynamic processes) and is owned by whoever made it.
// Clock constraints test the values; a value that misses a non-strict bound
// only by rounding (relative error below 1e-9 of the first clock) is moved
// onto the bound, also by the test operations. Sizes follow the System only
// through resize.

#include "system/continuous_state.h"
#include "system/discrete_state.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

class Edge;
class Process;

class ConcreteState : public ContinuousState, public DiscreteState
{
public:
    static constexpr double snapTolerance = 1e-9;

    /// All zero; sized by the System's current counts.
    explicit ConcreteState(System& system);
    /// Takes the System's current clock counts; copies as many clock values
    /// as both arrays hold and zeroes the rest.
    ConcreteState(const ConcreteState& other);
    /// Copies the discrete part and the clock values; a source of another
    /// clock count copies the common prefix and zero-fills the rest.
    ConcreteState& operator=(const ConcreteState& other);
    ~ConcreteState() override;

    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t n) override;
    bool tightenDouble(uint32_t i, uint32_t j, double bound, bool strict) override;
    bool satisfies(uint32_t i, uint32_t j, dbm::raw_bound_t bound) override;
    bool satisfiesDouble(uint32_t i, uint32_t j, double bound, bool strict) override;
    void setClock(uint32_t i, int32_t value) override { clocks[i] = value; }
    void copyClock(uint32_t i, uint32_t j) override { clocks[i] = clocks[j]; }
    void setClockDouble(uint32_t i, double value, QUILL::position_t) override { clocks[i] = value; }
    double getClockDouble(uint32_t i, QUILL::position_t) override { return clocks[i]; }
    void setClockDouble(uint32_t i, double value) { clocks[i] = value; }

    /// Discrete text, then "name=value" of every clock (17 significant digits).
    virtual void printState(std::ostream& out) const;
    void print(std::ostream& out) const override { printState(out); }

    double* clockValues() { return clocks.get(); }
    const double* clockValues() const { return clocks.get(); }
    uint64_t getClockCount() const { return clockCount; }
    uint64_t getDynamicClockCount() const { return dynamicClockCount; }
    uint64_t getStaticClockCount() const { return staticClockCount; }

    /// Brings every vector to the System's current sizes; the clock array
    /// only grows, keeping its values.
    void resize();
    void clearDynamicSlots();
    std::shared_ptr<Process> findFreeInstance(int32_t templateIndex) const;
    /// Ends a dynamic instance: its slot holds no location any more.
    void exitProcess(int32_t processIndex);

    bool hasUrgentOrCommitted(const uint8_t* mask = nullptr) const;
    bool hasCommitted() const { return DiscreteState::hasCommitted(); }
    bool hasEnabledUrgentSync(const uint8_t* mask = nullptr);
    bool canDelay(const uint8_t* mask = nullptr);

    void countEntered();
    void addTimeSpent(double t);
    void subtractTimeSpent(double t);

private:
    bool check(uint32_t i, uint32_t j, double bound, bool strict);

    std::unique_ptr<double[]> clocks;
    uint64_t clockCount = 0;
    uint64_t dynamicClockCount = 0;
    uint64_t staticClockCount = 0;
};

#endif
