/*
 * Builds and edits the code buffer. The emit overloads meet in emitInstruction, which appends
 * words with their source positions, records the instruction address in the window, raises the
 * stack needs and then runs the optimiser on the tail. Clearing the window is the barrier that
 * keeps earlier code from being rewritten, and address requests, marks, reservations and fragments
 * rely on it. Fragments nest and must be ended in reverse order, and a mark may be released only
 * when no fragment is open.
 */
#include "compiler/bytecode/program.h"

#include "base/exceptions.h"
#include "compiler/ffi_function.h"
#include "compiler/bytecode/switches.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// Fills double slots that no instruction has written yet.
constexpr double quietNaN = std::bit_cast<double>(uint64_t{0x7ff8000000000000});

/// How far one instruction can deepen each stack: the pushes of the table
/// that sizes the stacks. The operations that turn doubles into an integer
/// (comparisons, classification, double2Int, ilogb) and rational2Double
/// also count, so that a long chain of them cannot outgrow the stacks.
struct Pushes
{
    int32_t ints;
    int32_t doubles;
};

// Counts pushes without crediting pops: int2Double is {0, 1} although it consumes an integer. The
// arguments pointer is null for opcodes without arguments, so only cases with a count word may
// read it.
Pushes pushesOf(int16_t opcode, const int32_t* arguments)
{
    switch (opcode) {
    case op::push:
    case op::loadL:
    case op::lid:
    case op::storeI:
    case op::copy:
    case op::cexpri:
    case op::cdexpri:
    case op::call:
    case op::ecall:
    case op::doubleClassify:
    case op::doubleIsFinite:
    case op::doubleIsInf:
    case op::doubleIsNaN:
    case op::doubleIsNormal:
    case op::doubleSignBit:
    case op::doubleIsUnordered:
    case op::doubleEQ:
    case op::doubleLT:
    case op::doubleLE:
    case op::double2Int:
    case op::doubleILogB:
        return {1, 0};
    case op::loadN:
        // A negative count becomes 0; the later conversion to uint64_t would otherwise make it
        // enormous.
        return {std::max(arguments[0], 0), 0};
    case op::clockLoad:
    case op::doublePush:
    case op::doubleLoad:
    case op::int2Double:
    case op::rational2Double:
        return {0, 1};
    case op::clockLoadN:
    case op::doubleLoadN:
        return {0, std::max(arguments[0], 0)};
    default:
        return {0, 0};
    }
}

[[noreturn]] void badOpcode(int32_t word, int32_t address)
{
    throw Bug("Bad opcode " + std::to_string(word) + " at " + std::to_string(address));
}

}  // namespace

Program::Program(std::shared_ptr<System> system):
    system{std::move(system)},
    intStack(initialIntStackCapacity, 0),
    doubleStack(initialDoubleStackCapacity, quietNaN)
{
    code.reserve(initialCodeCapacity);
    positions.reserve(initialCodeCapacity);
}

Program::~Program() = default;

int32_t Program::addExternalFunction(FFIFunction* function)
{
    // Ownership is taken before the vector may grow, so a failed push_back still frees the
    // function. The returned index is its handle.
    std::unique_ptr<FFIFunction> owned{function};
    externalFunctions.push_back(std::move(owned));
    return static_cast<int32_t>(externalFunctions.size() - 1);
}

void Program::emit(QUILL::position_t position, int16_t opcode)
{
    emitInstruction(position, opcode, nullptr, 0);
}

void Program::emit(QUILL::position_t position, int16_t opcode, int32_t a)
{
    const int32_t arguments[] = {a};
    emitInstruction(position, opcode, arguments, 1);
}

void Program::emit(QUILL::position_t position, int16_t opcode, int32_t a, int32_t b)
{
    const int32_t arguments[] = {a, b};
    emitInstruction(position, opcode, arguments, 2);
}

void Program::emit(QUILL::position_t position, int16_t opcode, int32_t a, int32_t b, int32_t c)
{
    const int32_t arguments[] = {a, b, c};
    emitInstruction(position, opcode, arguments, 3);
}

void Program::emitDouble(QUILL::position_t position, int16_t opcode, double value)
{
    // Low word first, the order wordPairAt and the listing read back.
    const auto bits = std::bit_cast<uint64_t>(value);
    emit(position, opcode, static_cast<int32_t>(static_cast<uint32_t>(bits)),
         static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)));
}

void Program::emitInstruction(QUILL::position_t position, int16_t opcode, const int32_t* arguments, int32_t n)
{
    if (opcode < 0 || opcode > op::last) {
        // Not in the instruction set at all: nothing is appended.
        badOpcode(opcode, codeSize());
    }
    // Taken before the opcode is appended, so the entry is the address of the opcode word.
    window.push_back(codeSize());
    positions.push_back(position);
    code.push_back(opcode);
    if (op::argumentCounts[static_cast<std::size_t>(opcode)] != n) {
        throw std::logic_error("Wrong number of instruction arguments: " + std::to_string(n));
    }
    for (int32_t i = 0; i < n; ++i) {
        // Argument words get a position too, which keeps positions parallel to code and lets one
        // address index both.
        positions.push_back(position);
        code.push_back(arguments[i]);
    }
    // Done before the optimiser runs, and its rules never lower the needs. Instructions that are
    // folded away stay counted, so the need is an upper bound.
    raiseStackNeeds(opcode, arguments);
    fitStacks();
    // Control does not continue past these, so what follows must not be fused with them.
    if (opcode == op::halt || opcode == op::return_) {
        window.clear();
    } else if (!switches::disableOptimiser) {
        optimise();
    }
}

void Program::raiseStackNeeds(int16_t opcode, const int32_t* arguments)
{
    const Pushes pushes = pushesOf(opcode, arguments);
    intStackNeed += static_cast<uint64_t>(pushes.ints);
    doubleStackNeed += static_cast<uint64_t>(pushes.doubles);
}

void Program::fitStacks()
{
    // Stacks hold twice the need, so growth is geometric; a run that has
    // cached addresses into them re-derives them after any call that may emit.
    // The integer stack needs one slot above the need: a run keeps its top in
    // a register and spills it there (halt, suspension).
    if (intStackNeed >= intStackCapacity) {
        intStackCapacity = 2 * intStackNeed;
        intStack.resize(intStackCapacity, 0);
    }
    // Unlike the integer test this one allows equality: at capacity 100 and need 100 the integer
    // stack grows to 200 and the double stack stays.
    if (doubleStackNeed > doubleStackCapacity) {
        doubleStackCapacity = 2 * doubleStackNeed;
        doubleStack.resize(doubleStackCapacity, quietNaN);
    }
}

int32_t Program::reserve(QUILL::position_t position, int32_t count)
{
    // Keeps the placeholders apart from the code before them. No rule matches a trailing nop, so
    // all count words survive and the subtraction at the end yields the address of the first.
    window.clear();
    for (int32_t i = 0; i < count; ++i) {
        window.push_back(codeSize());
        positions.push_back(position);
        code.push_back(op::nop);
        fitStacks();
        if (!switches::disableOptimiser) {
            optimise();
        }
    }
    return codeSize() - count;
}

int32_t Program::getAddress()
{
    // The caller may use the address as a jump target, so later rules must not merge instructions
    // across it. Calling this merely to read the size costs optimisations; codeSize does that
    // without a barrier.
    window.clear();
    return codeSize();
}

void Program::setWord(int32_t address, int32_t value)
{
    // Changes to existing words and cuts raise the version; plain appends do not.
    ++codeVersion;
    code[static_cast<std::size_t>(address)] = value;
}

void Program::setOpcode(int32_t address, int16_t opcode)
{
    // The argument words stay, so the new opcode must take as many as remain after it.
    ++codeVersion;
    code[static_cast<std::size_t>(address)] = opcode;
}

uint64_t Program::wordPairAt(int32_t address) const
{
    const auto low = static_cast<uint32_t>(wordAt(address));
    const auto high = static_cast<uint32_t>(wordAt(address + 1));
    return (uint64_t{high} << 32) | low;
}

int32_t Program::opcodeAt(int32_t address) const
{
    const int32_t word = wordAt(address);
    if (word < 0 || word > op::last) {
        badOpcode(word, address);
    }
    return word;
}

int32_t Program::argumentCount(int32_t opcode)
{
    // Any word is accepted, and those outside the table count as having no arguments; opcodeAt is
    // the variant that rejects bad opcodes.
    if (opcode < 0 || opcode >= op::tableSize) {
        return 0;
    }
    return op::argumentCounts[static_cast<std::size_t>(opcode)];
}

void Program::truncate(int32_t address)
{
    ++codeVersion;
    code.resize(static_cast<std::size_t>(address));
    positions.resize(static_cast<std::size_t>(address));
    // The window ascends and a cut is near its end: popping from the back
    // costs what is removed, so a long body stays linear.
    while (!window.empty() && window.back() >= address) {
        window.pop_back();
    }
    // The list is sorted because function ends are recorded as the code grows. Stale entries must
    // go, or another assert placed at such an address would report the wrong message.
    functionEnds.erase(std::lower_bound(functionEnds.begin(), functionEnds.end(), address), functionEnds.end());
}

void Program::emitFunctionEnd(QUILL::position_t position)
{
    // The asserted value is 0, so control that falls off the end of the body fails here before the
    // return.
    emit(position, op::push, 0);
    // A barrier, so that the assert stays where it is recorded.
    const int32_t address = getAddress();
    emit(position, op::assert_);
    functionEnds.push_back(address);
    emit(position, op::return_);
}

const char* Program::assertionMessage(int32_t address) const
{
    return std::binary_search(functionEnds.begin(), functionEnds.end(), address) ? "function ended without return"
                                                                                 : "Assertion failure";
}

Program::Mark Program::mark()
{
    // getAddress also clears the window, so later folding cannot cut below the marked address.
    return Mark{getAddress(), intStackNeed, doubleStackNeed};
}

void Program::release(const Mark& mark)
{
    // Saved windows of open fragments could hold addresses beyond the cut.
    if (mark.code > codeSize() || !savedWindows.empty()) {
        throw Bug("Program::release past the code or inside a fragment");
    }
    truncate(mark.code);
    window.clear();
    // The minimum never raises a need that an earlier release has already brought lower. The
    // stacks keep their capacity.
    intStackNeed = std::min(intStackNeed, mark.intStackNeed);
    doubleStackNeed = std::min(doubleStackNeed, mark.doubleStackNeed);
}

int32_t Program::beginFragment()
{
    // The outer window is set aside so that fragment code cannot fuse with the code before it. The
    // returned address is what endFragment expects.
    savedWindows.push_back(window);
    window.clear();
    return codeSize();
}

void Program::endFragment(int32_t address)
{
    truncate(address);
    if (savedWindows.empty()) {
        throw Bug("Program::endFragment without a fragment");
    }
    // The restored addresses still hold, since the fragment started with an empty window and its
    // rules could not touch the outer code.
    window = std::move(savedWindows.back());
    savedWindows.pop_back();
}
