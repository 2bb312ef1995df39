/*
 * Pins down how a program object stores bytecode and the bookkeeping that goes with it. Emitting
 * appends an opcode word and its argument words, records a source position for each word, updates
 * a window of recent instruction addresses and may raise the stack needs. The tests emit, reserve,
 * truncate or discard code and then read that state back. Several of them hold a PlainEmission
 * while they emit, because their expected words and addresses assume that instructions are not
 * merged or rewritten.
 */
#include "compiler/bytecode/program.h"

#include "base/exceptions.h"
#include "compiler/bytecode/opcodes.h"
#include "compiler/bytecode/switches.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The position is one unit wide, so its start alone tells which emit call a word came from.
constexpr QUILL::position_t at(uint32_t start) { return {start, start + 1}; }

/// Runs the body with the optimiser switched off, so that code stays as emitted.
struct PlainEmission
{
    PlainEmission(): saved{switches::disableOptimiser} { switches::disableOptimiser = true; }
    // Also runs when a failed ASSERT returns early, which keeps the global switch from leaking
    // into the tests that follow.
    ~PlainEmission() { switches::disableOptimiser = saved; }
    bool saved;
};

std::shared_ptr<Program> fresh()
{
    return std::make_shared<Program>(nullptr);
}

TEST(Program, FreshProgramHasEmptyCodeAndPreparedStacks)
{
    auto program = fresh();
    EXPECT_EQ(program->codeSize(), 0);
    EXPECT_GE(program->getCode().capacity(), 4000u);
    EXPECT_EQ(program->getIntStack().size(), 1024u);
    EXPECT_EQ(program->getIntStackCapacity(), 1024u);
    for (int32_t v : program->getIntStack()) {
        ASSERT_EQ(v, 0);
    }
    ASSERT_EQ(program->getDoubleStack().size(), 512u);
    EXPECT_EQ(program->getDoubleStackCapacity(), 512u);
    for (double d : program->getDoubleStack()) {
        // A NaN compares unequal to itself, so the bits are compared: this pattern is the quiet
        // NaN with a positive sign and no payload.
        ASSERT_EQ(std::bit_cast<uint64_t>(d), 0x7ff8000000000000u);
    }
    EXPECT_EQ(program->getIntStackNeed(), 1u);
    EXPECT_EQ(program->getDoubleStackNeed(), 1u);
    EXPECT_EQ(program->getDoubleResult(), nullptr);
    EXPECT_EQ(program->getCompiler(), nullptr);
}

TEST(Program, OpcodeTableHasTheFixedArgumentCounts)
{
    struct Case
    {
        int32_t opcode;
        int32_t arguments;
        const char* name;
    };
    const Case cases[] = {
        {op::push, 1, "push"},          {op::load, 0, "load"},
        {op::loadN, 1, "loadN"},        {op::loadL, 1, "loadL"},
        {op::lid, 1, "lid"},            {op::and_, 0, "and"},
        {op::xor_, 0, "xor"},           {op::not_, 0, "not"},
        {op::storeN, 1, "storeN"},      {op::storeI, 2, "storeI"},
        {op::storeIPop, 2, "storeIPop"}, {op::assignN, 1, "assignN"},
        {op::compareN, 1, "compareN"},  {op::clockLoadN, 1, "clockLoadN"},
        {op::clockStoreN, 1, "clockStoreN"}, {op::clockCopyN, 1, "clockCopyN"},
        {op::cexpr, 1, "cexpr"},        {op::cdexpr, 1, "cdexpr"},
        {op::cexpri, 3, "cexpri"},      {op::cdexpri, 4, "cdexpri"},
        {op::array, 3, "array"},        {op::jmp, 1, "jmp"},
        {op::jmpz, 1, "jmpz"},          {op::halt, 0, "halt"},
        {op::return_, 0, "return"},     {op::assert_, 0, "assert"},
        {op::doublePush, 2, "doublePush"}, {op::abs, 0, "abs"},
        {op::doubleRandomWeibull, 0, "doubleRandomWeibull"}, {op::spawn, 0, "spawn"},
        {op::DynProcessIndex, 0, "DynProcessIndex"}, {op::doubleEQ, 0, "doubleEQ"},
        {op::doubleLoadN, 1, "doubleLoadN"}, {op::doubleStoreN, 1, "doubleStoreN"},
        {op::doubleAssignN, 1, "doubleAssignN"}, {op::nop, 0, "nop"},
        {139, 0, nullptr},              {159, 0, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Program::argumentCount(c.opcode), c.arguments) << c.opcode;
        if (c.name) {
            EXPECT_EQ(op::name(c.opcode), c.name);
        }
    }
    // The list above holds 23 opcodes with arguments, so an equal total over the whole table shows
    // that no other opcode takes one. A new opcode with arguments has to be added to both.
    int32_t withArguments = 0;
    for (int32_t opcode = 0; opcode < op::tableSize; ++opcode) {
        withArguments += Program::argumentCount(opcode) > 0;
    }
    EXPECT_EQ(withArguments, 23);
}

TEST(Program, EmitAppendsWordsWithOnePositionEach)
{
    PlainEmission plain;
    auto program = fresh();
    program->emit(at(5), op::push, 7);
    program->emit(at(9), op::storeI, 3, -4);
    program->emit(at(11), op::array, 4, 2, 1);
    program->emit(at(13), op::halt);
    const std::vector<int32_t> expected = {op::push, 7, op::storeI, 3, -4, op::array, 4, 2, 1, op::halt};
    EXPECT_EQ(program->getCode(), expected);
    ASSERT_EQ(program->getPositions().size(), expected.size());
    // One entry per word, not per instruction: array and its three arguments take four words, so
    // 11 appears four times.
    const uint32_t starts[] = {5, 5, 9, 9, 9, 11, 11, 11, 11, 13};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(program->getPositions()[i], at(starts[i])) << i;
    }
}

TEST(Program, WrongArgumentCountThrowsAndLeavesTheOpcodeWord)
{
    PlainEmission plain;
    struct Case
    {
        int16_t opcode;
        int32_t arguments;
        const char* message;
    };
    const Case cases[] = {
        {op::push, 0, "Wrong number of instruction arguments: 0"},
        {op::halt, 1, "Wrong number of instruction arguments: 1"},
        {op::cexpri, 2, "Wrong number of instruction arguments: 2"},
        {op::jmp, 3, "Wrong number of instruction arguments: 3"},
    };
    for (const Case& c : cases) {
        auto program = fresh();
        try {
            switch (c.arguments) {
            case 0: program->emit({}, c.opcode); break;
            case 1: program->emit({}, c.opcode, 1); break;
            case 2: program->emit({}, c.opcode, 1, 2); break;
            default: program->emit({}, c.opcode, 1, 2, 3); break;
            }
            ADD_FAILURE() << c.message;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The count is checked after the opcode and its position are stored, so one word stays
        // behind and no argument follows it.
        EXPECT_EQ(program->getCode(), std::vector<int32_t>{c.opcode});
        EXPECT_EQ(program->getPositions().size(), 1u);
    }
}

TEST(Program, OpcodesOutsideTheSetAreRefusedBeforeAnythingIsAppended)
{
    auto program = fresh();
    // Unlike a wrong argument count, an unknown opcode number is refused before the append, so the
    // code stays empty and needs no truncating.
    EXPECT_THROW(program->emit({}, 139), Bug);
    EXPECT_THROW(program->emit({}, -1), Bug);
    EXPECT_EQ(program->codeSize(), 0);
}

TEST(Program, EmitDoubleWritesLowHalfFirst)
{
    PlainEmission plain;
    auto program = fresh();
    program->emitDouble({}, op::doublePush, 0.1);
    const uint64_t bits = std::bit_cast<uint64_t>(0.1);
    // For 0.1 the bits are 0x3FB999999999999A, so word 1 holds 0x9999999A and word 2 holds
    // 0x3FB99999. The casts to unsigned matter because the low word is negative when read as
    // int32_t.
    EXPECT_EQ(static_cast<uint32_t>(program->wordAt(1)), static_cast<uint32_t>(bits));
    EXPECT_EQ(static_cast<uint32_t>(program->wordAt(2)), static_cast<uint32_t>(bits >> 32));
    EXPECT_EQ(program->wordPairAt(1), bits);
    program->emitDouble({}, op::doublePush, -0.0);
    // The second instruction begins at word 3, which puts its pair at 4. Negative zero equals zero
    // as a double, so a lost sign would show only in the bits.
    EXPECT_EQ(program->wordPairAt(4), 0x8000000000000000u);
}

TEST(Program, StackNeedsAreARunningSumAndStacksHoldTwiceTheNeed)
{
    PlainEmission plain;
    struct Case
    {
        const char* what;
        void (*emit)(Program&);
        uint64_t intNeed;
        uint64_t intCapacity;
        uint64_t doubleNeed;
        uint64_t doubleCapacity;
    };
    // Each need is 1 plus what the emitted instructions add, and a negative amount is ignored:
    // loadN 700 gives 701, loadN -5 leaves 1. The integer stack is resized to twice the need once
    // the need reaches its size, so a need of 1023 stays within 1024 slots while 1024 leads to
    // 2048.
    const Case cases[] = {
        {"loadN 700", [](Program& p) { p.emit({}, op::loadN, 700); }, 701, 1024, 1, 512},
        {"loadN 1100", [](Program& p) { p.emit({}, op::loadN, 1100); }, 1101, 2202, 1, 512},
        {"loadN 1022 keeps a slot above the need", [](Program& p) { p.emit({}, op::loadN, 1022); }, 1023, 1024, 1,
         512},
        {"loadN 1023: the need reaching the capacity grows it", [](Program& p) { p.emit({}, op::loadN, 1023); },
         1024, 2048, 1, 512},
        {"loadN -5 never lowers", [](Program& p) { p.emit({}, op::loadN, -5); }, 1, 1024, 1, 512},
        {"512 doublePush",
         [](Program& p) {
             // The double stack grows later than the integer one, when the need passes its size:
             // push 511 makes the need 512 and changes nothing, push 512 makes it 513 and resizes
             // to 1026. Growing at 512 already would have given 1024.
             for (int i = 0; i < 512; ++i) {
                 p.emitDouble({}, op::doublePush, i);
             }
         },
         1, 1024, 513, 1026},
        {"600 doublePush",
         [](Program& p) {
             for (int i = 0; i < 600; ++i) {
                 p.emitDouble({}, op::doublePush, i);
             }
         },
         1, 1024, 601, 1026},
        {"pushing opcodes",
         [](Program& p) {
             // The first eight instructions add one slot each, giving 1 + 8 = 9. The pop, plus and
             // halt add nothing, and pop does not take anything back either.
             p.emit({}, op::push, 1);
             p.emit({}, op::loadL, 0);
             p.emit({}, op::lid, 0);
             p.emit({}, op::storeI, 0, 0);
             p.emit({}, op::copy);
             p.emit({}, op::cexpri, 1, 0, 1);
             p.emit({}, op::call);
             p.emit({}, op::ecall);
             p.emit({}, op::pop);
             p.emit({}, op::plus);
             p.emit({}, op::halt);
         },
         9, 1024, 1, 512},
        {"double pushes",
         [](Program& p) {
             // Three single loads or conversions add 3, clockLoadN adds its 3 and doubleLoadN its
             // 4, so the need is 1 + 3 + 3 + 4 = 11.
             p.emit({}, op::clockLoad);
             p.emit({}, op::doubleLoad);
             p.emit({}, op::int2Double);
             p.emit({}, op::clockLoadN, 3);
             p.emit({}, op::doubleLoadN, 4);
             p.emit({}, op::doublePlus);
         },
         1, 1024, 11, 512},
        {"double to integer results count on the integer stack",
         [](Program& p) {
             p.emit({}, op::doubleIsNaN);
             p.emit({}, op::doubleEQ);
             p.emit({}, op::double2Int);
             p.emit({}, op::rational2Double);
         },
         4, 1024, 2, 512},
        {"reserve changes no need", [](Program& p) { p.reserve({}, 3); }, 1, 1024, 1, 512},
    };
    for (const Case& c : cases) {
        auto program = fresh();
        c.emit(*program);
        EXPECT_EQ(program->getIntStackNeed(), c.intNeed) << c.what;
        EXPECT_EQ(program->getIntStackCapacity(), c.intCapacity) << c.what;
        EXPECT_EQ(program->getIntStack().size(), c.intCapacity) << c.what;
        EXPECT_EQ(program->getDoubleStackNeed(), c.doubleNeed) << c.what;
        EXPECT_EQ(program->getDoubleStackCapacity(), c.doubleCapacity) << c.what;
        EXPECT_EQ(program->getDoubleStack().size(), c.doubleCapacity) << c.what;
    }
    // Needs survive the discarding of the code that raised them.
    auto program = fresh();
    const int32_t start = program->beginFragment();
    program->emit({}, op::loadN, 1100);
    program->endFragment(start);
    EXPECT_EQ(program->getIntStackNeed(), 1101u);
    EXPECT_EQ(program->getIntStack().size(), 2202u);
    EXPECT_TRUE(std::isnan(program->getDoubleStack().back()));
}

TEST(Program, ReserveAppendsNopsAndReturnsTheFirstAddress)
{
    auto program = fresh();
    for (int i = 0; i < 5; ++i) {
        program->emit(at(1), op::push, i);
    }
    ASSERT_EQ(program->codeSize(), 10);
    EXPECT_EQ(program->reserve(at(4), 3), 10);
    for (int32_t a = 10; a < 13; ++a) {
        EXPECT_EQ(program->wordAt(a), op::nop);
        EXPECT_EQ(program->positionAt(a), at(4));
    }
    // The pushes are no longer in the window: reserving starts a new one in which each nop is an
    // instruction of its own.
    EXPECT_EQ(program->getWindow(), (std::vector<int32_t>{10, 11, 12}));
    program->setOpcode(10, op::jmp);
    program->setWord(11, 42);
    EXPECT_EQ(program->wordAt(10), op::jmp);
    EXPECT_EQ(program->wordAt(11), 42);
}

TEST(Program, WindowBarriers)
{
    PlainEmission plain;
    auto program = fresh();
    program->emit({}, op::push, 1);
    program->emit({}, op::push, 2);
    // The window lists where instructions start, so the argument words at 1 and 3 are absent.
    EXPECT_EQ(program->getWindow(), (std::vector<int32_t>{0, 2}));
    // Asking for the address closes the window, because 4 may become a jump target and merging
    // instructions across it would break the jump.
    EXPECT_EQ(program->getAddress(), 4);
    EXPECT_TRUE(program->getWindow().empty());
    program->emit({}, op::push, 3);
    program->emit({}, op::load);
    EXPECT_EQ(program->getWindow(), (std::vector<int32_t>{4, 6}));
    program->emit({}, op::halt);
    EXPECT_TRUE(program->getWindow().empty());
    program->emit({}, op::push, 3);
    program->emit({}, op::pop);
    program->emit({}, op::push, 4);
    // Before this the window is 8, 10, 11. Cutting at 10 drops the pop and the last push, and 8
    // stays since that push ends at word 9.
    program->truncate(10);
    EXPECT_EQ(program->getWindow(), (std::vector<int32_t>{8}));
    EXPECT_EQ(program->codeSize(), 10);
    EXPECT_EQ(program->getPositions().size(), 10u);
    program->emit({}, op::return_);
    EXPECT_TRUE(program->getWindow().empty());
}

TEST(Program, FragmentsRestoreCodePositionsAndWindow)
{
    PlainEmission plain;
    auto program = fresh();
    program->emit(at(1), op::push, 1);
    program->emit(at(2), op::push, 2);
    const auto code = program->getCode();
    const auto positions = program->getPositions();
    const auto window = program->getWindow();

    // The fragment starts at the current end, 4, and sets the outer window aside until it is
    // ended.
    const int32_t start = program->beginFragment();
    EXPECT_EQ(start, 4);
    EXPECT_TRUE(program->getWindow().empty());
    program->emit(at(3), op::push, 9);
    const int32_t inner = program->beginFragment();
    program->emit(at(4), op::push, 10);
    program->emit(at(4), op::halt);
    // Fragments nest and are ended innermost first. This drops words 6 to 8 and brings back the
    // window {4}, although the halt had emptied the current one.
    program->endFragment(inner);
    EXPECT_EQ(program->getWindow(), (std::vector<int32_t>{4}));
    program->emit(at(3), op::halt);
    program->endFragment(start);

    EXPECT_EQ(program->getCode(), code);
    EXPECT_EQ(program->getPositions(), positions);
    EXPECT_EQ(program->getWindow(), window);
    EXPECT_THROW(program->endFragment(0), Bug);
}

TEST(Program, OpcodeAtChecksTheRangeOnly)
{
    PlainEmission plain;
    auto program = fresh();
    program->emit({}, op::push, 139);
    program->emit({}, op::push, 138);
    program->emit({}, op::push, -3);
    EXPECT_EQ(program->opcodeAt(0), op::push);
    // Address 3 is the argument of the second push, yet it passes: the value is checked, not
    // whether an instruction starts there, so the caller must pass an instruction's address.
    EXPECT_EQ(program->opcodeAt(3), 138);
    const struct
    {
        int32_t address;
        const char* message;
    } bad[] = {{1, "Bad opcode 139 at 1"}, {5, "Bad opcode -3 at 5"}};
    for (const auto& c : bad) {
        try {
            program->opcodeAt(c.address);
            ADD_FAILURE() << c.message;
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
