// Short fragments evaluated as expressions take a decoded path; they must
// answer, fail and change the state as the machine does.

#include "compiler/bytecode/program_expression.h"
#include "machine.h"
#include "system/discrete_state.h"
#include "system/interval_list.h"

#include <gtest/gtest.h>

using namespace bytecodetest;

namespace {

// Two bounded variables on top of the shared machine. Members are initialised in the order
// written, and that order matters: the state is built from the system once x and y are in it, and
// the context points at the state. A copy would still point at the first object's state.
struct Fragments : Machine
{
    // The cases store 11 to x and -6 to y, one step outside these ranges, to get a refused store.
    std::shared_ptr<Variable> x = system->makeStateVariable("x", 0, 10, 0, false);
    std::shared_ptr<Variable> y = system->makeStateVariable("y", -5, 5, 0, false);
    DiscreteState state{*system};
    EvaluationContext context{&state, nullptr};

    int32_t X() const { return x->getId(); }
    int32_t Y() const { return y->getId(); }
    // Both ways of running start from x = 4 and y = -2, which the cases count on.
    void reset()
    {
        ASSERT_TRUE(x->setValue(context, 4));
        ASSERT_TRUE(y->setValue(context, -2));
    }
    std::vector<int32_t> values() { return {x->getValue(context), y->getValue(context)}; }
};

/// The result, error text and position, instruction count and variables
/// after one way of running.
struct Result
{
    int32_t value = 0;
    std::string error;
    QUILL::position_t position;
    uint32_t instructions = 0;
    std::vector<int32_t> values;

    // Position and variables take part in the comparison although the printed form leaves them
    // out.
    bool operator==(const Result&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Result& r)
{
    return os << "value " << r.value << " error \"" << r.error << "\" after " << r.instructions << " instructions";
}

Result viaExpression(Fragments& f, Expression& expression)
{
    Result r;
    f.reset();
    try {
        r.value = expression.evaluate(f.context);
        // Read after success alone, so after an error both runners report 0 instructions.
        r.instructions = f.program->getLastInstructionCount();
    } catch (const CannotEvaluateExpression& e) {
        r.error = e.what();
        r.position = e.getPosition();
    }
    // Read after a failure too, so that stores made before the error are compared as well.
    r.values = f.values();
    return r;
}

Result viaMachine(Fragments& f, int32_t start)
{
    Result r;
    f.reset();
    try {
        const int32_t top = f.program->runPortable(f.context, start);
        // A top of 0 means an empty stack, for which the answer is taken to be 0.
        r.value = top == 0 ? 0 : f.program->intStackAt(top);
        r.instructions = f.program->getLastInstructionCount();
    } catch (const CannotEvaluateExpression& e) {
        r.error = e.what();
        r.position = e.getPosition();
    }
    r.values = f.values();
    return r;
}

}  // namespace

TEST(ShortFragments, AgreeWithTheMachine)
{
    Fragments f;
    const int32_t X = f.X();
    const int32_t Y = f.Y();
    // Fragments with a jump name the offset of their target; -1: none.
    struct Case
    {
        const char* name;
        std::vector<Insn> code;  // the halt is added
        int32_t jumpAt = -1;     // index of the jmpz
        int32_t jumpTo = 0;      // index of its target
    };
    const std::vector<Case> cases = {
        {"variable equals", {{op::lid, {X}}, {op::push, {4}}, {op::eq}}},
        {"variable differs", {{op::lid, {X}}, {op::push, {5}}, {op::eq}}},
        {"less and not", {{op::lid, {Y}}, {op::push, {-2}}, {op::lt}, {op::not_}}},
        {"arithmetic", {{op::lid, {X}}, {op::lid, {Y}}, {op::minus}, {op::push, {3}}, {op::plus}, {op::uminus}}},
        {"short and, both hold",
         {{op::lid, {X}}, {op::push, {4}}, {op::eq}, {op::copy}, {op::jmpz, {0}}, {op::lid, {Y}}, {op::push, {-2}},
          {op::eq}, {op::and_}},
         4, 9},
        {"short and, first fails",
         {{op::lid, {X}}, {op::push, {3}}, {op::eq}, {op::copy}, {op::jmpz, {0}}, {op::lid, {Y}}, {op::push, {-2}},
          {op::eq}, {op::and_}},
         4, 9},
        {"constant stores", {{op::storeIPop, {X, 7}}, {op::storeI, {Y, 5}}}},
        {"increment through store", {{op::push, {X}}, {op::lid, {X}}, {op::push, {1}}, {op::plus}, {op::store}, {op::pop}}},
        {"refused constant store keeps the earlier one", {{op::storeIPop, {Y, 1}}, {op::storeI, {X, 11}}}},
        {"refused store", {{op::push, {Y}}, {op::push, {-6}}, {op::store}}},
        {"nothing left", {{op::push, {3}}, {op::pop}}},
        {"not decoded: multiplication", {{op::lid, {X}}, {op::push, {3}}, {op::mult}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one program, each appended after the one before it.
        const int32_t start = f.program->getAddress();
        std::vector<Insn> code = c.code;
        code.push_back({op::halt});
        if (c.jumpAt >= 0) {
            int32_t address = start;
            for (int32_t k = 0; k < c.jumpTo; ++k) {
                // An instruction takes one word plus its arguments. For the short and cases the
                // nine instructions before index 9 take 14 words, so the jump goes to start + 14,
                // the added halt.
                address += 1 + Program::argumentCount(code[static_cast<std::size_t>(k)].opcode);
            }
            code[static_cast<std::size_t>(c.jumpAt)].arguments = {address};
        }
        ASSERT_EQ(f.emit(code), start);
        const std::shared_ptr<Expression> expression = f.program->makeExpression(start, IntervalList{}, IntervalList{});
        // Makes sure that the expression runs bytecode; another kind of expression could agree
        // with the machine without testing the decoded path.
        ASSERT_NE(dynamic_cast<ProgramExpression*>(expression.get()), nullptr);
        const Result machine = viaMachine(f, start);
        EXPECT_EQ(viaExpression(f, *expression), machine);
        // Twice: the decoded copy is reused.
        EXPECT_EQ(viaExpression(f, *expression), machine);
    }
}

TEST(ShortFragments, RewrittenCodeIsDecodedAgain)
{
    Fragments f;
    const int32_t start = f.emit({{op::lid, {f.X()}}, {op::push, {4}}, {op::eq}, {op::halt}});
    const std::shared_ptr<Expression> expression = f.program->makeExpression(start, IntervalList{}, IntervalList{});
    EXPECT_EQ(viaExpression(f, *expression).value, 1);
    // Words from start are lid, its argument, push, 4, eq, halt, so the constant is at start + 3
    // and eq at start + 4. With x = 4 the answers go 1, 0, 1; each rewrite flips the answer, so a
    // stale decoded copy would be noticed.
    f.program->setWord(start + 3, 5);  // the pushed constant
    EXPECT_EQ(viaExpression(f, *expression).value, 0);
    f.program->setOpcode(start + 4, op::lt);
    EXPECT_EQ(viaExpression(f, *expression).value, 1);
}
