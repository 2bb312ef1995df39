/*
 * Decodes the code of a guard into a small tree of nodes and, where possible, into a flat list of
 * tests that must all hold. GuardParser turns a code fragment into nodes, with children stored
 * before their parents and the root last; a lone constant or variable becomes a single node
 * directly. flatten then rewrites the tree as tests, pushing negations down into the comparisons,
 * and addIntegerTest sorts the tests on integers into ranges, variable pairs or a verdict known at
 * decode time. A guard that parses but cannot be flattened still decodes, and keeps just its tree.
 */
#include "compiler/bytecode/guard_tests.h"

#include "compiler/bytecode/opcodes.h"
#include "compiler/bytecode/program_expression.h"
#include "system/basic_expressions.h"
#include "system/variable.h"

#include <limits>
#include <typeinfo>

namespace {

/// Trees larger than this are left to the interpreter.
constexpr std::size_t maximumNodes = 64;

}  // namespace

/// Recursive descent over the code of one fragment:
///   expression := unary (("copy" "jmpz" L expression "and" L: | expression "and") "not"*)*
///   unary      := primary "not"*
///   primary    := "cexpri" i j b | operand [operand ("lt" | "le" | "eq")]
///   operand    := "push" c | "lid" v   (v a plain integer variable)
class GuardParser
{
public:
    // Holds references to the reader and the node list, so both must outlive the parser. Nodes are
    // appended as they are recognised, and after a failed parse the list holds leftovers that the
    // caller has to clear.
    GuardParser(const FragmentReader& code, std::vector<GuardTests::Node>& nodes):
        code{code}, nodes{nodes}, at{code.start()}
    {}

    bool parse()
    {
        uint32_t root = 0;
        // The expression must reach exactly to halt; trailing code means that the fragment has
        // another form.
        if (!expression(root) || code.word(at) != op::halt) {
            return false;
        }
        // decode takes the last node as the root, so this has to hold for an accepted parse.
        return root + 1 == nodes.size();
    }

private:
    bool add(const GuardTests::Node& node, uint32_t& index)
    {
        // Besides limiting the size, this bounds the recursion: expression() calls itself only
        // after adding a node for its left side.
        if (nodes.size() == maximumNodes) {
            return false;
        }
        index = static_cast<uint32_t>(nodes.size());
        nodes.push_back(node);
        return true;
    }

    // A "not" in the code follows its operand, so each one wraps the node built so far and index
    // moves to the new parent.
    bool negations(uint32_t& index)
    {
        while (code.word(at) == op::not_) {
            ++at;
            GuardTests::Node node;
            node.kind = GuardTests::Kind::negation;
            node.a = index;
            if (!add(node, index)) {
                return false;
            }
        }
        return true;
    }

    bool operand(GuardTests::Operand& out)
    {
        const int32_t opcode = code.word(at);
        if (opcode == op::push) {
            out.value = code.word(at + 1);
            at += 2;
            return true;
        }
        if (opcode == op::lid) {
            const Variable* variable = code.variable(code.word(at + 1));
            // Only plain integer variables can be read by slot number; any other variable makes
            // the whole decode fail.
            if (!FragmentReader::plainInteger(variable)) {
                return false;
            }
            out.variable = true;
            out.slot = static_cast<uint32_t>(static_cast<const StateVariable*>(variable)->getNr());
            at += 2;
            return true;
        }
        return false;
    }

    bool primary(uint32_t& index)
    {
        GuardTests::Node node;
        if (code.word(at) == op::cexpri) {
            node.kind = GuardTests::Kind::clock;
            node.i = static_cast<uint32_t>(code.word(at + 1));
            node.j = static_cast<uint32_t>(code.word(at + 2));
            node.bound = code.word(at + 3);
            at += 4;
            return add(node, index);
        }
        if (!operand(node.left)) {
            return false;
        }
        const int32_t next = code.word(at);
        // Two operands in a row must be followed by a comparison. Code such as "x y and" on bare
        // values is therefore refused here, while a single operand stands as a truth value.
        if (next == op::push || next == op::lid) {
            if (!operand(node.right)) {
                return false;
            }
            switch (code.word(at)) {
            case op::lt: node.kind = GuardTests::Kind::less; break;
            case op::le: node.kind = GuardTests::Kind::lessEqual; break;
            case op::eq: node.kind = GuardTests::Kind::equal; break;
            default: return false;
            }
            ++at;
        }
        return add(node, index);
    }

    bool unary(uint32_t& index) { return primary(index) && negations(index); }

    /// The word at `at` begins a primary.
    bool startsPrimary() const
    {
        const int32_t opcode = code.word(at);
        return opcode == op::cexpri || opcode == op::push || opcode == op::lid;
    }

    bool expression(uint32_t& index)
    {
        if (!unary(index)) {
            return false;
        }
        for (;;) {
            if (startsPrimary()) {
                // "a b and": both sides are evaluated.
                uint32_t right = 0;
                if (!expression(right) || code.word(at) != op::and_) {
                    return false;
                }
                ++at;
                GuardTests::Node node;
                node.kind = GuardTests::Kind::both;
                node.a = index;
                node.b = right;
                if (!add(node, index) || !negations(index)) {
                    return false;
                }
                continue;
            }
            // The short-circuit form keeps a copy of the left value and jumps past the right side
            // when it is zero.
            if (code.word(at) != op::copy || code.word(at + 1) != op::jmpz) {
                break;
            }
            const int32_t label = code.word(at + 2);
            at += 3;
            uint32_t right = 0;
            if (!expression(right) || code.word(at) != op::and_) {
                return false;
            }
            ++at;
            // The jump must land directly behind the "and". With "copy" at 10 the label is at 12
            // and the right side starts at 13; a clock test fills 13..16, "and" is at 17, and the
            // label has to be 18.
            if (label != at) {
                return false;
            }
            GuardTests::Node node;
            node.kind = GuardTests::Kind::conjunction;
            node.a = index;
            node.b = right;
            if (!add(node, index) || !negations(index)) {
                return false;
            }
        }
        return true;
    }

    const FragmentReader& code;
    std::vector<GuardTests::Node>& nodes;
    int32_t at;
};

bool GuardTests::readsClocks(uint32_t index) const
{
    const Node& node = nodes[index];
    switch (node.kind) {
    case Kind::clock: return true;
    case Kind::conjunction:
    case Kind::both: return readsClocks(node.a) || readsClocks(node.b);
    case Kind::negation: return readsClocks(node.a);
    default: return false;
    }
}

// Appends the tests whose conjunction equals the subtree, or its negation when negated is set.
// False means there is no such list; tests may then hold a partial result, which decode discards.
bool GuardTests::flatten(uint32_t index, bool negated)
{
    const Node& node = nodes[index];
    Test test;
    test.left = node.left;
    test.right = node.right;
    switch (node.kind) {
    // The negation of an "and" is an "or", which a list of tests that must all hold cannot
    // express.
    case Kind::conjunction: return !negated && flatten(node.a, false) && flatten(node.b, false);
    case Kind::both:
        // Tests stop at the first that fails: right of a strict "and" only
        // where leaving its tests out has no effect.
        return !negated && !readsClocks(node.b) && flatten(node.a, false) && flatten(node.b, false);
    // Flipping the flag makes a double negation cancel out, and "not (v < 5)" arrives at the
    // comparison as v >= 5.
    case Kind::negation: return flatten(node.a, !negated);
    case Kind::value: test.relation = negated ? Relation::zero : Relation::nonZero; break;
    case Kind::less: test.relation = negated ? Relation::greaterEqual : Relation::less; break;
    case Kind::lessEqual: test.relation = negated ? Relation::greater : Relation::lessEqual; break;
    case Kind::equal: test.relation = negated ? Relation::notEqual : Relation::equal; break;
    case Kind::clock:
        if (negated) {
            return false;
        }
        test.relation = Relation::clock;
        test.i = node.i;
        test.j = node.j;
        test.bound = node.bound;
        break;
    }
    tests.push_back(test);
    return true;
}

void GuardTests::addIntegerTest(const Test& test)
{
    const auto always = [](uint32_t, uint32_t, dbm::raw_bound_t) { return true; };
    // With two constants the outcome is known now. A failing test makes the guard unsatisfiable,
    // and a passing one needs no entry.
    if (!test.left.variable && !test.right.variable) {
        never = never || !passes(test, nullptr, always);
        return;
    }
    if (test.left.variable && test.right.variable) {
        pairTests.push_back(test);
        return;
    }
    // v against c, with c against v turned round.
    Relation relation = test.relation;
    const bool turned = !test.left.variable;
    const uint32_t slot = turned ? test.right.slot : test.left.slot;
    const int64_t c = turned ? test.left.value : test.right.value;
    // Swapping the sides mirrors the order relations: 5 < v becomes v > 5. Equality and inequality
    // stay as they are.
    if (turned) {
        switch (relation) {
        case Relation::less: relation = Relation::greater; break;
        case Relation::lessEqual: relation = Relation::greaterEqual; break;
        case Relation::greaterEqual: relation = Relation::lessEqual; break;
        case Relation::greater: relation = Relation::less; break;
        default: break;
        }
    }
    // Bounds are 64-bit because c - 1 and c + 1 can leave the 32-bit range; such a result gives lo
    // > hi below instead of wrapping round.
    constexpr int64_t lowest = std::numeric_limits<int32_t>::min();
    constexpr int64_t highest = std::numeric_limits<int32_t>::max();
    int64_t lo = lowest;
    int64_t hi = highest;
    bool negated = false;
    switch (relation) {
    case Relation::less: hi = c - 1; break;
    case Relation::lessEqual: hi = c; break;
    case Relation::equal: lo = hi = c; break;
    // An excluded value is stored as the interval to avoid: v != 7 becomes 7..7 with negated set.
    case Relation::notEqual: lo = hi = c; negated = true; break;
    case Relation::greaterEqual: lo = c; break;
    case Relation::greater: lo = c + 1; break;
    case Relation::nonZero: lo = hi = 0; negated = true; break;
    case Relation::zero: lo = hi = 0; break;
    case Relation::clock: return;
    }
    if (lo > hi) {
        never = true;  // v < INT_MIN or v > INT_MAX
        return;
    }
    Range range;
    range.slot = slot;
    range.lo = static_cast<uint32_t>(static_cast<int32_t>(lo));
    // The interval is kept as start and width. For v >= 2 the start is 2 and the width 2147483645;
    // the width can reach 4294967295, hence the unsigned type.
    range.span = static_cast<uint32_t>(hi - lo);
    range.negated = negated;
    ranges.push_back(range);
}

bool GuardTests::decode(const Expression& expression)
{
    // Everything is reset first, so an object can be decoded again and a failure leaves no earlier
    // result behind.
    nodes.clear();
    tests.clear();
    ranges.clear();
    pairTests.clear();
    never = false;
    flat = false;
    clockless = false;
    Node node;
    if (const auto* constant = dynamic_cast<const Constant*>(&expression)) {
        node.left.value = constant->getValue();
        nodes.push_back(node);
    } else if (typeid(expression) == typeid(StateVariable)) {
        node.left.variable = true;
        node.left.slot = static_cast<uint32_t>(static_cast<const StateVariable&>(expression).getNr());
        nodes.push_back(node);
    } else {
        const FragmentReader code(&expression);
        if (!code.valid() || !GuardParser{code, nodes}.parse()) {
            nodes.clear();
            return false;
        }
    }
    flat = flatten(static_cast<uint32_t>(nodes.size() - 1), false);
    if (!flat) {
        // Drops what flatten collected before it gave up; a partial list would accept states that
        // the guard rejects.
        tests.clear();
    }
    // Holds only for a flat guard without a clock test. Clock tests stay in tests alone, while
    // integer tests are also summarised in ranges, pairTests and never.
    clockless = flat;
    for (const Test& test : tests) {
        if (test.relation != Relation::clock) {
            addIntegerTest(test);
        } else {
            clockless = false;
        }
    }
    return true;
}
