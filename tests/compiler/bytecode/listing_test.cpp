/*
 * Pins down, character for character, the text that Program's disassembler writes for byte code.
 * Each test switches the optimiser off through a scope guard, emits a short program at known
 * addresses, lists it into a string stream and compares the result with literal text. A line holds
 * the address and the raw words, then tabs or a line break, then the instruction's name and
 * operands. Later tests go on to whole programs, functions, broken code and a stored listing.
 */
#include "compiler/bytecode/program.h"

#include "base/exceptions.h"
#include "compiler/bytecode/opcodes.h"
#include "compiler/bytecode/switches.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Turns the optimiser off for a scope and puts the former setting back, also when a failed ASSERT
// returns early. It must be built before the first emit, since fused instructions would shift the
// addresses the tests rely on.
struct PlainEmission
{
    PlainEmission(): saved{switches::disableOptimiser} { switches::disableOptimiser = true; }
    ~PlainEmission() { switches::disableOptimiser = saved; }
    bool saved;
};

std::string lineOf(Program& program, int32_t address)
{
    std::ostringstream os;
    program.disassembleInstruction(os, address);
    return os.str();
}

// An instruction takes one word for its opcode and one per operand, which gives the addresses
// noted beside the emits: storeI at 11 takes three words and puts array at 14.
TEST(Listing, OneLinePerInstructionAlignedAtColumn24)
{
    PlainEmission plain;
    auto program = std::make_shared<Program>(nullptr);
    for (int i = 0; i < 6; ++i) {
        program->emit({}, op::nop);
    }
    program->emit({}, op::push, 5);                          // 6
    program->emit({}, op::clockCopyN, 3);                    // 8
    program->emit({}, op::call);                             // 10
    program->emit({}, op::storeI, 12, -1);                   // 11
    program->emit({}, op::array, 4, 2, 1);                   // 14
    program->emit({}, op::push, 123456789);                  // 18
    program->emit({}, op::push, 1234567890);                 // 20
    // The two operand words of a double are its bits, low half first: 1.0 is 0x3FF0000000000000
    // and lists as 0 and 1072693248.
    program->emitDouble({}, op::doublePush, 1.0);            // 22
    program->emitDouble({}, op::doublePush, 0.1);            // 25
    program->emit({}, op::halt);                             // 28
    program->emit({}, op::cexpri, 1, 0, 11);                 // 29
    program->emit({}, op::ecall);                            // 33

    struct Case
    {
        int32_t address;
        const char* line;
    };
    // The tabs depend on the raw part with its trailing space: "8: 39 3 " has 8 characters and
    // gets two tabs, "10: 48 " has 7 and gets three.
    const Case cases[] = {
        {0, "0: 138 \t\t\tnop\n"},
        {6, "6: 0 5 \t\t\tpush 5\n"},
        {8, "8: 39 3 \t\tclockCopyN3\n"},
        {10, "10: 48 \t\t\tcall \n"},
        {11, "11: 24 12 -1 \t\tstoreI 12 -1\n"},
        {14, "14: 44 4 2 1 \t\tarray 4 2 1\n"},
        {18, "18: 0 123456789 \tpush 123456789\n"},
        {20, "20: 0 1234567890 \tpush 1234567890\n"},
        {22, "22: 52 0 1072693248 \tdoublePush 1\n"},
        {25, "25: 52 -1717986918 1069128089 \n\t\t\tdoublePush 0.1\n"},
        {28, "28: 47 \t\t\thalt\n"},
        {29, "29: 42 1 0 11 \t\tcexpri 1 0 11\n"},
        {33, "33: 49 \t\t\tecall \n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lineOf(*program, c.address), c.line) << c.address;
    }
}

TEST(Listing, RawPartLengthDecidesTabsOrLineBreak)
{
    PlainEmission plain;
    auto program = std::make_shared<Program>(nullptr);
    // Padding so that the address has two digits: "NN: 0 " plus the argument.
    for (int i = 0; i < 10; ++i) {
        program->emit({}, op::nop);
    }
    struct Case
    {
        int32_t argument;
        std::size_t rawLength;
        const char* separator;
    };
    const Case cases[] = {
        {1, 8, "\t\t"},               // up to 15: two tabs
        {12345678, 15, "\t\t"},
        {123456789, 16, "\t"},        // 16 to 23: one tab
        {-1234567890, 18, "\t"},
        {1234567890, 17, "\t"},
    };
    for (const Case& c : cases) {
        // Read before the emit, so it is the address of the push about to be added. The rows sit
        // at 10 to 18, which keeps the address at two digits.
        const int32_t address = program->codeSize();
        program->emit({}, op::push, c.argument);
        const std::string line = lineOf(*program, address);
        const std::string raw = std::to_string(address) + ": 0 " + std::to_string(c.argument) + " ";
        ASSERT_EQ(raw.size(), c.rawLength);
        EXPECT_EQ(line, raw + c.separator + "push " + std::to_string(c.argument) + "\n");
    }
    // 23 characters: one tab; 24: a line break and three tabs.
    const int32_t a = program->codeSize();
    program->emit({}, op::storeI, 1234567, 1234567);  // "NN: 24 1234567 1234567 " = 23
    EXPECT_EQ(lineOf(*program, a), std::to_string(a) + ": 24 1234567 1234567 \tstoreI 1234567 1234567\n");
    const int32_t b = program->codeSize();
    // One digit more than above brings the raw part from 23 to 24 characters.
    program->emit({}, op::storeI, 12345678, 1234567);
    EXPECT_EQ(lineOf(*program, b), std::to_string(b) + ": 24 12345678 1234567 \n\t\t\tstoreI 12345678 1234567\n");
}

TEST(Listing, DoubleOperandsFollowTheStreamFormatting)
{
    PlainEmission plain;
    auto program = std::make_shared<Program>(nullptr);
    program->emitDouble({}, op::doublePush, 0.1);
    std::ostringstream precise;
    // The operand is printed with the caller's precision: 17 digits show 0.10000000000000001, the
    // default of 6 shows 0.1. The raw words are integers and do not change.
    precise << std::setprecision(17);
    program->disassembleInstruction(precise, 0);
    EXPECT_EQ(precise.str(), "0: 52 -1717986918 1069128089 \n\t\t\tdoublePush 0.10000000000000001\n");
}

TEST(Listing, WholeProgramFunctionAndEmptyProgram)
{
    PlainEmission plain;
    auto program = std::make_shared<Program>(nullptr);
    std::ostringstream empty;
    program->disassemble(empty);
    EXPECT_EQ(empty.str(), "");

    program->emit({}, op::push, 1);
    program->emit({}, op::return_);
    program->emit({}, op::lid, 4);
    program->emit({}, op::halt);
    program->emit({}, op::push, 2);
    std::ostringstream all;
    program->disassemble(all);
    EXPECT_EQ(all.str(),
              "0: 0 1 \t\t\tpush 1\n"
              "2: 50 \t\t\treturn\n"
              "3: 4 4 \t\t\tlid 4\n"
              "5: 47 \t\t\thalt\n"
              "6: 0 2 \t\t\tpush 2\n");
    std::ostringstream function;
    // The listing runs through the first halt, which is still printed; the return at 2 does not
    // end it, and the push at 6 is left out.
    program->disassembleFunction(function, 0);
    EXPECT_EQ(function.str(),
              "Function {\n"
              "0: 0 1 \t\t\tpush 1\n"
              "2: 50 \t\t\treturn\n"
              "3: 4 4 \t\t\tlid 4\n"
              "5: 47 \t\t\thalt\n"
              "}\n");
    // A start past the last halt stops at the end of the code.
    std::ostringstream tail;
    program->disassembleFunction(tail, 6);
    EXPECT_EQ(tail.str(), "Function {\n6: 0 2 \t\t\tpush 2\n}\n");
}

TEST(Listing, BadOpcodeStopsTheListingAfterTheLinesBeforeIt)
{
    PlainEmission plain;
    auto program = std::make_shared<Program>(nullptr);
    program->emit({}, op::push, 1);
    program->emit({}, op::nop);
    // The push fills words 0 and 1, so word 2 is the opcode of the nop.
    program->setWord(2, 200);
    std::ostringstream os;
    try {
        program->disassemble(os);
        ADD_FAILURE();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Bad opcode 200 at 2");
    }
    EXPECT_EQ(os.str(), "0: 0 1 \t\t\tpush 1\n");
}

TEST(Listing, TruncatedInstructionIsRefusedInsteadOfReadPastTheCode)
{
    PlainEmission plain;
    auto program = std::make_shared<Program>(nullptr);
    // The opcode word is already in the code when emit throws for the absent operand; otherwise
    // the listing below would be of an empty program and would not throw.
    EXPECT_THROW(program->emit({}, op::push), std::logic_error);
    std::ostringstream os;
    EXPECT_THROW(program->disassemble(os), Bug);
}

TEST(Listing, GoldenFileOfEveryOpcode)
{
    PlainEmission plain;
    auto program = std::make_shared<Program>(nullptr);
    // The bound is inclusive, so a new opcode adds a line here and the stored listing must grow
    // with it.
    for (int32_t opcode = 0; opcode <= op::last; ++opcode) {
        switch (Program::argumentCount(opcode)) {
        case 0: program->emit({}, static_cast<int16_t>(opcode)); break;
        // Gives low opcodes a negative operand: push, which is opcode 0, is listed with -70.
        case 1: program->emit({}, static_cast<int16_t>(opcode), opcode - 70); break;
        case 2:
            if (opcode == op::doublePush) {
                program->emitDouble({}, op::doublePush, -2.5e-3);
            } else {
                program->emit({}, static_cast<int16_t>(opcode), opcode, -opcode);
            }
            break;
        case 3: program->emit({}, static_cast<int16_t>(opcode), 1, -2, opcode); break;
        default: {
            // cdexpri has no emit form with four words: reserve and patch it.
            const int32_t a = program->reserve({}, 5);
            program->setOpcode(a, static_cast<int16_t>(opcode));
            program->setWord(a + 1, 1);
            program->setWord(a + 2, 0);
            const uint64_t bits = std::bit_cast<uint64_t>(4.5);
            program->setWord(a + 3, static_cast<int32_t>(static_cast<uint32_t>(bits)));
            program->setWord(a + 4, static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)));
            break;
        }
        }
    }
    std::ostringstream os;
    program->disassemble(os);
    // Binary mode keeps the line ends as stored, as the comparison is byte for byte.
    std::ifstream golden{std::string{ZORVEL_TEST_DATA} + "/bytecode/listing.txt", std::ios::binary};
    ASSERT_TRUE(golden) << "golden file missing";
    std::stringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(os.str(), expected.str());
}

}  // namespace
