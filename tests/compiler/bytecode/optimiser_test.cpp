/*
 * Checks that the rewriting done while code is emitted gives the expected words and keeps the
 * effect of the code. Most tests build a Machine with the optimiser on, emit instructions one at a
 * time and compare the program's words with those of the expected instructions. The rules look
 * back over a window of recent instructions, which getAddress and beginFragment cut off, so pieces
 * that share a program are kept apart that way. The last test runs code with and without the
 * optimiser and compares the clocks left behind.
 */
#include "machine.h"

#include "system/concrete_state.h"
#include "system/discrete_state.h"
#include "system/evaluation_contexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace bytecodetest;

/// The words of instructions as written.
std::vector<int32_t> wordsOf(const std::vector<Insn>& code)
{
    // An instruction is its opcode word followed by its operand words: push 3 gives two words,
    // dpush(1.5) three.
    std::vector<int32_t> words;
    for (const Insn& i : code) {
        words.push_back(i.opcode);
        words.insert(words.end(), i.arguments.begin(), i.arguments.end());
    }
    return words;
}

/// The listing of a code range, for readable failure messages.
std::string listing(const Program& program, int32_t from)
{
    std::ostringstream os;
    // The step is the length of the instruction, so the start must be an instruction's address; an
    // operand word would be taken for an opcode.
    for (int32_t a = from; a < program.codeSize(); a += 1 + Program::argumentCount(program.wordAt(a))) {
        program.disassembleInstruction(os, a);
    }
    return os.str();
}

// Instructions emitted in order, and the whole of what must stand in the program afterwards. Rows
// with two equal lists show where the optimiser must hold back.
struct Rule
{
    const char* name;
    std::vector<Insn> emitted;
    std::vector<Insn> expected;
};

// The comparison is by words, so doubles are compared by their bits: -0.0 differs from 0.0, and
// the NaN row can match at all.
TEST(Optimiser, RulesAsBeforeAndAfterCode)
{
    Machine m{true};
    auto constant = m.system->makeConstant(42, false);
    auto dynamicConstant = m.system->makeConstant(43, true);
    auto x = m.system->makeStateVariable("x", 0, 10, 0, false);
    const int32_t C = constant->getId();
    const int32_t X = x->getId();
    const int32_t dynamicId = dynamicConstant->getId();
    // In cexpri the last operand is 2 * 5 + 1 = 11 for the non-strict bound 5 and 2 * 5 = 10 for
    // the strict one. The xor of 3 and 5 is 0 because both count as true; a bitwise one would be
    // 6. The array row turns 20 and index 3 into 20 + 3 * 2 = 26, while index 4 stays unfolded.
    // Adding -0.0 can be dropped because it changes no number, whereas adding 0.0 would turn -0.0
    // into 0.0.
    const std::vector<Rule> rules = {
        {"cexpri non-strict", {{op::push, {1}}, {op::push, {0}}, {op::push, {5}}, {op::cexpr, {0}}},
         {{op::cexpri, {1, 0, 11}}}},
        {"cexpri strict", {{op::push, {1}}, {op::push, {0}}, {op::push, {5}}, {op::cexpr, {1}}},
         {{op::cexpri, {1, 0, 10}}}},
        {"plus", {{op::push, {1}}, {op::push, {2}}, {op::plus}}, {{op::push, {3}}}},
        {"plus wraps", {{op::push, {INT32_MAX}}, {op::push, {1}}, {op::plus}}, {{op::push, {INT32_MIN}}}},
        {"lt", {{op::push, {3}}, {op::push, {5}}, {op::lt}}, {{op::push, {1}}}},
        {"and", {{op::push, {3}}, {op::push, {0}}, {op::and_}}, {{op::push, {0}}}},
        {"xor", {{op::push, {3}}, {op::push, {5}}, {op::xor_}}, {{op::push, {0}}}},
        {"min", {{op::push, {3}}, {op::push, {-5}}, {op::min}}, {{op::push, {-5}}}},
        {"chain", {{op::push, {2}}, {op::push, {3}}, {op::plus}, {op::push, {4}}, {op::mult}}, {{op::push, {20}}}},
        {"div is never folded", {{op::push, {7}}, {op::push, {0}}, {op::div}},
         {{op::push, {7}}, {op::push, {0}}, {op::div}}},
        {"shifts are never folded", {{op::push, {1}}, {op::push, {3}}, {op::blsh}},
         {{op::push, {1}}, {op::push, {3}}, {op::blsh}}},
        {"rational2Double", {{op::push, {7}}, {op::push, {2}}, {op::rational2Double}}, {dpush(3.5)}},
        {"swap of pushes", {{op::lid, {X}}, {op::push, {2}}, {op::swap}}, {{op::push, {2}}, {op::lid, {X}}}},
        {"double negation", {{op::lid, {X}}, {op::push, {2}}, {op::lt}, {op::not_}, {op::not_}},
         {{op::lid, {X}}, {op::push, {2}}, {op::lt}}},
        {"storeI", {{op::push, {X}}, {op::push, {4}}, {op::store}}, {{op::storeI, {X, 4}}}},
        {"storeIPop", {{op::push, {X}}, {op::push, {4}}, {op::store}, {op::pop}}, {{op::storeIPop, {X, 4}}}},
        {"double plus", {dpush(1.5), dpush(2), {op::doublePlus}}, {dpush(3.5)}},
        {"double pow", {dpush(-8), dpush(2), {op::doublePow}}, {dpush(64)}},
        {"double min", {dpush(1), dpush(-0.5), {op::doubleMin}}, {dpush(-0.5)}},
        {"pow 1 goes", {{op::lid, {X}}, {op::int2Double}, dpush(1), {op::doublePow}}, {{op::lid, {X}}, {op::int2Double}}},
        {"pow 0.5 is sqrt", {{op::lid, {X}}, {op::int2Double}, dpush(0.5), {op::doublePow}},
         {{op::lid, {X}}, {op::int2Double}, {op::doubleSqrt}}},
        {"pow third is cbrt", {{op::lid, {X}}, {op::int2Double}, dpush(0.3333333333333333), {op::doublePow}},
         {{op::lid, {X}}, {op::int2Double}, {op::doubleCbrt}}},
        {"pow 3 is powInt", {{op::lid, {X}}, {op::int2Double}, dpush(3), {op::doublePow}},
         {{op::lid, {X}}, {op::int2Double}, {op::push, {3}}, {op::doublePowInt}}},
        {"pow 2.5 stays", {{op::lid, {X}}, {op::int2Double}, dpush(2.5), {op::doublePow}},
         {{op::lid, {X}}, {op::int2Double}, dpush(2.5), {op::doublePow}}},
        {"mul by one", {{op::lid, {X}}, {op::int2Double}, dpush(1), {op::doubleMul}}, {{op::lid, {X}}, {op::int2Double}}},
        {"plus negative zero", {{op::lid, {X}}, {op::int2Double}, dpush(-0.0), {op::doublePlus}},
         {{op::lid, {X}}, {op::int2Double}}},
        {"push load is lid", {{op::push, {X}}, {op::load}}, {{op::lid, {X}}}},
        {"lid of a constant is a push", {{op::push, {C}}, {op::load}}, {{op::push, {42}}}},
        {"lid of a dynamic constant stays", {{op::lid, {dynamicId}}}, {{op::lid, {dynamicId}}}},
        {"uminus", {{op::push, {5}}, {op::uminus}}, {{op::push, {-5}}}},
        {"not", {{op::push, {5}}, {op::not_}}, {{op::push, {0}}}},
        {"plus zero", {{op::lid, {X}}, {op::push, {0}}, {op::plus}}, {{op::lid, {X}}}},
        {"times one", {{op::lid, {X}}, {op::push, {1}}, {op::mult}}, {{op::lid, {X}}}},
        {"load store", {{op::push, {X}}, {op::lid, {X}}, {op::push, {3}}, {op::plus}, {op::load}, {op::store}},
         {{op::push, {X}}, {op::lid, {X}}, {op::push, {3}}, {op::plus}, {op::assignN, {1}}}},
        {"double load store", {{op::push, {X}}, {op::push, {X}}, {op::doubleLoad}, {op::doubleStore}},
         {{op::push, {X}}, {op::push, {X}}, {op::doubleAssignN, {1}}}},
        {"clock load store", {{op::push, {X}}, {op::lid, {X}}, {op::clockLoad}, {op::clockStore}},
         {{op::push, {X}}, {op::lid, {X}}, {op::clockCopy}}},
        {"double neg", {dpush(2), {op::doubleNeg}}, {dpush(-2)}},
        {"double neg of zero", {dpush(0), {op::doubleNeg}}, {dpush(-0.0)}},
        {"array in range", {{op::push, {20}}, {op::push, {3}}, {op::array, {4, 2, 1}}}, {{op::push, {26}}}},
        {"array out of range stays", {{op::push, {20}}, {op::push, {4}}, {op::array, {4, 2, 1}}},
         {{op::push, {20}}, {op::push, {4}}, {op::array, {4, 2, 1}}}},
        {"array then load", {{op::push, {X}}, {op::push, {0}}, {op::array, {1, 1, 0}}, {op::load}}, {{op::lid, {X}}}},
        {"push copy", {{op::push, {7}}, {op::copy}}, {{op::push, {7}}, {op::push, {7}}}},
        {"loadN storeN", {{op::push, {X}}, {op::push, {X}}, {op::loadN, {3}}, {op::storeN, {3}}},
         {{op::push, {X}}, {op::push, {X}}, {op::assignN, {3}}}},
        {"loadN storeN of different sizes", {{op::push, {X}}, {op::push, {X}}, {op::loadN, {3}}, {op::storeN, {2}}},
         {{op::push, {X}}, {op::push, {X}}, {op::loadN, {3}}, {op::storeN, {2}}}},
        {"doubleLoadN doubleStoreN", {{op::push, {X}}, {op::push, {X}}, {op::doubleLoadN, {2}}, {op::doubleStoreN, {2}}},
         {{op::push, {X}}, {op::push, {X}}, {op::doubleAssignN, {2}}}},
        {"push int2Double", {{op::push, {3}}, {op::int2Double}}, {dpush(3)}},
        {"unary double folding", {dpush(-2.5), {op::doubleFAbs}, {op::doubleFloor}}, {dpush(2)}},
        {"sqrt of negative zero", {dpush(-0.0), {op::doubleSqrt}}, {dpush(-0.0)}},
        {"ceil of a huge value", {dpush(1e300), {op::doubleCeil}}, {dpush(1e300)}},
        {"ln of NaN", {dpush(std::nan("")), {op::doubleLn}}, {dpush(std::nan(""))}},
        {"count 1 forms", {{op::push, {X}}, {op::loadN, {1}}}, {{op::lid, {X}}}},
        {"storeN 1", {{op::push, {X}}, {op::lid, {X}}, {op::storeN, {1}}}, {{op::push, {X}}, {op::lid, {X}}, {op::store}}},
        {"doubleLoadN 1", {{op::push, {X}}, {op::doubleLoadN, {1}}}, {{op::push, {X}}, {op::doubleLoad}}},
    };
    // The emits go one by one, since each may set off a rule on what the earlier ones left. In the
    // chain row 2 + 3 becomes push 5, and that push then folds with 4 into push 20.
    for (const Rule& rule : rules) {
        // Asking for the address also ends the window, so the last instructions of the previous
        // row cannot take part in this one.
        const int32_t start = m.program->getAddress();
        for (const Insn& i : rule.emitted) {
            const auto& a = i.arguments;
            switch (a.size()) {
            case 0: m.program->emit(positionOf(0), i.opcode); break;
            case 1: m.program->emit(positionOf(0), i.opcode, a[0]); break;
            case 2: m.program->emit(positionOf(0), i.opcode, a[0], a[1]); break;
            default: m.program->emit(positionOf(0), i.opcode, a[0], a[1], a[2]); break;
            }
        }
        const std::vector<int32_t> code(m.program->getCode().begin() + start, m.program->getCode().end());
        EXPECT_EQ(code, wordsOf(rule.expected)) << rule.name << ":\n" << listing(*m.program, start);
    }
}

// Four instructions of two words each shrink to cexpri 1 0 11, which has four words. The loop goes
// by word, so the operands too must report the position of the first push.
TEST(Optimiser, ReplacementsTakeThePositionOfTheFirstInspectedInstruction)
{
    Machine m{true};
    m.program->emit(positionOf(0), op::push, 1);
    m.program->emit(positionOf(1), op::push, 0);
    m.program->emit(positionOf(2), op::push, 5);
    m.program->emit(positionOf(3), op::cexpr, 0);
    for (int32_t a = 0; a < m.program->codeSize(); ++a) {
        EXPECT_EQ(m.program->positionAt(a), positionOf(0));
    }
}

TEST(Optimiser, BarriersKeepCodeApart)
{
    Machine m{true};
    m.program->emit({}, op::push, 1);
    // Called for the barrier alone. The address is 2, and folding across it to push 3 would leave
    // the code two words long, with no instruction at the address handed out.
    m.program->getAddress();
    m.program->emit({}, op::push, 2);
    m.program->emit({}, op::plus);
    EXPECT_EQ(m.program->getCode(), wordsOf({{op::push, {1}}, {op::push, {2}}, {op::plus}}));

    auto x = m.system->makeStateVariable("x", 0, 10, 0, false);
    const int32_t start = m.program->getAddress();
    m.program->emit({}, op::push, x->getId());
    // Without this call the push and the load would become one lid, as in the table of rules.
    m.program->getAddress();
    m.program->emit({}, op::load);
    EXPECT_EQ(std::vector<int32_t>(m.program->getCode().begin() + start, m.program->getCode().end()),
              wordsOf({{op::push, {x->getId()}}, {op::load}}));

    // A fragment's window starts empty and the outer window comes back.
    const int32_t outer = m.program->getAddress();
    m.program->emit({}, op::push, 3);
    // With a window that ran on, the plus below would fold into the outer push 3 and destroy it.
    const int32_t fragment = m.program->beginFragment();
    m.program->emit({}, op::push, 4);
    m.program->emit({}, op::plus);
    // The fragment's words leave the program and the old window returns, so the next push 4 and
    // plus meet push 3 and give push 7.
    m.program->endFragment(fragment);
    m.program->emit({}, op::push, 4);
    m.program->emit({}, op::plus);
    EXPECT_EQ(std::vector<int32_t>(m.program->getCode().begin() + outer, m.program->getCode().end()),
              wordsOf({{op::push, {7}}}));
}

// Folding may meet an operation without a value, such as 7 / 0. The emit then throws, and the
// program must hold the earlier words plus the unfolded instruction, with nothing half rewritten.
TEST(Optimiser, FoldingErrorsLeaveTheCodeAsItWas)
{
    struct Case
    {
        const char* name;
        std::vector<Insn> code;
        const char* message;
        bool positioned;  // at the first push, else unknown
    };
    const Case cases[] = {
        {"rational2Double", {{op::push, {7}}, {op::push, {0}}, {op::rational2Double}}, "Division by zero", true},
        {"double division", {dpush(1), dpush(-0.0), {op::doubleDiv}}, "Division by zero", false},
        {"pow", {dpush(-8), dpush(0.5), {op::doublePow}}, "Bad value for pow", false},
        {"ln", {dpush(0), {op::doubleLn}}, "ln of non-positive", false},
        {"log", {dpush(-1), {op::doubleLog}}, "log of non-positive", false},
        {"sqrt", {dpush(-1), {op::doubleSqrt}}, "sqrt of negative", false},
    };
    for (const Case& c : cases) {
        Machine m{true};
        std::vector<int32_t> before;
        try {
            for (std::size_t k = 0; k < c.code.size(); ++k) {
                // Taken before each emit, so that at the throw it holds the code without the
                // failing instruction.
                before = m.program->getCode();
                const Insn& i = c.code[k];
                if (i.arguments.empty()) {
                    m.program->emit(positionOf(static_cast<uint32_t>(k)), i.opcode);
                } else if (i.arguments.size() == 1) {
                    m.program->emit(positionOf(static_cast<uint32_t>(k)), i.opcode, i.arguments[0]);
                } else {
                    m.program->emit(positionOf(static_cast<uint32_t>(k)), i.opcode, i.arguments[0], i.arguments[1]);
                }
            }
            ADD_FAILURE() << c.name;
        } catch (const CannotEvaluateExpression& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
            EXPECT_EQ(e.getPosition(), c.positioned ? positionOf(0) : QUILL::position_t{}) << c.name;
            EXPECT_EQ(e.getDetail(), "");
            EXPECT_EQ(e.getStateReference(), -1);
            // The failing instruction was appended before the rule ran; the rest stands.
            std::vector<int32_t> kept = before;
            // The throw has to come from the row's last instruction. For ln this leaves the three
            // words of doublePush 0 and then the opcode of doubleLn, four in all.
            const std::vector<int32_t> last = wordsOf({c.code.back()});
            kept.insert(kept.end(), last.begin(), last.end());
            EXPECT_EQ(m.program->getCode(), kept) << c.name;
        }
    }
    // Division by zero of integers is left to the run.
    Machine m{true};
    // Two pushes of two words, div and halt make 6, so the division was neither folded nor
    // refused.
    m.emit({{op::push, {7}}, {op::push, {0}}, {op::div}, {op::halt}});
    EXPECT_EQ(m.program->codeSize(), 6);
}

TEST(Optimiser, SwitchedOffTheCodeIsEmittedAsAsked)
{
    Machine m{false};
    // With the optimiser on, push 1, push 2 and plus would come out as push 3. The code is
    // compared but not run, so its operands need not name real variables.
    const std::vector<Insn> code = {{op::push, {1}}, {op::push, {2}}, {op::plus}, {op::push, {3}}, {op::load},
                                    {op::storeI, {3, 1}}, {op::pop}};
    m.emit(code);
    EXPECT_EQ(m.program->getCode(), wordsOf(code));
}

TEST(Optimiser, NoRuleReadsPastTheLastInstruction)
{
    // Each last instruction takes no argument and ends the code's storage
    // exactly: a rule that read its argument before testing its opcode would
    // read past the storage (a report in the sanitizer build, an assertion in
    // debug builds).
    const int16_t lastOpcodes[] = {op::not_, op::pop, op::plus, op::load, op::store, op::swap, op::nop};
    for (const int16_t last : lastOpcodes) {
        Machine m{true};
        auto x = m.system->makeStateVariable("x", 0, 10, 0, false);
        const auto capacity = static_cast<int32_t>(m.program->getCode().capacity());
        // One-word nops fill the storage until 3 words are left, two for lid and one for the last
        // opcode. With a capacity of 64, lid would sit at 61 and the last instruction at 63.
        while (m.program->codeSize() + 3 < capacity) {
            m.program->emit({}, op::nop);
        }
        ASSERT_EQ(m.program->codeSize() + 3, capacity);
        const int32_t start = m.program->codeSize();
        m.program->emit({}, op::lid, x->getId());
        m.program->emit({}, last);
        // A reallocation would leave spare storage behind the last instruction, and a read past it
        // could go unnoticed.
        ASSERT_EQ(static_cast<int32_t>(m.program->getCode().capacity()), capacity) << last;
        EXPECT_EQ(std::vector<int32_t>(m.program->getCode().begin() + start, m.program->getCode().end()),
                  wordsOf({{op::lid, {x->getId()}}, {last}}))
            << listing(*m.program, start);
    }
}

/// Runs a fragment with and without the optimiser over the same kind of
/// state and compares the clocks the fragment leaves.
std::vector<double> clocksAfter(bool optimise, const std::vector<Insn>& code, bool shifted,
                                std::vector<Insn>* optimisedCode = nullptr)
{
    // The constructor already makes clocks 0 and 1, so in the shifted case n is variable 2 and c2
    // to c5 are variables 3 to 6.
    Machine m{optimise};
    if (shifted) {
        // An integer variable first: clock variable numbers are then clock numbers plus one.
        m.system->makeStateVariable("n", 0, 10, 0, false);
    }
    m.system->makeClock("c2", 0, false, false);
    m.system->makeClock("c3", 0, false, false);
    m.system->makeClock("c4", 0, false, false);
    m.system->makeClock("c5", 0, false, false);
    // Built once all six clocks exist, the two from Machine and c2 to c5, so that the indices 0 to
    // 5 below are valid.
    ConcreteState state{*m.system};
    for (uint32_t c = 0; c < 6; ++c) {
        // Distinct values, 10 times the clock number, show in the result which clock was copied.
        state.clockValues()[c] = 10.0 * c;
    }
    ConcreteEvalContext context{&state};
    std::vector<Insn> withHalt = code;
    withHalt.push_back({op::halt});
    const int32_t start = m.emit(withHalt);
    // Called directly and once, so the clocks returned are those of a single run; an error is not
    // caught here and fails the test.
    m.program->run(context, start);
    if (optimisedCode != nullptr) {
        optimisedCode->clear();
        // Splits the words back into instructions, the halt included.
        for (int32_t a = start; a < m.program->codeSize(); a += 1 + Program::argumentCount(m.program->wordAt(a))) {
            Insn i{static_cast<int16_t>(m.program->wordAt(a))};
            for (int32_t k = 1; k <= Program::argumentCount(i.opcode); ++k) {
                i.arguments.push_back(m.program->wordAt(a + k));
            }
            optimisedCode->push_back(i);
        }
    }
    return std::vector<double>(state.clockValues(), state.clockValues() + 6);
}

TEST(Optimiser, ClockArrayCopiesCopyTheSameClocksWithAndWithoutTheOptimiser)
{
    // Clocks 4 and 5 take the values of clocks 2 and 3: the destination is
    // given by clock variables, the source by the first clock number.
    for (bool shifted : {false, true}) {
        const int32_t destination = shifted ? 5 : 4;  // variable of clock 4
        // The two numbers are of different kinds: 2 names a clock, the destination a variable. In
        // the shifted case variable 2 is n, while clock 2 is variable 3.
        const std::vector<Insn> code = {{op::push, {destination}}, {op::push, {2}}, {op::clockLoadN, {2}},
                                        {op::clockStoreN, {2}}, {op::pop}};
        std::vector<Insn> optimised;
        const std::vector<double> plain = clocksAfter(false, code, shifted);
        const std::vector<double> fused = clocksAfter(true, code, shifted, &optimised);
        // The values are spelled out so that an error common to both runs is found too: clocks 4
        // and 5 take 20 and 30, and the other four keep theirs.
        EXPECT_EQ(plain, (std::vector<double>{0, 10, 20, 30, 20, 30})) << shifted;
        EXPECT_EQ(fused, plain) << shifted;
        // Where variable numbers are clock numbers the pair is fused.
        const bool isFused = std::any_of(optimised.begin(), optimised.end(),
                                         [](const Insn& i) { return i.opcode == op::clockCopyN; });
        // Checks both directions: unshifted, the fused form must appear, or the comparison above
        // would not exercise it; shifted, it must be absent.
        EXPECT_EQ(isFused, !shifted) << shifted;
    }
}

}  // namespace
