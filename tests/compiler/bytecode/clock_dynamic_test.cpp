/*
 * Runs short hand-written instruction sequences through the bytecode interpreter and compares the
 * stacks, the recorded clock requests or the error with expected values. The clock tests use a
 * context that logs its calls, then a concrete state; the dynamic-process tests use six process
 * slots of which one has ended. The last group checks what makeExpression returns for a sequence:
 * a shared constant, the variable itself, or an object that runs the code. Sequences are emitted
 * into a program, and the address emit returns is where the run starts. Variables and processes
 * are registered before a state is built over the system.
 */
#include "machine.h"

#include "compiler/bytecode/program_expression.h"
#include "system/basic_expressions.h"
#include "system/discrete_state.h"
#include "system/concrete_state.h"
#include "system/evaluation_contexts.h"
#include "system/location.h"
#include "system/process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace bytecodetest;

/// Records every clock request and answers constraints from a fixed rule.
class RecordingContext : public EvaluationContext
{
public:
    bool satisfies(uint32_t i, uint32_t j, dbm::raw_bound_t bound) override
    {
        // The bound is logged in raw form. In the cases below it is twice the constant, plus one
        // when non-strict: 5 gives 11 non-strict and 10 strict, and -3 strict gives -6.
        log << "satisfies(" << i << "," << j << "," << bound << ") ";
        // Depends on the bound alone, so a case picks its result through its constant: 11 answers
        // 1 and -6 answers 0.
        return bound > 0;
    }
    bool satisfiesDouble(uint32_t i, uint32_t j, double bound, bool strict) override
    {
        log << "satisfiesDouble(" << i << "," << j << "," << bound << "," << strict << ") ";
        // The threshold lies between the two bounds in use, 2.5 (satisfied) and 0.5 (not
        // satisfied).
        return bound > 1;
    }
    void copyClock(uint32_t i, uint32_t j) override { log << "copy(" << i << "," << j << ") "; }
    void setClockDouble(uint32_t i, double value, QUILL::position_t position) override
    {
        log << "set(" << i << "," << value << ") ";
        // The position is checked here because the expected request strings hold just the clock
        // and the value.
        EXPECT_FALSE(position.isUnknown());
    }
    double getClockDouble(uint32_t i, QUILL::position_t) override
    {
        log << "get(" << i << ") ";
        // The value encodes the clock number, so clock 2 reads as 2.5 and a wrong clock shows up
        // on the double stack as well as in the log.
        return i + 0.5;
    }

    // Returns the requests logged so far and empties the log, so the second run of a case is
    // compared with its own requests and not with the text of both runs.
    std::string take()
    {
        std::string text = log.str();
        log.str("");
        return text;
    }

private:
    std::ostringstream log;
};

/// Clocks "#t(0)" 0 and "#time" 1, an integer variable (so that clock
/// variable numbers and clock numbers differ by one from here on), then
/// clocks 2, 3 and 4 as variables 3, 4 and 5.
struct Clocks : Machine
{
    // Declaration order fixes the numbers, since members are initialised in this order and each
    // call registers the next variable. n takes variable number 2, which makes c2 variable 3 but
    // clock 2; a clock declared before n would lose that gap.
    std::shared_ptr<Variable> n = system->makeStateVariable("n", 0, 10, 0, false);
    std::shared_ptr<Variable> c2 = system->makeClock("c2", 0, false, false);
    std::shared_ptr<Variable> c3 = system->makeClock("c3", 0, false, false);
    std::shared_ptr<Variable> c4 = system->makeClock("c4", 0, false, false);
};

// Runs each sequence twice and checks stacks and requests both times. The instructions differ in
// the operand they take: clockLoad pops a clock number, clockStore a variable number, and
// clockCopy a clock number lying above a variable number.
TEST(ClockInstructions, RequestsReachTheContextWithClockNumbers)
{
    Clocks m;
    // Establishes the gap the cases rely on: variable 3 is clock 2, so an instruction that mixed
    // up the two numberings would request the wrong clock.
    ASSERT_EQ(m.c2->getId(), 3);
    ASSERT_EQ(m.c2->getValue(emptyEvaluationContext), 2);
    RecordingContext context;
    struct Case
    {
        const char* name;
        std::vector<Insn> code;
        Outcome expected;
        const char* requests;
        // Number of doubles in the expected outcome, handed to runOnce: 3 for clockLoadN with
        // count 3, 0 for a store, which consumes its doubles.
        std::size_t doubles;
    };
    // Integers such as 7 and 9 are pushed first in some cases, so popping one value too many
    // changes the result. Stores and copies leave the target's variable number on the stack: with
    // c3 as variable 4, clockStoreN 2 takes 1.5 and 2.5, requests set(3,1.5) and set(4,2.5), and
    // leaves 4.
    const std::vector<Case> cases = {
        {"cexpr non-strict", {{op::push, {1}}, {op::push, {0}}, {op::push, {5}}, {op::cexpr, {0}}}, stack({1}),
         "satisfies(1,0,11) ", 0},
        {"cexpr strict", {{op::push, {1}}, {op::push, {0}}, {op::push, {5}}, {op::cexpr, {1}}}, stack({1}),
         "satisfies(1,0,10) ", 0},
        {"cexpr false", {{op::push, {7}}, {op::push, {0}}, {op::push, {2}}, {op::push, {-3}}, {op::cexpr, {1}}},
         stack({7, 0}), "satisfies(0,2,-6) ", 0},
        {"cexpri", {{op::cexpri, {1, 0, 11}}}, stack({1}), "satisfies(1,0,11) ", 0},
        {"cdexpr", {{op::push, {2}}, {op::push, {0}}, dpush(2.5), {op::cdexpr, {0}}}, stack({1}),
         "satisfiesDouble(2,0,2.5,0) ", 0},
        {"cdexpr strict", {{op::push, {2}}, {op::push, {3}}, dpush(0.5), {op::cdexpr, {1}}}, stack({0}),
         "satisfiesDouble(2,3,0.5,1) ", 0},
        {"clockLoad takes a clock number", {{op::push, {9}}, {op::push, {2}}, {op::clockLoad}}, stack({9}, {2.5}),
         "get(2) ", 1},
        {"clockLoadN", {{op::push, {2}}, {op::clockLoadN, {3}}}, stack({}, {2.5, 3.5, 4.5}), "get(2) get(3) get(4) ",
         3},
        {"clockLoadN 0 only pops", {{op::push, {4}}, {op::push, {2}}, {op::clockLoadN, {0}}}, stack({4}), "", 0},
        {"clockStore takes a clock variable", {{op::push, {m.c3->getId()}}, dpush(1.25), {op::clockStore}},
         stack({m.c3->getId()}), "set(3,1.25) ", 0},
        {"clockStoreN", {{op::push, {m.c3->getId()}}, dpush(1.5), dpush(2.5), {op::clockStoreN, {2}}},
         stack({m.c3->getId()}), "set(3,1.5) set(4,2.5) ", 0},
        {"clockCopy", {{op::push, {m.c2->getId()}}, {op::push, {4}}, {op::clockCopy}}, stack({m.c2->getId()}),
         "copy(2,4) ", 0},
        {"clockCopyN reads clock variables", {{op::push, {m.c3->getId()}}, {op::push, {m.c2->getId()}},
                                              {op::clockCopyN, {2}}},
         stack({m.c3->getId()}), "copy(3,2) copy(4,3) ", 0},
    };
    for (const Case& c : cases) {
        std::vector<Insn> code = c.code;
        // The listed sequences have no end of their own; halt stops the run before it reaches
        // whatever is emitted next.
        code.push_back({op::halt});
        const int32_t start = m.emit(code);
        EXPECT_EQ(m.runOnce(context, start, false, c.doubles), c.expected) << c.name;
        EXPECT_EQ(context.take(), c.requests) << c.name;
        // The same code runs again with the flag on and must give the same stacks and the same
        // requests in the same order.
        EXPECT_EQ(m.runOnce(context, start, true, c.doubles), c.expected) << c.name;
        EXPECT_EQ(context.take(), c.requests) << c.name;
    }
}

// Uses the load and store instructions on a ConcreteState, whose clockValues are indexed by clock
// number: storing two values through variable 4 (c3) has to land in entries 3 and 4.
TEST(ClockInstructions, ConcreteStateClockValues)
{
    Clocks m;
    ConcreteState state{*m.system};
    state.clockValues()[1] = 3;
    ConcreteEvalContext context{&state};
    const int32_t load = m.emit({{op::push, {1}}, {op::clockLoad}, {op::halt}});
    EXPECT_EQ(m.run(context, load, 1), stack({}, {3.0}));
    const int32_t store = m.emit({{op::push, {m.c3->getId()}}, dpush(1.5), dpush(2.5), {op::clockStoreN, {2}},
                                  {op::halt}});
    // What is checked here is the state, not the stack. 1.5 and 2.5 are exact in binary, so
    // comparing for equality is sound.
    m.program->run(context, store);
    EXPECT_EQ(state.clockValues()[3], 1.5);
    EXPECT_EQ(state.clockValues()[4], 2.5);
}

/// Three static processes and dynamic instances of template 0 in slots 3, 4
/// and 5, of which slot 4 has ended; a concrete state over them.
struct Dynamic : Machine
{
    // Indexed by slot, static processes included, so a test can reach the process behind a slot
    // number.
    std::vector<std::shared_ptr<Process>> all;
    std::unique_ptr<ConcreteState> state;

    Dynamic()
    {
        for (int k = 0; k < 6; ++k) {
            auto p = std::make_shared<Process>(1);
            Location* l = system->locations.create(static_cast<uint32_t>(k), 0, "l", {}, false, false, false);
            p->setLocation(0, l);
            p->initialLocation = l;
            // -1 marks a process that belongs to no dynamic template; 0 makes slots 3 to 5
            // instances of the template the tests ask for.
            p->dynamicTemplateIndex = k >= 3 ? 0 : -1;
            system->addProcess(p, k >= 3);
            all.push_back(p);
        }
        // Built after the processes are registered, since it is constructed from the system. The
        // loop below then gives the slots their locations; the null location is what makes slot 4
        // count as ended.
        state = std::make_unique<ConcreteState>(*system);
        for (int k = 0; k < 6; ++k) {
            state->setLocation(static_cast<std::size_t>(k), k == 4 ? nullptr : all[static_cast<std::size_t>(k)]->initialLocation);
        }
    }
};

// Counting and searching skip the ended slot 4: template 0 has instance 0 in slot 3 and instance 1
// in slot 5, and asking for instance 2 gives -1. For DynProcessIndex the instance number is pushed
// before the template.
TEST(DynamicInstructions, CountFindAndEndRunningInstances)
{
    Dynamic m;
    ConcreteEvalContext context{m.state.get()};
    const std::vector<std::pair<std::vector<Insn>, Outcome>> cases = {
        {{{op::push, {0}}, {op::NumOf}}, stack({2})},
        {{{op::push, {1}}, {op::NumOf}}, stack({0})},
        {{{op::push, {0}}, {op::push, {0}}, {op::DynProcessIndex}}, stack({3})},
        {{{op::push, {1}}, {op::push, {0}}, {op::DynProcessIndex}}, stack({5})},
        {{{op::push, {2}}, {op::push, {0}}, {op::DynProcessIndex}}, stack({-1})},
    };
    for (const auto& [code, expected] : cases) {
        std::vector<Insn> withHalt = code;
        withHalt.push_back({op::halt});
        EXPECT_EQ(m.run(context, m.emit(withHalt)), expected);
    }
    // exit pops the slot and pushes 0, leaving the 8 below it alone. It clears the location of
    // slot 3, so slot 5 is the one instance still running and NumOf drops from 2 to 1.
    const int32_t exit = m.emit({{op::push, {8}}, {op::push, {3}}, {op::exit}, {op::halt}});
    EXPECT_EQ(m.run(context, exit), stack({8, 0}));
    EXPECT_EQ(m.state->getLocation(3), nullptr);
    EXPECT_EQ(m.run(context, m.emit({{op::push, {0}}, {op::NumOf}, {op::halt}})), stack({1}));

    // Symbolic or stateless contexts are refused before the stack is touched.
    const int32_t numOf = m.emit({{op::push, {0}}, {op::NumOf}, {op::halt}});
    // The 1 is the index of NumOf in the emitted sequence, whose position the error has to carry.
    EXPECT_EQ(m.run(emptyEvaluationContext, numOf), error("NumOf is supported only in SMC", 1));
}

// DynamicEval runs a second fragment in the middle of a run. If the nested run used the stack
// space of the suspended one, the 11, 22, 1.5 and 2.5 waiting there would be overwritten and the
// final sums would be wrong.
TEST(DynamicInstructions, NestedRunsKeepTheSuspendedRunsStacks)
{
    Dynamic m;
    ConcreteEvalContext context{m.state.get()};
    // The instance expression of slot 5 is a fragment of the same Program
    // that needs stack room of its own, integers and doubles.
    const int32_t inner = m.emit({{op::push, {100}}, {op::push, {200}}, {op::push, {300}}, {op::plus}, {op::plus},
                                  dpush(9.0), dpush(8.0), {op::doublePlus}, {op::double2Int}, {op::plus},
                                  {op::halt}});
    // Becomes entry 0 of slot 5. Its value is 617: 300 + 200 + 100 is 600, 9.0 + 8.0 is 17, and
    // the converted 17 is added last.
    m.all[5]->dynamicEvaluations.push_back(m.program->makeExpression(inner, {}, {}));
    // The 0 selects the entry in dynamicEvaluations and the 5 the slot. The nested 617 is added to
    // 22, giving 639 above the untouched 11, and 1.5 + 2.5 gives 4.0.
    const int32_t outer = m.emit({{op::push, {11}}, {op::push, {22}}, dpush(1.5), dpush(2.5), {op::push, {0}},
                                  {op::push, {5}}, {op::DynamicEval}, {op::plus}, {op::doublePlus}, {op::halt}});
    EXPECT_EQ(m.run(context, outer, 1), stack({11, 22 + 617}, {4.0}));

    // Entries that do not exist are refused with the instruction's position.
    const int32_t missing = m.emit({{op::push, {3}}, {op::push, {5}}, {op::DynamicEval}, {op::halt}});
    // Slot 5 has a single entry, number 0, so entry 3 is refused; the message names the slot and
    // not the entry. The 2 is the index of DynamicEval.
    EXPECT_EQ(m.run(context, missing), error("No dynamic process in slot 5", 2));
}

// makeExpression recognises short sequences and returns a matching object instead of a fragment:
// push and halt give a Constant, a double push with doubleRet a DoubleConstant, and lid of a
// registered variable gives that variable. The comparisons between expressions are on pointers, so
// they ask for the same object and not just an equal one.
TEST(ProgramExpressions, ConstantsAndVariableReadsNeverEnterTheInterpreter)
{
    Machine m;
    auto x = m.system->makeStateVariable("x", 0, 10, 0, false);
    auto other = std::make_shared<Program>(m.system);

    const int32_t five = m.emit({{op::push, {5}}, {op::halt}});
    other->emit({}, op::push, 5);
    other->emit({}, op::halt);
    auto a = m.program->makeExpression(five, {}, {});
    auto b = other->makeExpression(0, {}, {});
    // Two programs over the same system yield the same Constant, so sharing reaches beyond a
    // single program.
    EXPECT_EQ(a, b);
    EXPECT_NE(dynamic_cast<Constant*>(a.get()), nullptr);
    EXPECT_EQ(a->evaluate(emptyEvaluationContext), 5);

    const int32_t half = m.emit({dpush(2.5), {op::doubleRet}, {op::halt}});
    auto d = m.program->makeExpression(half, {}, {});
    ASSERT_NE(dynamic_cast<DoubleConstant*>(d.get()), nullptr);
    EXPECT_EQ(m.program->makeExpression(m.emit({dpush(2.5), {op::doubleRet}, {op::halt}}), {}, {}), d);
    // Without doubleRet the sequence is not taken for a constant, although it pushes the same 2.5.
    auto notConstant = m.program->makeExpression(m.emit({dpush(2.5), {op::halt}}), {}, {});
    EXPECT_NE(dynamic_cast<ProgramExpression*>(notConstant.get()), nullptr);

    const int32_t read = m.emit({{op::lid, {x->getId()}}, {op::halt}});
    EXPECT_EQ(m.program->makeExpression(read, IntervalList{{x->getId(), x->getId()}}, {}), x);
    auto instanceVariable = m.system->makeStateVariable("d", 0, 3, 0, true);
    const int32_t dynamicRead = m.emit({{op::lid, {instanceVariable->getId()}}, {op::halt}});
    // The read list is empty here and the variable is still found, through the operand of lid.
    EXPECT_EQ(m.program->makeExpression(dynamicRead, {}, {}), instanceVariable);
    // A number outside the registry stays a fragment instead of a lookup past the end.
    const int32_t outside = m.emit({{op::lid, {instanceVariable->getId() + 5}}, {op::halt}});
    EXPECT_NE(dynamic_cast<ProgramExpression*>(m.program->makeExpression(outside, {}, {}).get()), nullptr);
}

// 0.0 and -0.0 compare equal, so a lookup by == would hand out one constant for both. NaN is
// unequal to itself and unordered under <, so it would be created anew each time or, in a map
// ordered by <, match any key it met. Constants have to be told apart in another way, with
// repeated values still giving the same object.
TEST(ProgramExpressions, SignedZerosAndNaNsKeepConstantsOfTheirOwn)
{
    Machine m;
    auto constantOf = [&](double value) {
        auto e = m.program->makeExpression(m.emit({dpush(value), {op::doubleRet}, {op::halt}}), {}, {});
        auto* c = dynamic_cast<DoubleConstant*>(e.get());
        EXPECT_NE(c, nullptr);
        return e;
    };
    auto zero = constantOf(0.0);
    auto negativeZero = constantOf(-0.0);
    EXPECT_NE(zero, negativeZero);
    // Comparing the value with 0.0 would pass for both zeros; the sign bit tells them apart.
    EXPECT_TRUE(std::signbit(dynamic_cast<DoubleConstant&>(*negativeZero).getValue()));
    EXPECT_EQ(constantOf(-0.0), negativeZero);
    auto nan = constantOf(std::nan(""));
    auto one = constantOf(1.0);
    EXPECT_NE(nan, one);
    // NaN and 1.0 are both known by now, so these repeats check that neither lookup lands on the
    // other.
    EXPECT_EQ(constantOf(std::nan("")), nan);
    EXPECT_EQ(constantOf(1.0), one);
    EXPECT_EQ(dynamic_cast<DoubleConstant&>(*one).getValue(), 1.0);
}

// The code and the read list decide the kind of a fragment: a plain or negated load of one double
// variable is solvable, a load plus a constant is not, and a fragment without reads counts as
// constant even when it writes.
TEST(ProgramExpressions, ShapesEvaluationAndErrors)
{
    Machine m;
    auto d = m.system->makeFPVariable("d", 1.5, false);
    auto x = m.system->makeStateVariable("x", 0, 10, 0, false);
    const IntervalList reads{{d->getId(), d->getId()}};

    const int32_t plain = m.emit({{op::push, {d->getId()}}, {op::doubleLoad}, {op::doubleRet}, {op::halt}});
    const int32_t negated = m.emit({{op::push, {d->getId()}}, {op::doubleLoad}, {op::doubleNeg}, {op::doubleRet},
                                    {op::halt}});
    const int32_t other = m.emit({{op::push, {d->getId()}}, {op::doubleLoad}, dpush(1), {op::doublePlus},
                                  {op::doubleRet}, {op::halt}});
    for (int32_t start : {plain, negated}) {
        auto e = m.program->makeExpression(start, reads, {});
        EXPECT_NE(dynamic_cast<SolvableProgramExpression*>(e.get()), nullptr);
        EXPECT_TRUE(e->isSolvable());
        EXPECT_FALSE(e->isConstant());
    }
    auto sum = m.program->makeExpression(other, reads, {});
    EXPECT_EQ(dynamic_cast<SolvableProgramExpression*>(sum.get()), nullptr);
    EXPECT_FALSE(sum->isSolvable());

    DiscreteState state{*m.system};
    EvaluationContext context{&state, nullptr};
    ASSERT_TRUE(d->setDoubleValue(context, 2.0));
    // doubleRet delivers its result through the context, so an older one is cleared first; d = 2.0
    // plus the constant 1 then gives 3.0.
    context.clearDoubleResult();
    sum->evaluate(context);
    EXPECT_EQ(context.getDoubleResult(), 3.0);

    // Writes but no reads: constant; nothing left on the stack: 0.
    const int32_t writing = m.emit({{op::storeIPop, {x->getId(), 4}}, {op::halt}});
    auto update = m.program->makeExpression(writing, {}, IntervalList{{x->getId(), x->getId()}});
    EXPECT_TRUE(update->isConstant());
    EXPECT_EQ(update->evaluate(context), 0);
    EXPECT_EQ(x->getValue(context), 4);
    auto* fragment = dynamic_cast<ProgramExpression*>(update.get());
    ASSERT_NE(fragment, nullptr);
    EXPECT_EQ(fragment->getWrites(), (IntervalList{{x->getId(), x->getId()}}));
    EXPECT_EQ(fragment->getStart(), writing);

    std::ostringstream text;
    update->print(text);
    // The listing shows the address, the raw words and then the mnemonic. storeIPop takes three
    // words, the opcode and two operands, so halt sits at writing + 3.
    EXPECT_EQ(text.str(), "Function {\n" + std::to_string(writing) + ": 25 " + std::to_string(x->getId()) +
                              " 4 \t\tstoreIPop " + std::to_string(x->getId()) + " 4\n" +
                              std::to_string(writing + 3) + ": 47 \t\t\thalt\n}\n");

    // Errors carry the instruction's position and -1 without a symbolic state.
    const int32_t failing = m.emit({{op::push, {1}}, {op::push, {0}}, {op::div}, {op::halt}});
    // Stands outside the try block: building the expression must not fail, and the error has to
    // come from evaluate.
    auto division = m.program->makeExpression(failing, {}, {});
    try {
        division->evaluate(context);
        // Reached when evaluate returns normally; without it a missing exception would go
        // unnoticed.
        ADD_FAILURE();
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "Division by zero");
        EXPECT_EQ(e.getPosition(), positionOf(2));
        EXPECT_EQ(e.getDetail(), "");
        EXPECT_EQ(e.getStateReference(), -1);
    }
}

// loose is a local object that no shared_ptr owns, and asking such an object for shared ownership
// of itself throws bad_weak_ptr. The sequence is a sum, not the lone push that becomes a Constant
// above, so a fragment tied to its program is needed.
TEST(ProgramExpressions, ProgramMustBeShared)
{
    Machine m;
    Program loose{m.system};
    loose.emit({}, op::push, 1);
    loose.emit({}, op::push, 2);
    loose.emit({}, op::plus);
    loose.emit({}, op::halt);
    EXPECT_THROW(loose.makeExpression(0, {}, {}), std::bad_weak_ptr);
}

}  // namespace
