/*
 * Runs short hand-assembled programs on the byte-code interpreter and compares the final stacks,
 * the variables or the error with what is expected. Many tests are tables of code and outcome
 * handed to runInstructionTable. Where variables matter, Variables supplies a state, and a prepare
 * function resets it before a run, because stores would otherwise leak into the next case. Tests
 * of jumps and calls note the program address before emitting code, then use it as a jump target
 * or store it in an entry variable. An expected error names its text and the failing instruction,
 * counted from 0.
 */
#include "machine.h"

#include "base/exceptions.h"
#include "system/concrete_state.h"
#include "system/discrete_state.h"
#include "system/evaluation_contexts.h"
#include "system/location.h"
#include "system/process.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using namespace bytecodetest;

TEST(Interpreter, IntegerArithmeticLogicAndStackInstructions)
{
    Machine m;
    // The left operand is pushed first, so 3, 10, minus gives -7. Results keep the low 32 bits:
    // 65536 * 65537 is 2^32 + 65536 and leaves 65536. Shift counts are taken modulo 32, so 33
    // shifts by 1. The least value divided by -1 has no int32 result and is undefined in C++, so
    // the interpreter has to treat it apart and give the wrapped value.
    const std::vector<InstructionCase> cases = {
        {"halt alone", {}, stack({})},
        {"push", {{op::push, {5}}}, stack({5})},
        {"pop", {{op::push, {5}}, {op::push, {7}}, {op::pop}}, stack({5})},
        {"plus wraps", {{op::push, {INT_MAX}}, {op::push, {1}}, {op::plus}}, stack({INT_MIN})},
        {"minus", {{op::push, {3}}, {op::push, {10}}, {op::minus}}, stack({-7})},
        {"minus wraps", {{op::push, {INT_MIN}}, {op::push, {1}}, {op::minus}}, stack({INT_MAX})},
        {"mult low bits", {{op::push, {65536}}, {op::push, {65537}}, {op::mult}}, stack({65536})},
        {"div toward zero", {{op::push, {7}}, {op::push, {-2}}, {op::div}}, stack({-3})},
        {"mod sign of dividend", {{op::push, {7}}, {op::push, {-2}}, {op::mod}}, stack({1})},
        {"mod negative", {{op::push, {-7}}, {op::push, {2}}, {op::mod}}, stack({-1})},
        {"least value div -1 wraps", {{op::push, {INT_MIN}}, {op::push, {-1}}, {op::div}}, stack({INT_MIN})},
        {"least value mod -1", {{op::push, {INT_MIN}}, {op::push, {-1}}, {op::mod}}, stack({0})},
        {"band", {{op::push, {12}}, {op::push, {10}}, {op::band}}, stack({8})},
        {"bor", {{op::push, {12}}, {op::push, {10}}, {op::bor}}, stack({14})},
        {"bxor", {{op::push, {12}}, {op::push, {10}}, {op::bxor}}, stack({6})},
        {"blsh modulo 32", {{op::push, {1}}, {op::push, {33}}, {op::blsh}}, stack({2})},
        {"blsh into sign", {{op::push, {1}}, {op::push, {31}}, {op::blsh}}, stack({INT_MIN})},
        {"brsh copies sign", {{op::push, {-8}}, {op::push, {1}}, {op::brsh}}, stack({-4})},
        {"brsh modulo 32", {{op::push, {-8}}, {op::push, {32}}, {op::brsh}}, stack({-8})},
        {"and", {{op::push, {5}}, {op::push, {0}}, {op::and_}}, stack({0})},
        {"and both", {{op::push, {5}}, {op::push, {-1}}, {op::and_}}, stack({1})},
        {"xor both true", {{op::push, {5}}, {op::push, {-3}}, {op::xor_}}, stack({0})},
        {"xor one", {{op::push, {0}}, {op::push, {4}}, {op::xor_}}, stack({1})},
        {"lt signed", {{op::push, {-1}}, {op::push, {0}}, {op::lt}}, stack({1})},
        {"le equal", {{op::push, {3}}, {op::push, {3}}, {op::le}}, stack({1})},
        {"eq", {{op::push, {3}}, {op::push, {4}}, {op::eq}}, stack({0})},
        {"min", {{op::push, {3}}, {op::push, {-4}}, {op::min}}, stack({-4})},
        {"max", {{op::push, {3}}, {op::push, {-4}}, {op::max}}, stack({3})},
        {"uminus least value", {{op::push, {INT_MIN}}, {op::uminus}}, stack({INT_MIN})},
        {"uminus", {{op::push, {9}}, {op::uminus}}, stack({-9})},
        {"not zero", {{op::push, {0}}, {op::not_}}, stack({1})},
        {"not other", {{op::push, {-5}}, {op::not_}}, stack({0})},
        {"copy", {{op::push, {4}}, {op::copy}}, stack({4, 4})},
        {"swap", {{op::push, {1}}, {op::push, {2}}, {op::swap}}, stack({2, 1})},
        {"abs", {{op::push, {-6}}, {op::abs}}, stack({6})},
        {"abs least value", {{op::push, {INT_MIN}}, {op::abs}}, stack({INT_MIN})},
        {"nop", {{op::push, {1}}, {op::nop}, {op::nop}}, stack({1})},
        {"values beneath stay", {{op::push, {1}}, {op::push, {2}}, {op::push, {3}}, {op::plus}}, stack({1, 5})},
        {"assert passes and pops", {{op::push, {1}}, {op::push, {2}}, {op::assert_}}, stack({1})},
    };
    runInstructionTable(m, emptyEvaluationContext, cases);
}

TEST(Interpreter, JumpsTakeAbsoluteAddresses)
{
    Machine m;
    // 0: push 1; 2: jmpz 9; 4: push 10; 6: jmp 11; 8: nop; 9: push 20; 11: halt
    m.program->emit(positionOf(0), op::nop);
    // The nop before this makes start differ from 0, so a jump that took its operand relative to
    // the start of the code would land elsewhere.
    const int32_t start = m.program->getAddress();
    // With two words for each instruction before the halt, the offsets from start are: push 7 at
    // 0, the condition at 2, jmpz at 4, push 10 at 6, jmp at 8, push 20 at 10 and halt at 12.
    auto code = [&](int32_t condition) {
        // Drops the code of the previous call, so both versions lie at the same address and start
        // stays valid.
        m.program->truncate(start);
        m.program->emit({}, op::push, 7);
        m.program->emit({}, op::push, condition);
        m.program->emit({}, op::jmpz, start + 10);
        m.program->emit({}, op::push, 10);
        // Skips the push of 20; without this jump the fall-through path would leave both 10 and
        // 20.
        m.program->emit({}, op::jmp, start + 12);
        m.program->emit({}, op::push, 20);
        m.program->emit({}, op::halt);
    };
    code(1);
    EXPECT_EQ(m.run(emptyEvaluationContext, start), stack({7, 10}));  // falls through, the value is gone
    // A zero condition jumps to offset 10. The 7 pushed first shows that jmpz takes its condition
    // and nothing beneath it.
    code(0);
    EXPECT_EQ(m.run(emptyEvaluationContext, start), stack({7, 20}));
}

TEST(Interpreter, RunTimeErrorsCarryTheFailingInstructionsPosition)
{
    Machine m;
    // The operands of array are the element count, the element size and the lower bound, and the
    // index on the stack counts from 0. With 5, 1, 1 an index of 5 is reported as 5 + 1 = 6,
    // outside 1..5. A valid index is scaled and added to the base: 20 + 2 * 3 = 26 for elements of
    // size 3.
    const std::vector<InstructionCase> cases = {
        {"div by zero", {{op::push, {7}}, {op::push, {0}}, {op::div}}, error("Division by zero", 2)},
        {"mod by zero", {{op::push, {7}}, {op::push, {0}}, {op::mod}}, error("Division by zero", 2)},
        {"left shift negative", {{op::push, {1}}, {op::push, {-1}}, {op::blsh}},
         error("Left shift count is negative", 2)},
        {"right shift negative", {{op::push, {1}}, {op::push, {-1}}, {op::brsh}},
         error("Right shift count is negative", 2)},
        {"assert", {{op::push, {0}}, {op::assert_}}, error("Assertion failure", 1)},
        {"index too high", {{op::push, {20}}, {op::push, {5}}, {op::array, {5, 1, 1}}},
         error("Index value 6 is out of range. Array range = 1..5", 2)},
        {"index negative", {{op::push, {20}}, {op::push, {-1}}, {op::array, {3, 2, -4}}},
         error("Index value -5 is out of range. Array range = -4..-2", 2)},
        {"index in range", {{op::push, {20}}, {op::push, {4}}, {op::array, {5, 1, 1}}}, stack({24})},
        {"element size", {{op::push, {20}}, {op::push, {2}}, {op::array, {4, 3, 0}}}, stack({26})},
        {"cdexpri", {{op::cdexpri, {}}}, error("Instruction cdexpri is not supported", 0)},
        {"return outside a call", {{op::push, {1}}, {op::return_}}, error("Return outside a function call", 1)},
        {"spawn without concrete state", {{op::push, {0}}, {op::spawn}}, error("Spawn is supported only in SMC", 1)},
        {"exit without concrete state", {{op::push, {0}}, {op::exit}}, error("Exit is supported only in SMC", 1)},
        {"NumOf without concrete state", {{op::push, {0}}, {op::NumOf}}, error("NumOf is supported only in SMC", 1)},
        {"DynamicEval without concrete state", {{op::push, {0}}, {op::push, {0}}, {op::DynamicEval}},
         error("Dynamic processes are supported only in SMC", 2)},
        {"DynProcessIndex without concrete state", {{op::push, {0}}, {op::push, {0}}, {op::DynProcessIndex}},
         error("Dynamic processes are supported only in SMC", 2)},
    };
    // cdexpri has four words; reserve and patch it.
    for (const InstructionCase& c : cases) {
        // The table entry has no operands, so it cannot be emitted as it stands and serves here
        // for its name and expected error.
        if (c.code.size() == 1 && c.code[0].opcode == op::cdexpri) {
            // Five words are the opcode and its four operands. The operands are not set, as the
            // instruction is refused at position 0 whatever they hold.
            const int32_t start = m.program->reserve(positionOf(0), 5);
            m.program->setOpcode(start, op::cdexpri);
            m.program->emit(positionOf(1), op::halt);
            EXPECT_EQ(m.run(emptyEvaluationContext, start), c.expected) << c.name;
            continue;
        }
        // A table of one case, which keeps the order of the list around the special case above.
        runInstructionTable(m, emptyEvaluationContext, {c});
    }
}

/// A System with variables x in [0, 10], y in [-5, 5], a[0..2] in [0, 3] and
/// z in [0, 100] (numbers 2, 3, 4-6, 7 after the two clocks).
struct Variables : Machine
{
    // The variables are numbered in the order of creation. a[0] to a[2] must stay next to each
    // other, because loadN, storeN, assignN and compareN work on consecutive numbers.
    std::shared_ptr<Variable> x = system->makeStateVariable("x", 0, 10, 0, false);
    std::shared_ptr<Variable> y = system->makeStateVariable("y", -5, 5, 0, false);
    std::shared_ptr<Variable> a0 = system->makeStateVariable("a[0]", 0, 3, 0, false);
    std::shared_ptr<Variable> a1 = system->makeStateVariable("a[1]", 0, 3, 0, false);
    std::shared_ptr<Variable> a2 = system->makeStateVariable("a[2]", 0, 3, 0, false);
    // Besides being a plain variable, z holds the code address of a function in the call tests, so
    // that address must not exceed 100.
    std::shared_ptr<Variable> z = system->makeStateVariable("z", 0, 100, 0, false);
    // A second entry variable for nested calls. It comes after z so that the numbers of the others
    // stay as described.
    std::shared_ptr<Variable> w = system->makeStateVariable("w", 0, 10000, 0, false);
    std::shared_ptr<Variable> seven = system->makeConstant(7, false);
    // Must follow all the variables: members are initialised in the order of declaration, and the
    // state is created from the system as it is at that point.
    DiscreteState state{*system};
    EvaluationContext context{&state, nullptr};

    int32_t X() const { return x->getId(); }
    int32_t value(const std::shared_ptr<Variable>& v) { return v->getValue(context); }
    // Assigns in the order x, y, a0, a1, a2, z. A shorter list leaves the remaining variables
    // alone; more than six values are not allowed. w is not covered and has to be set separately.
    void set(std::vector<int32_t> values)
    {
        const std::shared_ptr<Variable>* all[] = {&x, &y, &a0, &a1, &a2, &z};
        for (std::size_t k = 0; k < values.size(); ++k) {
            // setValue reports a value out of range by returning false. The assertion then ends
            // this helper, not the calling test.
            ASSERT_TRUE((*all[k])->setValue(context, values[k]));
        }
    }
};

TEST(Interpreter, VariableLoadsAndStores)
{
    Variables v;
    // Two clocks take the numbers 0 and 1, so the first variable made here gets 2.
    ASSERT_EQ(v.X(), 2);
    const int32_t A = v.a0->getId();
    // Gives each variable a value of its own within its range, so that a load from a wrong
    // variable shows.
    auto prepare = [&] { v.set({4, -2, 1, 2, 3, 50}); };
    // These cases check just what remains on the stack. Storing instructions leave the target's
    // number there, except storeIPop, which leaves nothing. A count of 0 still takes the operands
    // it does not need: loadN drops the number, assignN drops the source, and compareN finds two
    // empty ranges equal.
    const std::vector<InstructionCase> cases = {
        {"load", {{op::push, {v.X()}}, {op::load}}, stack({4})},
        {"lid", {{op::push, {9}}, {op::lid, {3}}}, stack({9, -2})},
        {"lid constant", {{op::lid, {v.seven->getId()}}}, stack({7})},
        {"loadN in increasing order", {{op::push, {A}}, {op::loadN, {3}}}, stack({1, 2, 3})},
        {"loadN 0 only pops", {{op::push, {9}}, {op::push, {A}}, {op::loadN, {0}}}, stack({9})},
        {"store leaves the number", {{op::push, {v.X()}}, {op::push, {9}}, {op::store}}, stack({v.X()})},
        {"storeN leaves the number", {{op::push, {A}}, {op::push, {3}}, {op::push, {2}}, {op::push, {1}},
                                      {op::storeN, {3}}},
         stack({A})},
        {"storeN 0", {{op::push, {A}}, {op::storeN, {0}}}, stack({A})},
        {"storeI", {{op::storeI, {v.X(), 8}}}, stack({v.X()})},
        {"storeIPop", {{op::push, {1}}, {op::storeIPop, {v.X(), 8}}}, stack({1})},
        {"assignN", {{op::push, {A}}, {op::push, {A + 1}}, {op::assignN, {2}}}, stack({A})},
        {"assignN 0 pops the source", {{op::push, {A}}, {op::push, {A + 1}}, {op::assignN, {0}}}, stack({A})},
        {"increment", {{op::push, {v.X()}}, {op::push, {3}}, {op::increment}}, stack({v.X()})},
        {"compareN equal", {{op::push, {A}}, {op::push, {A}}, {op::compareN, {3}}}, stack({1})},
        {"compareN differ", {{op::push, {A}}, {op::push, {A + 1}}, {op::compareN, {2}}}, stack({0})},
        {"compareN 0", {{op::push, {A}}, {op::push, {v.X()}}, {op::compareN, {0}}}, stack({1})},
    };
    runInstructionTable(v, v.context, cases, prepare);

    // A stack does not show what was stored, so these cases compare the variables after the run.
    struct Effect
    {
        const char* name;
        std::vector<Insn> code;
        std::vector<int32_t> values;  // x y a0 a1 a2 z afterwards
    };
    // storeN puts the value pushed first into the lowest element, so 3, 2, 1 become a[0] = 3, a[1]
    // = 2, a[2] = 1. The assignN case overlaps: moving a[1], a[2] down turns 1, 2, 3 into 2, 3, 3,
    // while copying from the top end would give 3, 3, 3. The increment takes y from -2 to -5,
    // exactly its lower bound.
    const std::vector<Effect> effects = {
        {"store", {{op::push, {v.X()}}, {op::push, {9}}, {op::store}}, {9, -2, 1, 2, 3, 50}},
        {"storeN", {{op::push, {A}}, {op::push, {3}}, {op::push, {2}}, {op::push, {1}}, {op::storeN, {3}}},
         {4, -2, 3, 2, 1, 50}},
        {"storeI", {{op::storeI, {v.z->getId(), 8}}}, {4, -2, 1, 2, 3, 8}},
        {"assignN", {{op::push, {A}}, {op::push, {A + 1}}, {op::assignN, {2}}}, {4, -2, 2, 3, 3, 50}},
        {"increment", {{op::push, {v.y->getId()}}, {op::push, {-3}}, {op::increment}}, {4, -5, 1, 2, 3, 50}},
    };
    for (const Effect& e : effects) {
        std::vector<Insn> code = e.code;
        // The code goes straight to emit and runOnce, so the halt has to be added here.
        code.push_back({op::halt});
        const int32_t start = v.emit(code);
        // Needed before each run, since the stores of the previous effect are still in the shared
        // state.
        prepare();
        v.runOnce(v.context, start, false, 0);
        const std::vector<int32_t> after = {v.value(v.x), v.value(v.y), v.value(v.a0), v.value(v.a1), v.value(v.a2),
                                            v.value(v.z)};
        EXPECT_EQ(after, e.values) << e.name;
    }
}

TEST(Interpreter, RefusedStoresNameValueAndVariableAndKeepEarlierStores)
{
    Variables v;
    const int32_t A = v.a0->getId();
    auto prepare = [&] { v.set({4, -2, 1, 2, 3, 50}); };
    // Each error names the value that was refused, except for increment, which names the variable
    // alone: 4 + 7 = 11 exceeds the 10 allowed for x. In the storeN case 7 is too large for a[1],
    // and the position is 4, that of storeN and not of the push that supplied the 7. assignN
    // copies the 50 of z into a[0], which takes at most 3.
    const std::vector<InstructionCase> cases = {
        {"store", {{op::push, {v.X()}}, {op::push, {11}}, {op::store}},
         error("Assignment of value '11' to variable 'x' is out of range", 2)},
        {"storeI", {{op::push, {0}}, {op::storeI, {v.X(), -1}}},
         error("Assignment of value '-1' to variable 'x' is out of range", 1)},
        {"storeIPop", {{op::storeIPop, {v.y->getId(), 6}}},
         error("Assignment of value '6' to variable 'y' is out of range", 0)},
        {"storeN second", {{op::push, {A}}, {op::push, {0}}, {op::push, {7}}, {op::push, {1}}, {op::storeN, {3}}},
         error("Assignment of value '7' to variable 'a[1]' is out of range", 4)},
        {"assignN", {{op::push, {A}}, {op::push, {v.z->getId()}}, {op::assignN, {1}}},
         error("Assignment of value '50' to variable 'a[0]' is out of range", 2)},
        {"increment", {{op::push, {v.X()}}, {op::push, {7}}, {op::increment}},
         error("Increment variable 'x' is out of range", 2)},
    };
    runInstructionTable(v, v.context, cases, prepare);

    // The first store of the storeN went through, the others did not.
    const int32_t start = v.emit({{op::push, {A}}, {op::push, {0}}, {op::push, {7}}, {op::push, {1}},
                                  {op::storeN, {3}}, {op::halt}});
    // The table runs changed the variables; the checks below need the values 1, 2, 3 back in the
    // array.
    prepare();
    v.runOnce(v.context, start, false, 0);
    EXPECT_EQ(v.value(v.a0), 0);
    // The 7 was refused, so a[1] keeps its old 2.
    EXPECT_EQ(v.value(v.a1), 2);
    // The 1 meant for a[2] would have fitted, so the old 3 proves that storeN stops at the first
    // refused value.
    EXPECT_EQ(v.value(v.a2), 3);
    EXPECT_EQ(v.value(v.x), 4);
}

TEST(Interpreter, CallsKeepTheCallersStackAndRecursionStopsWithAnError)
{
    Variables v;
    // A function that pushes three values and returns; its entry in z.
    const int32_t function = v.program->getAddress();
    // The three values are left on the stack on purpose: return has to drop them, or they would
    // show between 42 and 5.
    v.program->emit({}, op::push, 1);
    v.program->emit({}, op::push, 2);
    v.program->emit({}, op::push, 3);
    v.program->emit({}, op::return_);
    // call takes the number of the entry variable and goes to the address stored there. The 42
    // below and the 5 pushed afterwards show that the caller's stack is intact and that it resumes
    // behind the call.
    const int32_t caller = v.emit({{op::push, {42}}, {op::push, {v.z->getId()}}, {op::call}, {op::push, {5}},
                                   {op::halt}});
    auto prepare = [&] { ASSERT_TRUE(v.z->setValue(v.context, function)); };
    EXPECT_EQ(v.run(v.context, caller, 0, prepare), stack({42, 5}));

    // Nested calls: f calls g, g returns 7 through x; each return drops what
    // its function left.
    const int32_t g = v.program->getAddress();
    // g hands back its result through x and leaves nothing on the stack, as values left there do
    // not survive the return.
    v.program->emit({}, op::storeIPop, v.X(), 7);
    v.program->emit({}, op::return_);
    const int32_t f = v.program->getAddress();
    // The 99 lies under the call of g and is still there when f returns, so f's return must drop
    // it.
    v.program->emit({}, op::push, 99);
    v.program->emit({}, op::push, v.w->getId());
    v.program->emit({}, op::call);
    v.program->emit({}, op::return_);
    const int32_t nested = v.emit({{op::push, {v.z->getId()}}, {op::call}, {op::lid, {v.X()}}, {op::halt}});
    // x is reset to 0, so the 7 read after the call can come only from g. The address of f goes
    // into z as the sixth value; that of g needs its own store because set does not reach w.
    auto prepareNested = [&] {
        v.set({0, 0, 0, 0, 0, f});
        ASSERT_TRUE(v.w->setValue(v.context, g));
    };
    EXPECT_EQ(v.run(v.context, nested, 0, prepareNested), stack({7}));

    // A function that calls itself forever must fail at a call, not overrun.
    const int32_t recursive = v.program->getAddress();
    // Each level leaves a 1 on the stack before it calls itself, so the stack grows with the
    // depth. The return below is never reached.
    v.program->emit(positionOf(7), op::push, 1);
    v.program->emit(positionOf(8), op::push, v.z->getId());
    v.program->emit(positionOf(9), op::call);
    v.program->emit({}, op::return_);
    const int32_t start = v.emit({{op::push, {v.z->getId()}}, {op::call}, {op::halt}});
    auto prepareRecursive = [&] { ASSERT_TRUE(v.z->setValue(v.context, recursive)); };
    // Position 9 is that of the call inside the function. The outer call has a lower number, so
    // the error must come from a nested one.
    EXPECT_EQ(v.run(v.context, start, 0, prepareRecursive),
              error("Stack overflow: function calls nested too deeply", 9));
}

TEST(Interpreter, ProgramsWhoseNeedMeetsTheStackCapacityRunAndCall)
{
    // The need is a running sum over the whole program, so it meets the
    // capacity in programs of ordinary size; neither a plain run nor a
    // single call may then be refused.
    for (const int32_t pushes : {1021, 1022, 1023, 1024, 2046, 2047}) {
        // A fresh machine for each count, because the need adds up over all the code emitted into
        // a program.
        Variables v;
        const int32_t function = v.program->getAddress();
        v.program->emit({}, op::push, 1);
        v.program->emit({}, op::return_);
        // The program holds as many push instructions as the loop variable says: one in the
        // function, one for the entry variable and pushes - 2 in the loop below. For 1021 that is
        // 1 + 1 + 1019.
        std::vector<Insn> code{{op::push, {v.z->getId()}}, {op::call}};
        for (int32_t k = 2; k < pushes; ++k) {
            code.push_back({op::push, {k}});
        }
        code.push_back({op::halt});
        const int32_t start = v.emit(code);
        // The values 2 to pushes - 1 stay. The function's 1 is dropped by its return, and the
        // entry variable's number is taken by call.
        std::vector<int32_t> expected;
        for (int32_t k = 2; k < pushes; ++k) {
            expected.push_back(k);
        }
        auto prepare = [&] { ASSERT_TRUE(v.z->setValue(v.context, function)); };
        EXPECT_EQ(v.run(v.context, start, 0, prepare), stack(expected))
            << pushes << " pushes, need " << v.program->getIntStackNeed();
        // The capacity must be strictly greater than the need, also for counts right at and beside
        // 1024 and 2048.
        EXPECT_GT(v.program->getIntStackCapacity(), v.program->getIntStackNeed()) << pushes << " pushes";
    }

    // A program whose need alone passes the nesting maximum still calls.
    Variables v;
    const int32_t function = v.program->getAddress();
    v.program->emit({}, op::push, 1);
    v.program->emit({}, op::return_);
    v.program->emit({}, op::loadN, static_cast<int32_t>(Program::maximumNestedStack) + 5);  // never run
    v.program->emit({}, op::halt);
    // The real depth of this run is tiny. The large need comes only from the loadN operand emitted
    // above, and the call must not be refused on account of it.
    const int32_t start = v.emit({{op::push, {v.z->getId()}}, {op::call}, {op::push, {3}}, {op::halt}});
    auto prepare = [&] { ASSERT_TRUE(v.z->setValue(v.context, function)); };
    EXPECT_EQ(v.run(v.context, start, 0, prepare), stack({3}));
}

TEST(Interpreter, InstructionBudgetEndsEndlessLoopsAtTheLastInstruction)
{
    Machine m;
    const int32_t start = m.program->getAddress();
    m.program->emit(positionOf(0), op::nop);
    // Jumps back to the nop, so the positions of the executed instructions alternate between 0 and
    // 1.
    m.program->emit(positionOf(1), op::jmp, start);
    // Counting starts near the limit so that the test stays short: 5 more
    // instructions run, and the sixth dispatch fails after the jmp.
    m.program->setInitialInstructionCount(0xFFFFFFFFu - 6);
    EXPECT_EQ(m.run(emptyEvaluationContext, start), error("Instructions limit (4B) reached, infinite loop?", 1));
    m.program->setInitialInstructionCount(0xFFFFFFFFu - 5);
    // With a budget smaller by one, the loop ends one instruction earlier, and the error moves
    // from the jmp to the nop.
    EXPECT_EQ(m.run(emptyEvaluationContext, start), error("Instructions limit (4B) reached, infinite loop?", 0));
    // Every executed instruction counts, nop included.
    const int32_t counted = m.emit({{op::push, {1}}, {op::nop}, {op::nop}, {op::pop}, {op::halt}});
    m.program->run(emptyEvaluationContext, counted);
    // The five are push, two nops, pop and halt. The starting count is still the one set near the
    // limit, so the result has to be the number of instructions in this run and not the raw
    // counter.
    EXPECT_EQ(m.program->getLastInstructionCount(), 5u);
    // A halt is never counted against the budget.
    const int32_t halting = m.emit({{op::push, {1}}, {op::halt}});
    m.program->setInitialInstructionCount(0xFFFFFFFFu - 2);
    EXPECT_EQ(m.run(emptyEvaluationContext, halting), stack({1}));
    m.program->setInitialInstructionCount(1);
}

TEST(Interpreter, RunsStartAtTheBottomWhateverEarlierRunsLeft)
{
    Machine m;
    // Leaves three integers and one double behind, so that the next program starts on used stacks.
    const int32_t deep = m.emit({{op::push, {1}}, {op::push, {2}}, {op::push, {3}}, dpush(1.5), {op::halt}});
    const int32_t shallow = m.emit({{op::halt}});
    EXPECT_EQ(m.run(emptyEvaluationContext, deep, 1), stack({1, 2, 3}, {1.5}));
    // shallow does nothing but halt, so a result other than 0 would be a value left by deep.
    EXPECT_EQ(m.program->run(emptyEvaluationContext, shallow), 0);
    // deep had put a 1 in the bottom slot, which must read as 0 again after an empty run.
    EXPECT_EQ(m.program->intStackAt(0), 0);
    // With no doubles left, the result pointer stands at the very start of the double stack.
    EXPECT_EQ(m.program->getDoubleResult(), m.program->getDoubleStack().data());
    EXPECT_EQ(m.run(emptyEvaluationContext, deep, 1), stack({1, 2, 3}, {1.5}));

    const int32_t onlyDouble = m.emit({dpush(2.5), {op::halt}});
    EXPECT_EQ(m.program->run(emptyEvaluationContext, onlyDouble), 0);
    // One double moves the pointer one place up from the start, while the integer result stays 0.
    // The pointer thus marks the place after the last value, and doubleResultValue reads the value
    // below it.
    EXPECT_EQ(m.program->getDoubleResult(), m.program->getDoubleStack().data() + 1);
    EXPECT_EQ(m.program->doubleResultValue(), 2.5);
}

TEST(Interpreter, LoadLPushesTheLocationNumberAboveTheStack)
{
    Machine m;
    auto process = std::make_shared<Process>(2);
    // The second argument is the number of the location within its process and matches the index
    // given to setLocation. It is this number that loadL pushes.
    Location* l0 = m.system->locations.create(0, 0, "idle", {}, false, false, false);
    Location* l1 = m.system->locations.create(0, 1, "busy", {}, false, false, false);
    process->setLocation(0, l0);
    process->setLocation(1, l1);
    process->initialLocation = l0;
    m.system->addProcess(process, false);
    // Created after addProcess, since the state is built from the system and must know the
    // process.
    DiscreteState state{*m.system};
    // Moves away from the initial location, whose number 0 would not show whether loadL reads the
    // state.
    state.setLocation(0, l1);
    EvaluationContext context{&state, nullptr};
    // The 3 below makes the result depend on both stack slots: 3 + 1 = 4 for busy, and 3 - 1 = 2
    // once there is no location.
    const int32_t start = m.emit({{op::push, {3}}, {op::loadL, {0}}, {op::plus}, {op::halt}});
    EXPECT_EQ(m.run(context, start), stack({4}));
    state.setLocation(0, nullptr);
    EXPECT_EQ(m.run(context, start), stack({2}));  // an ended instance has no location: -1
}

#ifdef ZORVEL_DEBUG_BUILD
TEST(Interpreter, DebugBuildsCheckEveryInstruction)
{
    Machine m;
    // Reserving raw words is a way to place a number in the code that emit would not produce as an
    // instruction.
    const int32_t start = m.program->reserve({}, 2);
    // Overwrites the opcode word with 200, which the check before execution must reject by
    // throwing Bug.
    m.program->setWord(start, 200);
    m.program->emit({}, op::halt);
    EXPECT_THROW(m.program->run(emptyEvaluationContext, start), Bug);
    // The first pop already finds an empty stack; the check must throw instead of letting the
    // stack pointer go below the bottom.
    const int32_t popping = m.emit({{op::pop}, {op::pop}, {op::halt}});
    EXPECT_THROW(m.program->run(emptyEvaluationContext, popping), Bug);
}
#endif

}  // namespace
