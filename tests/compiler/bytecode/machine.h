#ifndef ZORVEL_TESTS_COMPILER_BYTECODE_MACHINE_H
#define ZORVEL_TESTS_COMPILER_BYTECODE_MACHINE_H

// A small System and Program for the byte-code machine's tests: code is
// emitted as written (the optimiser off unless asked for), each instruction k
// of a fragment at the position (100 + k, 101 + k), and every run is made
// with both dispatch forms, which must agree.

#include "compiler/bytecode/opcodes.h"
#include "compiler/bytecode/program.h"
#include "compiler/bytecode/switches.h"
#include "system/evaluation_context.h"
#include "system/evaluation_errors.h"
#include "system/system.h"
#include "system/variable.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bytecodetest {

/// One instruction as the compiler would emit it.
struct Insn
{
    int16_t opcode;
    std::vector<int32_t> arguments{};
};

inline Insn dpush(double value)
{
    const auto bits = std::bit_cast<uint64_t>(value);
    return {op::doublePush,
            {static_cast<int32_t>(static_cast<uint32_t>(bits)), static_cast<int32_t>(static_cast<uint32_t>(bits >> 32))}};
}

inline constexpr QUILL::position_t positionOf(uint32_t instruction) { return {100 + instruction, 101 + instruction}; }

/// What a run left: the integer stack above the bottom element and the
/// double result, or the error it raised.
struct Outcome
{
    std::vector<int32_t> stack;
    std::vector<double> doubles;
    bool failed = false;
    std::string message;
    QUILL::position_t position;
    std::string detail;
    int32_t stateReference = 0;

    /// Doubles compare by bit pattern, so NaNs and signed zeros count.
    bool operator==(const Outcome& other) const
    {
        if (doubles.size() != other.doubles.size()) {
            return false;
        }
        for (std::size_t k = 0; k < doubles.size(); ++k) {
            if (std::bit_cast<uint64_t>(doubles[k]) != std::bit_cast<uint64_t>(other.doubles[k])) {
                return false;
            }
        }
        return stack == other.stack && failed == other.failed && message == other.message &&
               position == other.position && detail == other.detail && stateReference == other.stateReference;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o)
{
    if (o.failed) {
        return os << "error \"" << o.message << "\" at " << o.position.start;
    }
    os << "stack [";
    for (int32_t v : o.stack) {
        os << ' ' << v;
    }
    os << " ] doubles [";
    for (double d : o.doubles) {
        os << ' ' << d;
    }
    return os << " ]";
}

inline Outcome stack(std::vector<int32_t> values, std::vector<double> doubles = {})
{
    Outcome o;
    o.stack = std::move(values);
    o.doubles = std::move(doubles);
    return o;
}

/// The error of instruction k of the fragment.
inline Outcome error(std::string message, uint32_t instruction)
{
    Outcome o;
    o.failed = true;
    o.message = std::move(message);
    o.position = positionOf(instruction);
    o.stateReference = -1;
    return o;
}

struct Machine
{
    std::shared_ptr<System> system = std::make_shared<System>();
    std::shared_ptr<Program> program;
    bool savedSwitch = switches::disableOptimiser;

    explicit Machine(bool optimise = false)
    {
        switches::disableOptimiser = !optimise;
        system->reserveLocations(64);
        system->makeClock("#t(0)", 0, false, false);
        system->makeClock("#time", 0, false, false);
        program = std::make_shared<Program>(system);
    }
    ~Machine() { switches::disableOptimiser = savedSwitch; }

    /// Emits the instructions (a halt is not added) and returns the start.
    int32_t emit(const std::vector<Insn>& code)
    {
        const int32_t start = program->getAddress();
        for (std::size_t k = 0; k < code.size(); ++k) {
            const Insn& i = code[k];
            const auto& a = i.arguments;
            const QUILL::position_t at = positionOf(static_cast<uint32_t>(k));
            switch (a.size()) {
            case 0: program->emit(at, i.opcode); break;
            case 1: program->emit(at, i.opcode, a[0]); break;
            case 2: program->emit(at, i.opcode, a[0], a[1]); break;
            default: program->emit(at, i.opcode, a[0], a[1], a[2]); break;
            }
        }
        return start;
    }

    /// Runs with one dispatch form; `doubles` entries of the double stack
    /// below its final pointer are reported.
    Outcome runOnce(EvaluationContext& context, int32_t start, bool portable, std::size_t doubles)
    {
        Outcome o;
        try {
            const int32_t top = portable ? program->runPortable(context, start) : program->run(context, start);
            for (int32_t i = 1; i <= top; ++i) {
                o.stack.push_back(program->intStackAt(i));
            }
            const double* end = program->getDoubleResult();
            for (std::size_t k = doubles; k > 0; --k) {
                o.doubles.push_back(end[-static_cast<std::ptrdiff_t>(k)]);
            }
        } catch (const CannotEvaluateExpression& e) {
            o.failed = true;
            o.message = e.what();
            o.position = e.getPosition();
            o.detail = e.getDetail();
            o.stateReference = e.getStateReference();
        }
        return o;
    }

    /// Both dispatch forms; they must agree. `prepare` resets the state
    /// before each run.
    Outcome run(EvaluationContext& context, int32_t start, std::size_t doubles = 0,
                const std::function<void()>& prepare = {})
    {
        if (prepare) {
            prepare();
        }
        Outcome threaded = runOnce(context, start, false, doubles);
        if (prepare) {
            prepare();
        }
        Outcome portable = runOnce(context, start, true, doubles);
        EXPECT_EQ(threaded, portable) << "the two dispatch forms disagree";
        return threaded;
    }
};

/// A row of an instruction table: the code before its halt and what it gives.
struct InstructionCase
{
    const char* name;
    std::vector<Insn> code;
    Outcome expected;
};

/// Runs each row, halted, from its own start address.
inline void runInstructionTable(Machine& m, EvaluationContext& context, const std::vector<InstructionCase>& cases,
                                const std::function<void()>& prepare = {})
{
    for (const InstructionCase& c : cases) {
        std::vector<Insn> code = c.code;
        code.push_back({op::halt});
        const int32_t start = m.emit(code);
        EXPECT_EQ(m.run(context, start, c.expected.doubles.size(), prepare), c.expected) << c.name;
    }
}

}  // namespace bytecodetest

#endif
