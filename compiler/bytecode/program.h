#ifndef ZORVEL_COMPILER_BYTECODE_PROGRAM_H
#define ZORVEL_COMPILER_BYTECODE_PROGRAM_H

// The byte code of one compiled system.
//
// All compiled model code (guards, invariants, updates, user functions,
// property expressions and throw-away compile-time fragments) lives in one
// growing vector of 32-bit words: an opcode word followed by the opcode's
// fixed number of argument words (opcodes.h). A compiled expression is known
// by the address of its first word and ends in `halt`; a user function ends
// in `return`. Every word carries the source position of the model text that
// produced it, so run-time and folding errors point at the model.
//
// Emission checks argument counts, keeps a running sum of the pushes of all
// code emitted (the stack needs; never lowered for discarded fragments, only
// by `release`) and sizes both operand stacks to twice the need, so a run never
// grows or bound-checks a stack in its inner loop. After each instruction the
// peephole optimiser rewrites the tail of the current window: the
// instructions emitted since the last barrier (halt, return, getAddress,
// reserve, beginFragment, endFragment, truncate). Addresses the compiler
// keeps are taken with getAddress, so no rewrite moves code across them.
//
// A Program is held by std::shared_ptr (makeExpression hands out expressions
// that refer back to it by plain pointer; its owner keeps it alive). One
// Program serves one run at a time; a run nested inside a suspended run
// (spawn, DynamicEval) starts above the suspended run's stacks.
// Single-threaded.

#include "base/random.h"
#include "compiler/bytecode/opcodes.h"
#include "model/document/position.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <memory>
#include <string>
#include <vector>

class FFIFunction;
class System;
class SystemCompiler;
class ConcreteState;
class EvaluationContext;
class Expression;
class IntervalList;

class Program : public std::enable_shared_from_this<Program>
{
public:
    static constexpr std::size_t initialCodeCapacity = 4000;  ///< words
    static constexpr uint64_t initialIntStackCapacity = 1024;
    static constexpr uint64_t initialDoubleStackCapacity = 512;
    /// Slots beyond twice the need that nested runs and nested function
    /// calls may take before they are refused.
    static constexpr uint64_t maximumNestedStack = uint64_t{1} << 20;

    explicit Program(std::shared_ptr<System> system);
    ~Program();

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // --- Emission ---------------------------------------------------------

    /// Appends one instruction with zero to three argument words, all words
    /// carrying the position. A count other than the opcode's throws
    /// std::logic_error "Wrong number of instruction arguments: " n, after the
    /// opcode word was appended. Unless the optimiser is switched off, the
    /// optimiser then runs; its folding errors (CannotEvaluateExpression)
    /// propagate.
    void emit(QUILL::position_t position, int16_t opcode);
    void emit(QUILL::position_t position, int16_t opcode, int32_t a);
    void emit(QUILL::position_t position, int16_t opcode, int32_t a, int32_t b);
    void emit(QUILL::position_t position, int16_t opcode, int32_t a, int32_t b, int32_t c);
    /// The two-word form with the low and the high half of the bit pattern.
    void emitDouble(QUILL::position_t position, int16_t opcode, double value);
    /// Clears the window and appends `count` nop instructions (to be
    /// overwritten with setOpcode and setWord); the address of the first.
    int32_t reserve(QUILL::position_t position, int32_t count);

    // --- Addresses and words ----------------------------------------------

    /// The code size, the address of the next instruction; a window barrier.
    int32_t getAddress();
    void setWord(int32_t address, int32_t value);
    void setOpcode(int32_t address, int16_t opcode);
    int32_t wordAt(int32_t address) const { return code[static_cast<std::size_t>(address)]; }
    /// The word at the address as the low half, the next word as the high half.
    uint64_t wordPairAt(int32_t address) const;
    int32_t* codeAt(int32_t address) { return code.data() + address; }
    /// The word at the address; above 138 (or negative) it throws Bug
    /// "Bad opcode " word " at " address. Knows nothing of instruction starts.
    int32_t opcodeAt(int32_t address) const;
    /// Argument words of an opcode (0 for numbers outside the table).
    static int32_t argumentCount(int32_t opcode);
    /// Cuts code and positions to `address` words and the window at the
    /// first entry not below it.
    void truncate(int32_t address);

    /// Emits `push 0; assert; return` at the end of a function with a
    /// result: a run that reaches it fails there with "function ended
    /// without return" instead of running into the code that follows.
    void emitFunctionEnd(QUILL::position_t position);

    int32_t codeSize() const { return static_cast<int32_t>(code.size()); }
    const std::vector<int32_t>& getCode() const { return code; }
    const QUILL::position_t& positionAt(int32_t address) const
    {
        return positions[static_cast<std::size_t>(address)];
    }
    const std::vector<QUILL::position_t>& getPositions() const { return positions; }
    /// Start addresses of the instructions emitted since the last barrier.
    const std::vector<int32_t>& getWindow() const { return window; }

    // --- Fragments --------------------------------------------------------

    /// The code size and stack needs at one point, to return to.
    struct Mark
    {
        int32_t code;
        uint64_t intStackNeed;
        uint64_t doubleStackNeed;
    };
    /// The current mark; a window barrier.
    Mark mark();
    /// Drops the code emitted since the mark (expressions into it must be
    /// gone or unused) and lowers the stack needs to the mark's; the stacks
    /// keep their size. Not during a run.
    void release(const Mark& mark);

    /// Saves and clears the window; the current code size.
    int32_t beginFragment();
    /// Truncates to `address` and restores the window saved last.
    void endFragment(int32_t address);

    // --- External functions -----------------------------------------------

    /// Takes ownership of the function (also when growing the table fails)
    /// and returns its index, the number `ecall` finds in the function's
    /// entry variable.
    int32_t addExternalFunction(FFIFunction* function);
    std::size_t externalFunctionCount() const { return externalFunctions.size(); }

    // --- Optimiser (optimiser.cpp) ----------------------------------------

    /// Rewrites the tail of the window; called after every emission.
    void optimise();

    // --- Listing (listing.cpp) --------------------------------------------

    /// One line: address, raw words, tabs to column 24, name and operands.
    void disassembleInstruction(std::ostream& os, int32_t address) const;
    /// Every instruction from address 0.
    std::ostream& disassemble(std::ostream& os) const;
    /// "Function {", the instructions from `address` up to and including
    /// the first halt, "}".
    std::ostream& disassembleFunction(std::ostream& os, int32_t address) const;

    // --- Interpreter (interpreter.cpp) ------------------------------------

    /// Runs from `start` (an instruction start) to the next halt against the
    /// context; the index of the top of the integer stack (0: nothing left).
    /// The double result, if the fragment leaves one, is doubleResultValue().
    /// Failing instructions throw CannotEvaluateExpression with their
    /// position, an empty detail and -1; nothing is rolled back. Threaded
    /// dispatch where the compiler supports it.
    int32_t run(EvaluationContext& context, int32_t start);
    /// The same machine with switch dispatch.
    int32_t runPortable(EvaluationContext& context, int32_t start);
    /// The instruction counter's start (1 by default): a run fails with
    /// "Instructions limit (4B) reached, infinite loop?" when the count of
    /// executed instructions reaches 4294967295. Lets tests reach the limit.
    void setInitialInstructionCount(uint32_t count) { initialInstructionCount = count; }
    /// Instructions executed by the last run that reached its halt, the halt
    /// included (instructions of nested runs count in their own runs).
    uint32_t getLastInstructionCount() const { return lastInstructionCount; }

    /// A fragment of a few integer instructions (constants, variable reads,
    /// comparisons, constant stores, clock tests, forward conditional jumps)
    /// decoded once, so that a run skips the machine's set-up and dispatch.
    static constexpr std::size_t shortLimit = 16;
    struct ShortOp
    {
        int32_t opcode;
        int32_t a;
        int32_t b;
        int32_t c;
        int32_t address;
        int32_t target;  ///< index of the op a jump goes to
    };
    struct ShortFragment
    {
        uint64_t version = ~uint64_t{0};  ///< code version decoded from; none yet
        bool usable = false;
        ShortOp ops[shortLimit];
    };
    /// Changes whenever code already emitted is rewritten or cut.
    uint64_t getCodeVersion() const { return codeVersion; }
    /// Decodes the fragment at `start`; unusable when it has other
    /// instructions, backward jumps or more than shortLimit instructions.
    void decodeShort(int32_t start, ShortFragment& fragment) const;
    /// Runs a usable fragment with the effects of run (results, failures,
    /// instruction count); false, having done nothing, where run must be used.
    bool runShort(EvaluationContext& context, const ShortFragment& fragment, int32_t& result);

    // --- Run-time expressions (program_expression.cpp) ---------------------

    /// The run-time expression of the fragment at `start` (ending in halt):
    /// a shared Constant for "push c; halt", a shared DoubleConstant for
    /// "doublePush d; doubleRet; halt", the System's variable itself for
    /// "lid v; halt", a SolvableProgramExpression for a negated or plain read
    /// of one double variable, else a ProgramExpression with the interval
    /// lists. Throws std::bad_weak_ptr when no shared_ptr holds the Program.
    std::shared_ptr<Expression> makeExpression(int32_t start, const IntervalList& reads, const IntervalList& writes);

    // --- Stacks and run-time state ----------------------------------------

    uint64_t getIntStackNeed() const { return intStackNeed; }
    uint64_t getDoubleStackNeed() const { return doubleStackNeed; }
    uint64_t getIntStackCapacity() const { return intStackCapacity; }
    uint64_t getDoubleStackCapacity() const { return doubleStackCapacity; }
    const std::vector<int32_t>& getIntStack() const { return intStack; }
    const std::vector<double>& getDoubleStack() const { return doubleStack; }
    int32_t intStackAt(int32_t index) const { return intStack[static_cast<std::size_t>(index)]; }
    /// The entry that a further double push of the last run would have
    /// taken; null before the first run.
    const double* getDoubleResult() const
    {
        return doubleResult < 0 ? nullptr : doubleStack.data() + doubleResult;
    }
    /// The double result of the last run: the entry below getDoubleResult.
    /// Only meaningful after a fragment that leaves a double.
    double doubleResultValue() const
    {
        return doubleResult > 0 ? doubleStack[static_cast<std::size_t>(doubleResult - 1)]
                                : std::numeric_limits<double>::quiet_NaN();
    }

    const std::shared_ptr<System>& getSystem() const { return system; }
    SystemCompiler* getCompiler() const { return compiler; }
    void setCompiler(SystemCompiler* owner) { compiler = owner; }
    base::RandomGenerator& getRandom() { return random; }

private:
    struct NestedRun;

    int32_t runThreaded(EvaluationContext& context, int32_t start);
    int32_t runSwitched(EvaluationContext& context, int32_t start);
    [[noreturn]] void raiseAt(int32_t address, const std::string& message) const;
    /// The failure text of the assert at `address`.
    const char* assertionMessage(int32_t address) const;
    void checkMachine(std::ptrdiff_t ip, std::ptrdiff_t sp, std::ptrdiff_t dsp, std::size_t intBase,
                      std::size_t doubleBase) const;
    int32_t spawnParameterCount(int32_t templateNumber, int32_t address) const;
    void spawnProcess(int32_t templateNumber, const std::vector<int32_t>& arguments, EvaluationContext& context,
                      QUILL::position_t position);
    /// The number of running instances of the template (n < 0), or the slot
    /// of the n-th of them in slot order (-1 when there are fewer).
    int32_t runningInstances(const ConcreteState& state, int32_t templateNumber, int32_t n) const;
    int32_t evaluateInstanceExpression(int32_t slot, int32_t entry, EvaluationContext& context, int32_t address);
    void callExternal(int32_t index, EvaluationContext& context, QUILL::position_t position);

    void emitInstruction(QUILL::position_t position, int16_t opcode, const int32_t* arguments, int32_t n);
    /// Whether `push c; clockLoadN k; clockStoreN k` may become `push c;
    /// clockCopyN k` (the push at `before`, -1 when there is none).
    bool clockCopyAgrees(int32_t before, int32_t count) const;
    void raiseStackNeeds(int16_t opcode, const int32_t* arguments);
    void fitStacks();
    /// Grows the stacks to at least the given slot counts (twice them, up to
    /// twice the need plus maximumNestedStack); false when a count is past
    /// that limit.
    bool growStacks(uint64_t intEnd, uint64_t doubleEnd);
    /// Grows the stacks so that a run starting at the bases has room for the
    /// program's need; fails at `start` when it would need more than
    /// maximumNestedStack slots.
    void fitRun(int32_t start, std::size_t intBase, std::size_t doubleBase);

    std::shared_ptr<System> system;
    std::vector<std::unique_ptr<FFIFunction>> externalFunctions;
    std::vector<int32_t> code;
    std::vector<QUILL::position_t> positions;
    uint64_t intStackCapacity{initialIntStackCapacity};
    uint64_t doubleStackCapacity{initialDoubleStackCapacity};
    uint64_t intStackNeed{1};
    uint64_t doubleStackNeed{1};
    std::vector<int32_t> intStack;
    std::vector<double> doubleStack;
    int64_t doubleResult{-1};  // kept as an index: emission may move the stack
    std::vector<int32_t> window;
    std::vector<int32_t> functionEnds;  // addresses of the asserts of emitFunctionEnd, ascending
    std::vector<std::vector<int32_t>> savedWindows;
    base::RandomGenerator random;
    SystemCompiler* compiler{nullptr};
    // Where runs begin on the stacks: above a suspended run, else 0.
    std::size_t nestedIntBase{0};
    std::size_t nestedDoubleBase{0};
    uint32_t initialInstructionCount{1};
    uint32_t lastInstructionCount{0};
    uint64_t codeVersion{0};
};

#endif
