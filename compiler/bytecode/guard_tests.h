#ifndef ZORVEL_COMPILER_BYTECODE_GUARD_TESTS_H
#define ZORVEL_COMPILER_BYTECODE_GUARD_TESTS_H

// A guard decoded once from its byte code into a small tree of tests that is
// evaluated without the interpreter: comparisons of plain integer variables
// and constants, clock constraints (cexpri), negations and the short-circuit
// conjunctions the compiler emits as "a; copy; jmpz L; b; and; L:" (so also
// disjunctions, written as negated conjunctions). The tree keeps the order
// of the code, so clock tests run, and stop, exactly where the code's would.
// Integer reads go straight to the state's integer array: valid for the
// contexts whose getInt reads DiscreteState::integers().

#include "dbm/bound.h"

#include <cstdint>
#include <vector>

class Expression;

class GuardTests
{
public:
    /// A comparison of a variable with a constant as a range of values:
    /// v - lo <= span in unsigned arithmetic, negated for != and nonzero.
    struct Range
    {
        uint32_t slot = 0;
        uint32_t lo = 0;
        uint32_t span = 0;
        bool negated = false;
        bool holds(const int32_t* integers) const
        {
            return (static_cast<uint32_t>(integers[slot]) - lo <= span) != negated;
        }
    };

    /// Reads the expression; false (and empty) when it is not of the form.
    bool decode(const Expression& expression);
    bool empty() const { return nodes.empty(); }
    /// The guard is a conjunction of comparisons and clock constraints.
    bool conjunctive() const { return flat; }
    /// The guard is a conjunction without clock constraints: holds and
    /// holdsIgnoringClocks agree.
    bool clockFree() const { return clockless; }

    /// The guard's truth; `clock(i, j, raw)` answers each clock constraint.
    template <class Clock>
    bool holds(const int32_t* integers, Clock&& clock) const
    {
        if (flat) {
            for (const Test& test : tests) {
                if (!passes(test, integers, clock)) {
                    return false;
                }
            }
            return true;
        }
        return evaluate(static_cast<uint32_t>(nodes.size() - 1), integers, clock) != 0;
    }

    /// A comparison of a variable with a constant that holds wherever the
    /// guard does, in `out`; false when the guard has none.
    bool necessaryRange(Range& out) const
    {
        if (!flat || never || ranges.empty()) {
            return false;
        }
        out = ranges.front();
        return true;
    }

    /// The guard's truth where every clock constraint holds.
    bool holdsIgnoringClocks(const int32_t* integers) const
    {
        const auto always = [](uint32_t, uint32_t, dbm::raw_bound_t) { return true; };
        if (flat) {
            if (never) {
                return false;
            }
            for (const Range& range : ranges) {
                if (!range.holds(integers)) {
                    return false;
                }
            }
            for (const Test& test : pairTests) {
                if (!passes(test, integers, always)) {
                    return false;
                }
            }
            return true;
        }
        return evaluate(static_cast<uint32_t>(nodes.size() - 1), integers, always) != 0;
    }

private:
    enum class Kind : uint8_t { value, less, lessEqual, equal, clock, conjunction, both, negation };
    enum class Relation : uint8_t { less, lessEqual, equal, notEqual, greaterEqual, greater, nonZero, zero, clock };

    /// An operand: a constant, or the integer slot `slot` when `variable`.
    struct Operand
    {
        int32_t value = 0;
        uint32_t slot = 0;
        bool variable = false;
        int32_t read(const int32_t* integers) const { return variable ? integers[slot] : value; }
    };

    /// value: left's value; less, lessEqual, equal: left against right;
    /// clock: x_i - x_j against the raw bound; conjunction: nodes a and b,
    /// b only when a holds; both: a and b, each evaluated; negation: node a.
    struct Node
    {
        Kind kind = Kind::value;
        Operand left;
        Operand right;
        uint32_t i = 0;
        uint32_t j = 0;
        dbm::raw_bound_t bound = 0;
        uint32_t a = 0;
        uint32_t b = 0;
    };

    /// One test of a conjunction: left against right, the value of left, or
    /// the clock constraint x_i - x_j against the bound.
    struct Test
    {
        Relation relation = Relation::nonZero;
        Operand left;
        Operand right;
        uint32_t i = 0;
        uint32_t j = 0;
        dbm::raw_bound_t bound = 0;
    };

    /// Adds the integer test to ranges or pairTests, or sets never or
    /// drops it when it compares constants.
    void addIntegerTest(const Test& test);

    template <class Clock>
    static bool passes(const Test& test, const int32_t* integers, Clock& clock)
    {
        switch (test.relation) {
        case Relation::less: return test.left.read(integers) < test.right.read(integers);
        case Relation::lessEqual: return test.left.read(integers) <= test.right.read(integers);
        case Relation::equal: return test.left.read(integers) == test.right.read(integers);
        case Relation::notEqual: return test.left.read(integers) != test.right.read(integers);
        case Relation::greaterEqual: return !(test.left.read(integers) < test.right.read(integers));
        case Relation::greater: return !(test.left.read(integers) <= test.right.read(integers));
        case Relation::nonZero: return test.left.read(integers) != 0;
        case Relation::zero: return test.left.read(integers) == 0;
        case Relation::clock: return clock(test.i, test.j, test.bound);
        }
        return false;
    }

    template <class Clock>
    int32_t evaluate(uint32_t index, const int32_t* integers, Clock& clock) const
    {
        const Node& node = nodes[index];
        switch (node.kind) {
        case Kind::value: return node.left.read(integers);
        case Kind::less: return node.left.read(integers) < node.right.read(integers) ? 1 : 0;
        case Kind::lessEqual: return node.left.read(integers) <= node.right.read(integers) ? 1 : 0;
        case Kind::equal: return node.left.read(integers) == node.right.read(integers) ? 1 : 0;
        case Kind::clock: return clock(node.i, node.j, node.bound) ? 1 : 0;
        case Kind::conjunction:
            return evaluate(node.a, integers, clock) != 0 && evaluate(node.b, integers, clock) != 0 ? 1 : 0;
        case Kind::both: {
            const int32_t a = evaluate(node.a, integers, clock);
            const int32_t b = evaluate(node.b, integers, clock);
            return a != 0 && b != 0 ? 1 : 0;
        }
        case Kind::negation: return evaluate(node.a, integers, clock) == 0 ? 1 : 0;
        }
        return 0;
    }

    /// Appends the tests of the conjunction at `index` in the code's order;
    /// false when it is not one.
    bool flatten(uint32_t index, bool negated);
    /// The tree at `index` tests a clock.
    bool readsClocks(uint32_t index) const;

    friend class GuardParser;
    /// The root is the last node.
    std::vector<Node> nodes;
    bool flat = false;
    /// The conjunction's tests; those of them that read no clock, as ranges
    /// where one side is a constant, and never when two constants fail.
    std::vector<Test> tests;
    std::vector<Range> ranges;
    std::vector<Test> pairTests;
    bool never = false;
    bool clockless = false;
};

#endif
