#ifndef ZORVEL_COMPILER_BYTECODE_CONSTANT_STORES_H
#define ZORVEL_COMPILER_BYTECODE_CONSTANT_STORES_H

// An update decoded once from its byte code when it only stores constants
// into plain integer variables and clocks, and adds constants to plain
// integer variables ("v = v + c", "v++", "v += c"), among reads and pops
// without effect. Applied in the code's order straight to a state's integer
// array and clock values. When a variable refuses its value nothing is left
// changed, so that the caller can run the update's code instead and meet the
// failure there.

#include <cstdint>
#include <vector>

class ClockVariable;
class Expression;
class StateVariable;

class ConstantStores
{
public:
    /// Reads the expression; false (and empty) when it is not of the form.
    /// The constant 1, an update without effect, decodes to no stores.
    bool decode(const Expression& expression);
    std::size_t size() const { return stores.size(); }

    /// Applies the stores in order; false, with the state as it was, when a
    /// variable refuses its value.
    bool apply(int32_t* integers, double* clocks) const;

    /// Updates with more stores are left to the interpreter.
    static constexpr std::size_t maximumStores = 32;

    struct Store
    {
        const StateVariable* integer;  ///< null for a clock
        const ClockVariable* clock;
        uint32_t slot;   ///< integer slot or clock index
        int32_t value;   ///< the value, or the amount added
        bool increment;
    };
    /// The stores in the code's order.
    const std::vector<Store>& entries() const { return stores; }

private:
    std::vector<Store> stores;
};

#endif
