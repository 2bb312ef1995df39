/*
 * Executes compiled byte code on an integer stack and a double stack. run goes to the threaded
 * loop, which without computed goto hands over to the switched one; both loops are built from one
 * included body. decodeShort turns a small integer-only fragment into an array of decoded
 * instructions, and runShort executes that array on a local stack or declines before doing
 * anything. The bases kept in nestedIntBase and nestedDoubleBase tell where a run begins, so a
 * call that can start another run must hold a NestedRun while it lasts. Failures of the evaluated
 * model become CannotEvaluateExpression with a source position, while broken machine state becomes
 * Bug.
 */
#include "compiler/bytecode/program.h"

#include "base/exceptions.h"
#include "compiler/ffi_function.h"
#include "compiler/system_compiler.h"
#include "model/document/template.h"
#include "system/basic_expressions.h"
#include "system/concrete_state.h"
#include "system/discrete_state.h"
#include "system/evaluation_context.h"
#include "system/evaluation_errors.h"
#include "system/expression.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__GNUC__)
#define ZORVEL_COMPUTED_GOTO 1
#else
#define ZORVEL_COMPUTED_GOTO 0
#endif

// A local variable kept in the named register (GCC on x86-64 only).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define ZORVEL_VM_REGISTER(type, name, reg) register type name __asm__(reg)
#else
// Elsewhere the register name is dropped and the variable is an ordinary local, so code using the
// macro must not depend on the register itself.
#define ZORVEL_VM_REGISTER(type, name, reg) type name
#endif

namespace {

constexpr uint32_t instructionLimit = 0xFFFFFFFFu;
constexpr double epsilon = std::numeric_limits<double>::epsilon();  // 2^-52

/// The System's variable of that registry number: numbers below the static
/// part's size are static entries, the rest dynamic ones. Read afresh each
/// time, so that variables registered during a run (spawn) are found.
[[gnu::always_inline]] inline Variable& variableAt(const System* system, int32_t number)
{
    // The cast through uint32_t turns a negative number into a huge index (-1 becomes 4294967295),
    // so the single upper-bound test of debug builds catches it too.
    const auto k = static_cast<std::size_t>(static_cast<uint32_t>(number));
#ifdef ZORVEL_DEBUG_BUILD
    if (system == nullptr || k >= system->variables.size() + system->dynamicVariables.size()) {
        throw Bug("Variable number " + std::to_string(number) + " outside the registry");
    }
#endif
    // With 10 static variables, number 9 is the last static one and number 12 is
    // dynamicVariables[2].
    const std::size_t statics = system->variables.size();
    return k < statics ? *system->variables[k] : *system->dynamicVariables[k - statics];
}

// Builds the message for a store whose setValue returned false. The number must be a valid
// registry number, since the variable is looked up again for its name.
std::string storeError(const System* system, int32_t number, int32_t value)
{
    Variable& variable = variableAt(system, number);
    std::string text =
        "Assignment of value '" + std::to_string(value) + "' to variable '" + variable.getName() + "' is out of range";
    if (const auto* clock = dynamic_cast<const ClockVariable*>(&variable))
        text += " (clocks take values from 0 to " + std::to_string(clock->getValueLimit()) + ")";
    return text;
}

// The index counts from zero, so the array's lower bound is added back to report it as the model
// writes it: index 5 in an array of 5 starting at 3 gives "8" and the range 3..7. The sums are
// made in 64 bits so that they cannot overflow.
std::string indexError(int32_t index, int32_t count, int32_t low)
{
    return "Index value " + std::to_string(int64_t{index} + low) + " is out of range. Array range = " +
           std::to_string(low) + ".." + std::to_string(int64_t{low} + count - 1);
}

/// The value of a variable, a state integer read without the virtual calls
/// where the context reads the state's integers plainly.
template <class Position>
[[gnu::always_inline]] inline int32_t readVariable(Variable& variable, EvaluationContext& context, Position&& position)
{
    // A negative slot means the variable is not a plain state integer; it then goes through
    // getValue, as does every variable when the context does not read integers plainly.
    const int64_t slot = variable.integerSlot();
    if (slot >= 0 && context.plainIntegers()) {
        return context.getDiscrete()->integers()[slot];
    }
    // The position is passed as a callable so that it is looked up only on this path and the
    // direct read above costs nothing extra.
    return variable.getValue(context, position());
}

int32_t locationNumber(EvaluationContext& context, int32_t slot)
{
    // An ended dynamic instance has no location; no location number is -1.
    const Location* location = context.getLocation(static_cast<std::size_t>(slot));
    return location != nullptr ? location->number : -1;
}

double doubleOf(int32_t low, int32_t high)
{
    // The low half must become unsigned before it is widened: a negative low would otherwise be
    // sign-extended and set all 32 bits of the high half. High 0x3FF00000 with low 0 gives 1.0.
    return std::bit_cast<double>((uint64_t{static_cast<uint32_t>(high)} << 32) | static_cast<uint32_t>(low));
}

double flipSign(double x)
{
    // Flipping the sign bit also works for zeros and NaNs; subtracting from 0 would turn 0.0 into
    // 0.0 and not -0.0.
    return std::bit_cast<double>(std::bit_cast<uint64_t>(x) ^ 0x8000000000000000u);
}

int32_t truncateToInt(double x)
{
    // Both bounds are exclusive and lie one beyond the int32_t range, so 2147483647.9 still
    // truncates to 2147483647. The test is written negated so that NaN, which fails every
    // comparison, also gives INT32_MIN; casting such values would be undefined behaviour.
    if (!(x > -2147483649.0 && x < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(x);
}

// Raises to an integer power by repeated squaring, multiplying in the squares whose bit is set in
// the exponent. For x = 2, n = 5 (binary 101), r becomes 2, p goes to 4 and 16, and r ends as 32.
// An exponent of 0 gives 1 for every x, NaN included.
double powerOf(double x, int32_t n)
{
    double r = 1;
    double p = x;
    // Negating in unsigned arithmetic keeps INT32_MIN well defined: its magnitude 2147483648 does
    // not fit in int32_t.
    uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    while (m != 0) {
        if ((m & 1u) != 0) {
            r *= p;
        }
        m >>= 1;
        // After the highest set bit no further square is needed, so the last squaring is skipped.
        if (m != 0) {
            p *= p;
        }
    }
    return n < 0 ? 1 / r : r;
}

// Maps the platform's FP_ macros, whose values differ between C libraries, to fixed numbers, so
// the result is the same everywhere. The default case is a normal number.
int32_t classify(double x)
{
    switch (std::fpclassify(x)) {
    case FP_NAN: return 256;
    case FP_INFINITE: return 1280;
    case FP_ZERO: return 16384;
    case FP_SUBNORMAL: return 17408;
    default: return 1024;
    }
}

void setDoubleRegister(EvaluationContext& context, double x)
{
    context.setDoubleResult(x);
}

/// What an instruction takes from and leaves on each stack, for the checks
/// of debug builds. The bottom element of the integer stack is never taken.
struct StackEffect
{
    int32_t intsTaken = 0;
    int32_t intsLeft = 0;
    int32_t doublesTaken = 0;
    int32_t doublesLeft = 0;
};

StackEffect stackEffect(int32_t opcode, int32_t argument)
{
    // A negative argument counts as 0, so the table never yields a negative number of elements.
    // For storeN, an argument of 3 means 4 integers taken and 1 left.
    const int32_t n = std::max(argument, 0);
    switch (opcode) {
    case op::push: case op::loadL: case op::lid: case op::storeI: case op::cexpri: return {0, 1, 0, 0};
    case op::load: case op::uminus: case op::not_: case op::abs: case op::exit: case op::NumOf: return {1, 1, 0, 0};
    case op::loadN: return {1, n, 0, 0};
    case op::plus: case op::minus: case op::mult: case op::div: case op::mod: case op::band: case op::bor:
    case op::bxor: case op::blsh: case op::brsh: case op::and_: case op::xor_: case op::lt: case op::le:
    case op::eq: case op::min: case op::max: case op::store: case op::assignN: case op::increment:
    case op::compareN: case op::clockCopy: case op::clockCopyN: case op::array: case op::DynamicEval:
    case op::DynProcessIndex: case op::doubleAssignN:
        return {2, 1, 0, 0};
    case op::storeN: return {n + 1, 1, 0, 0};
    case op::copy: return {1, 2, 0, 0};
    case op::swap: return {2, 2, 0, 0};
    case op::pop: case op::jmpz: case op::assert_: case op::ecall: return {1, 0, 0, 0};
    case op::call: return {1, 2, 0, 0};
    case op::spawn: return {1, 1, 0, 0};  // and the template's parameters
    case op::clockLoad: case op::doubleLoad: case op::int2Double: return {1, 0, 0, 1};
    case op::clockStore: case op::doubleStore: return {1, 1, 1, 0};
    case op::clockLoadN: case op::doubleLoadN: return {1, 0, 0, n};
    case op::clockStoreN: case op::doubleStoreN: return {1, 1, n, 0};
    case op::cexpr: return {3, 1, 0, 0};
    case op::cdexpr: return {2, 1, 1, 0};
    case op::doublePush: return {0, 0, 0, 1};
    case op::doubleRet: return {0, 0, 1, 0};
    case op::rational2Double: return {2, 0, 0, 1};
    case op::doublePowInt: case op::doubleLDExp: return {1, 0, 1, 1};
    case op::double2Int: case op::doubleILogB: case op::doubleClassify: case op::doubleIsFinite:
    case op::doubleIsInf: case op::doubleIsNaN: case op::doubleIsNormal: case op::doubleSignBit:
        return {0, 1, 1, 0};
    case op::doubleIsUnordered: case op::doubleEQ: case op::doubleLT: case op::doubleLE: return {0, 1, 2, 0};
    case op::doubleFMA: case op::doubleRandomTri: return {0, 0, 3, 1};
    case op::doublePlus: case op::doubleMinus: case op::doubleMul: case op::doubleDiv: case op::doubleFMod:
    case op::doubleFMax: case op::doubleFMin: case op::doubleFDim: case op::doublePow: case op::doubleHypot:
    case op::doubleATan2: case op::doubleNextAfter: case op::doubleCopySign: case op::doubleMin:
    case op::doubleMax: case op::doubleRandomArcsine: case op::doubleRandomBeta: case op::doubleRandomGamma:
    case op::doubleRandomNormal: case op::doubleRandomWeibull:
        return {0, 0, 2, 1};
    case op::jmp: case op::halt: case op::return_: case op::nop: case op::cdexpri: case op::storeIPop: return {};
    // An opcode added without a case of its own lands here and is checked as taking and leaving
    // one double, so any new instruction with another effect needs an entry above.
    default: return {0, 0, 1, 1};  // the one-operand double functions
    }
}

}  // namespace

/// Marks the stacks of a suspended run as taken: a run started during the
/// call begins above them. Restored also when the call throws.
struct Program::NestedRun
{
    // The old bases are saved by the initializers before the body overwrites them, so nested
    // objects unwind in reverse order back to the outermost bases.
    NestedRun(Program& program, std::size_t intBase, std::size_t doubleBase):
        program{program}, savedInt{program.nestedIntBase}, savedDouble{program.nestedDoubleBase}
    {
        program.nestedIntBase = intBase;
        program.nestedDoubleBase = doubleBase;
    }
    ~NestedRun()
    {
        program.nestedIntBase = savedInt;
        program.nestedDoubleBase = savedDouble;
    }
    // A copy would restore the bases a second time, possibly after another run has set them, so
    // copying is ruled out.
    NestedRun(const NestedRun&) = delete;
    NestedRun& operator=(const NestedRun&) = delete;

    Program& program;
    std::size_t savedInt;
    std::size_t savedDouble;
};

// Makes both stacks at least as long as the given ends, or returns false with neither changed when
// an end exceeds its limit. Growth goes to twice the requested end, capped: with a limit of 1200,
// an end of 300 allocates 600 and an end of 700 allocates 1200. Resizing can move the storage, so
// addresses into the stacks must be derived again afterwards.
bool Program::growStacks(uint64_t intEnd, uint64_t doubleEnd)
{
    // The room of one run from the bottom (twice the need) plus the maximum.
    const uint64_t intLimit = 2 * intStackNeed + maximumNestedStack;
    const uint64_t doubleLimit = 2 * doubleStackNeed + maximumNestedStack;
    if (intEnd > intLimit || doubleEnd > doubleLimit) {
        return false;
    }
    if (intEnd > intStackCapacity) {
        intStackCapacity = std::min(2 * intEnd, intLimit);
        intStack.resize(intStackCapacity, 0);
    }
    if (doubleEnd > doubleStackCapacity) {
        doubleStackCapacity = std::min(2 * doubleEnd, doubleLimit);
        // New entries are NaN, so a double read before it is written spreads as NaN and does not
        // pass for a plausible number.
        doubleStack.resize(doubleStackCapacity, std::numeric_limits<double>::quiet_NaN());
    }
    return true;
}

// Makes room above the bases for the most one run can need, and raises at the start address when
// the limits forbid it. The integer stack gets one entry more than its need, matching the room
// test in runShort.
void Program::fitRun(int32_t start, std::size_t intBase, std::size_t doubleBase)
{
    // Only a nested run gets here (fitStacks keeps room for a run from the
    // bottom); the suspended runs re-derive their addresses when they resume.
    if (!growStacks(intBase + intStackNeed + 1, doubleBase + doubleStackNeed)) {
        raiseAt(start, "Stack overflow: runs nested too deeply");
    }
}

// Always throws, so callers can rely on their checks after it. The address must lie within the
// code, since it indexes positions directly.
void Program::raiseAt(int32_t address, const std::string& message) const
{
    throw CannotEvaluateExpression(message, positions[static_cast<std::size_t>(address)], std::string{}, -1);
}

// Checks one instruction before it executes. The order matters: the address is checked before the
// opcode is read, the opcode before its argument count is looked up, and the arguments before the
// first of them is read.
void Program::checkMachine(std::ptrdiff_t ip, std::ptrdiff_t sp, std::ptrdiff_t dsp, std::size_t intBase,
                           std::size_t doubleBase) const
{
    if (ip < 0 || ip >= codeSize()) {
        throw Bug("Byte code run left the code at " + std::to_string(ip));
    }
    const int32_t opcode = code[static_cast<std::size_t>(ip)];
    if (opcode < 0 || opcode > op::last) {
        throw Bug("Bad opcode " + std::to_string(opcode) + " at " + std::to_string(ip));
    }
    // The last argument must itself lie inside the code: at address 8 of 10 cells, an instruction
    // with two arguments would need cell 10 and is rejected.
    if (ip + argumentCount(opcode) >= codeSize()) {
        throw Bug("Truncated instruction at " + std::to_string(ip));
    }
    // Both stacks must hold what the instruction takes and have room for
    // what it leaves.
    const int32_t argument = argumentCount(opcode) > 0 ? code[static_cast<std::size_t>(ip) + 1] : 0;
    const StackEffect effect = stackEffect(opcode, argument);
    // Depth is counted from the run's own base, so a nested run cannot take elements that belong
    // to the run suspended below it.
    const auto depth = sp - static_cast<std::ptrdiff_t>(intBase);
    const auto doubleDepth = dsp - static_cast<std::ptrdiff_t>(doubleBase);
    // sp is the index of the top element, so it must stay below the capacity, while dsp is one
    // past the top and may equal it. With a capacity of 64, a push at sp 63 fails but one at dsp
    // 63 passes. The cast makes a negative result huge, so it fails as well.
    if (depth < effect.intsTaken || static_cast<uint64_t>(sp - effect.intsTaken + effect.intsLeft) >= intStackCapacity) {
        throw Bug("Integer stack out of bounds at " + std::to_string(ip) + ": depth " + std::to_string(depth));
    }
    if (doubleDepth < effect.doublesTaken ||
        static_cast<uint64_t>(dsp - effect.doublesTaken + effect.doublesLeft) > doubleStackCapacity) {
        throw Bug("Double stack out of bounds at " + std::to_string(ip) + ": depth " + std::to_string(doubleDepth));
    }
}

int32_t Program::spawnParameterCount(int32_t templateNumber, int32_t address) const
{
    if (system == nullptr || templateNumber < 0 ||
        static_cast<std::size_t>(templateNumber) >= system->dynamicTemplates.size()) {
        raiseAt(address, "No dynamic template " + std::to_string(templateNumber));
    }
    return static_cast<int32_t>(system->dynamicTemplates[static_cast<std::size_t>(templateNumber)]->parameters.get_size());
}

void Program::spawnProcess(int32_t templateNumber, const std::vector<int32_t>& arguments, EvaluationContext& context,
                           QUILL::position_t position)
{
    if (compiler == nullptr) {
        // A Program made without the system compiler cannot make instances.
        throw CannotEvaluateExpression("No compiler for spawn", position);
    }
    compiler->spawn(templateNumber, arguments, context, position);
}

// Serves two queries over the dynamic instances still running: a negative n counts those of the
// template, otherwise the slot of the n-th one, from 0, is returned, or -1 when there are too few.
// With instances in slots 3, 5 and 6, n = 1 gives 5, n = 3 gives -1 and n = -1 gives 3.
int32_t Program::runningInstances(const ConcreteState& state, int32_t templateNumber, int32_t n) const
{
    // The system and the state may disagree on the number of slots, so only slots known to both
    // are visited. Static processes come first, hence the start at processes.size().
    const std::size_t end = std::min(system->processCount(), state.locationCount());
    int32_t found = 0;
    for (std::size_t slot = system->processes.size(); slot < end; ++slot) {
        if (state.getLocation(slot) != nullptr &&
            system->dynamicProcesses[slot - system->processes.size()]->dynamicTemplateIndex == templateNumber) {
            if (found == n) {
                return static_cast<int32_t>(slot);
            }
            ++found;
        }
    }
    return n < 0 ? found : -1;
}

int32_t Program::evaluateInstanceExpression(int32_t slot, int32_t entry, EvaluationContext& context,
                                            int32_t address)
{
    // A slot of -1, which runningInstances gives when it finds no instance, is caught here and
    // ends in the error below.
    Process* process = slot < 0 ? nullptr : system->getProcess(static_cast<std::size_t>(slot));
    if (process == nullptr || entry < 0 || static_cast<std::size_t>(entry) >= process->dynamicEvaluations.size()) {
        raiseAt(address, "No dynamic process in slot " + std::to_string(slot));
    }
    return process->dynamicEvaluations[static_cast<std::size_t>(entry)]->evaluate(context);
}

void Program::callExternal(int32_t index, EvaluationContext& context, QUILL::position_t position)
{
    if (index < 0 || static_cast<std::size_t>(index) >= externalFunctions.size()) {
        throw CannotEvaluateExpression("No external function " + std::to_string(index), position);
    }
    externalFunctions[static_cast<std::size_t>(index)]->call(context, *system, position);
}

namespace {

/// Operands taken from and left on the integer stack by the instructions a
/// short fragment may hold; false for the others.
bool shortEffect(int32_t opcode, int32_t& taken, int32_t& left)
{
    // The set holds only integer instructions that neither call out of the fragment nor touch the
    // double stack. The counts must agree with those of stackEffect, and each opcode accepted here
    // needs a case in runShort.
    switch (opcode) {
    case op::push: case op::lid: case op::cexpri: case op::storeI: taken = 0; left = 1; return true;
    case op::plus: case op::minus: case op::band: case op::bor: case op::bxor: case op::and_: case op::xor_:
    case op::lt: case op::le: case op::eq: case op::min: case op::max: case op::store:
        taken = 2; left = 1; return true;
    case op::uminus: case op::not_: taken = 1; left = 1; return true;
    case op::copy: taken = 1; left = 2; return true;
    case op::pop: case op::jmpz: taken = 1; left = 0; return true;
    case op::storeIPop: case op::nop: case op::halt: taken = 0; left = 0; return true;
    default: return false;
    }
}

}  // namespace

// Decodes in a straight line from start up to the first halt and checks stack depths and jumps
// once, so that runShort needs no checks of its own. Any instruction outside the set, a stack
// underflow or more than shortLimit instructions leaves the fragment unusable.
void Program::decodeShort(int32_t start, ShortFragment& fragment) const
{
    // Set before any early return, so a rejected fragment also records which code it was judged
    // against.
    fragment.version = codeVersion;
    fragment.usable = false;
    int32_t depthBefore[shortLimit];
    int32_t depth = 0;
    int32_t address = start;
    std::size_t count = 0;
    for (;;) {
        if (count == shortLimit || address < 0 || address >= codeSize()) {
            return;
        }
        const int32_t opcode = code[static_cast<std::size_t>(address)];
        int32_t taken = 0;
        int32_t left = 0;
        if (opcode < 0 || opcode > op::last || !shortEffect(opcode, taken, left)) {
            return;
        }
        const int32_t arguments = argumentCount(opcode);
        if (address + arguments >= codeSize() || depth < taken) {
            return;
        }
        ShortOp& entry = fragment.ops[count];
        entry.opcode = opcode;
        entry.a = arguments > 0 ? code[static_cast<std::size_t>(address) + 1] : 0;
        entry.b = arguments > 1 ? code[static_cast<std::size_t>(address) + 2] : 0;
        entry.c = arguments > 2 ? code[static_cast<std::size_t>(address) + 3] : 0;
        entry.address = address;
        entry.target = -1;
        depthBefore[count] = depth;
        depth += left - taken;
        ++count;
        if (opcode == op::halt) {
            break;
        }
        address += 1 + arguments;
    }
    // Jumps go forward to an instruction of the fragment that the fall
    // through reaches with the same stack depth.
    for (std::size_t k = 0; k < count; ++k) {
        ShortOp& entry = fragment.ops[k];
        if (entry.opcode != op::jmpz) {
            continue;
        }
        // The search starts after the jump, so a backward target is never found and the fragment
        // is rejected. Every accepted fragment therefore ends after at most count instructions.
        std::size_t t = k + 1;
        while (t < count && fragment.ops[t].address != entry.a) {
            ++t;
        }
        // jmpz takes the tested value, hence the minus 1. In "a; copy; jmpz L; b; and; L:" the
        // depth is 2 before jmpz and 1 at L, so the jump is accepted.
        if (t == count || depthBefore[t] != depthBefore[k] - 1) {
            return;
        }
        entry.target = static_cast<int32_t>(t);
    }
    fragment.usable = true;
}

// Returns false before any effect when the fragment cannot stand in for a full run, and the caller
// must then use run. The fragment must be usable and belong to the current code, which is not
// checked here.
bool Program::runShort(EvaluationContext& context, const ShortFragment& fragment, int32_t& result)
{
    // The fragment itself uses only a local array, but it is declined when the shared stacks lack
    // the room a full run from these bases would need; growing them or raising the overflow is
    // left to that run.
    if (initialInstructionCount != 1 || nestedIntBase + intStackNeed >= intStackCapacity ||
        nestedDoubleBase + doubleStackNeed > doubleStackCapacity) {
        return false;
    }
    const System* const registry = system.get();
    // An instruction adds at most one element and a fragment has at most shortLimit of them, so
    // this array cannot overflow.
    int32_t stack[shortLimit + 1];
    int32_t* sp = stack;
    // The top element lives here and the rest in the array. The first push spills this initial 0
    // into stack[0], so sp == stack means an empty stack: after "push 7", stack[0] is 0 and top is
    // 7.
    int32_t top = 0;
    uint32_t executed = 1;
    const ShortOp* ops = fragment.ops;
    for (const ShortOp* o = ops;; ++executed) {
        switch (o->opcode) {
        case op::push:
            *sp++ = top;
            top = o->a;
            break;
        case op::lid: {
            const int32_t value = readVariable(variableAt(registry, o->a), context,
                                               [&] { return positions[static_cast<std::size_t>(o->address)]; });
            *sp++ = top;
            top = value;
            break;
        }
        case op::cexpri: {
            const int32_t value = context.satisfies(o->a, o->b, o->c) ? 1 : 0;
            *sp++ = top;
            top = value;
            break;
        }
        case op::storeI:
        case op::storeIPop:
            if (!variableAt(registry, o->a).setValue(context, o->b, positions[static_cast<std::size_t>(o->address)])) {
                raiseAt(o->address, storeError(registry, o->a, o->b));
            }
            if (o->opcode == op::storeI) {
                *sp++ = top;
                top = o->a;
            }
            break;
        case op::store: {
            // The variable's number lies below the value. Popping the value leaves that number as
            // the result, as storeI does with its own argument.
            const int32_t number = sp[-1];
            if (!variableAt(registry, number).setValue(context, top, positions[static_cast<std::size_t>(o->address)])) {
                raiseAt(o->address, storeError(registry, number, top));
            }
            top = *--sp;
            break;
        }
        // Adding as unsigned makes overflow wrap, so 2147483647 + 1 gives -2147483648, where
        // signed addition would be undefined.
        case op::plus: --sp; top = static_cast<int32_t>(static_cast<uint32_t>(*sp) + static_cast<uint32_t>(top)); break;
        case op::minus: --sp; top = static_cast<int32_t>(static_cast<uint32_t>(*sp) - static_cast<uint32_t>(top)); break;
        case op::band: --sp; top = *sp & top; break;
        case op::bor: --sp; top = *sp | top; break;
        case op::bxor: --sp; top = *sp ^ top; break;
        case op::and_: --sp; top = (*sp != 0 && top != 0) ? 1 : 0; break;
        case op::xor_: --sp; top = ((*sp != 0) != (top != 0)) ? 1 : 0; break;
        case op::lt: --sp; top = *sp < top ? 1 : 0; break;
        case op::le: --sp; top = *sp <= top ? 1 : 0; break;
        case op::eq: --sp; top = *sp == top ? 1 : 0; break;
        case op::min: --sp; top = *sp < top ? *sp : top; break;
        case op::max: --sp; top = *sp < top ? top : *sp; break;
        case op::uminus: top = static_cast<int32_t>(0u - static_cast<uint32_t>(top)); break;
        case op::not_: top = top == 0 ? 1 : 0; break;
        case op::copy: *sp++ = top; break;
        case op::pop: top = *--sp; break;
        case op::jmpz: {
            const int32_t value = top;
            // The tested value is popped on both paths, which is what the depth check in
            // decodeShort assumes.
            top = *--sp;
            if (value == 0) {
                // target is an index into ops and not a code address. The continue skips the ++o
                // below, since o already points at the next instruction, but still counts the
                // jump.
                o = ops + o->target;
                continue;
            }
            break;
        }
        case op::nop: break;
        // Only halt gets here, because decodeShort admits no opcode outside shortEffect; one added
        // there without a case here would end the run silently.
        default:  // halt
            doubleResult = static_cast<int64_t>(nestedDoubleBase);
            // The count includes the halt: "push; halt" records 2.
            lastInstructionCount = executed;
            result = sp == stack ? 0 : top;
            return true;
        }
        ++o;
    }
}

// The included body is the whole function body and tests VM_THREADED, so the macro must be defined
// before each inclusion and undefined after it.
#define VM_THREADED 1
int32_t Program::runThreaded(EvaluationContext& context, int32_t start)
#if ZORVEL_COMPUTED_GOTO
#include "compiler/bytecode/interpreter_body.inc"
#else
{
    return runSwitched(context, start);
}
#endif
#undef VM_THREADED

#define VM_THREADED 0
int32_t Program::runSwitched(EvaluationContext& context, int32_t start)
#include "compiler/bytecode/interpreter_body.inc"
#undef VM_THREADED

int32_t Program::run(EvaluationContext& context, int32_t start)
{
    return runThreaded(context, start);
}

// Uses the switch loop whatever the compiler offers, and so gives a run to compare with the
// threaded one.
int32_t Program::runPortable(EvaluationContext& context, int32_t start)
{
    return runSwitched(context, start);
}
