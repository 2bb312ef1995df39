// The peephole optimiser: after each emitted instruction, rules over the last
// four, three, two and one instructions of the window fold constants, fuse
// common pairs into the combined opcodes and drop operations that cannot
// change a value. The groups are tried from the largest window down; the
// first rule that matches either ends the optimiser (stop) or starts another
// pass over the new tail (again). Replacements go through emit, which runs
// the optimiser on what it appends, so one emission can fire a chain of
// rules. A folding error leaves the code as it was.

#include "compiler/bytecode/program.h"

#include "base/exceptions.h"
#include "system/evaluation_context.h"
#include "system/evaluation_errors.h"
#include "system/system.h"
#include "system/variable.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>

namespace {

// Result of the three-instruction group: none falls through to the smaller groups, stop returns,
// and again restarts the loop with a fresh window size.
enum class Outcome { none, stop, again };

// Takes the address of the opcode word; the two halves of the double follow it.
double doubleAt(const Program& program, int32_t instruction)
{
    return std::bit_cast<double>(program.wordPairAt(instruction + 1));
}

// True for infinities as well, false for NaN. A caller that converts to an integer must check the
// range too.
bool isIntegral(double y)
{
    return std::trunc(y) == y;
}

// Callers throw before they edit the code. The fold helpers know no source position and use the
// default one; the rational rule passes that of its first operand.
[[noreturn]] void foldingError(const char* message, QUILL::position_t position = {})
{
    throw CannotEvaluateExpression(message, position, std::string{}, -1);
}

/// The value of a folded binary integer operator, wrapping like the interpreter.
int32_t foldInteger(int32_t opcode, int32_t l, int32_t r)
{
    // Signed overflow is undefined in C++, so the arithmetic runs unsigned: 2147483647 + 1 becomes
    // -2147483648.
    const auto ul = static_cast<uint32_t>(l);
    const auto ur = static_cast<uint32_t>(r);
    switch (opcode) {
    case op::plus: return static_cast<int32_t>(ul + ur);
    case op::minus: return static_cast<int32_t>(ul - ur);
    case op::mult: return static_cast<int32_t>(ul * ur);
    case op::band: return l & r;
    case op::bor: return l | r;
    case op::bxor: return l ^ r;
    // Logical, not bitwise: 2 and 4 give 1 here, while band gives 0 for them.
    case op::and_: return l != 0 && r != 0 ? 1 : 0;
    case op::xor_: return (l != 0) != (r != 0) ? 1 : 0;
    case op::lt: return l < r ? 1 : 0;
    case op::le: return l <= r ? 1 : 0;
    case op::eq: return l == r ? 1 : 0;
    case op::min: return l > r ? r : l;
    case op::max: return l < r ? r : l;
    default: throw Bug("Unexpected operator");
    }
}

// The gate in front of foldInteger. Both lists must agree, since an opcode accepted here but
// absent there throws a Bug. Integer div, mod and the shifts are not folded and stay as
// instructions.
bool isFoldableInteger(int32_t opcode)
{
    switch (opcode) {
    case op::plus: case op::minus: case op::mult: case op::band: case op::bor: case op::bxor: case op::and_:
    case op::xor_: case op::lt: case op::le: case op::eq: case op::min: case op::max:
        return true;
    default:
        return false;
    }
}

// x is the operand pushed first. Constant operands that have no result raise a folding error; a
// negative zero divisor compares equal to 0 and raises it too.
double foldDouble(int32_t opcode, double x, double y)
{
    switch (opcode) {
    case op::doublePlus: return x + y;
    case op::doubleMinus: return x - y;
    case op::doubleMul: return x * y;
    case op::doubleDiv:
        if (y == 0) {
            foldingError("Division by zero");
        }
        return x / y;
    case op::doublePow:
        if (x < 0 && !isIntegral(y)) {
            foldingError("Bad value for pow");
        }
        return std::pow(x, y);
    // With a NaN on either side the comparison is false and x is returned, for min and max alike;
    // swapping the operands would change that.
    case op::doubleMin: return y < x ? y : x;
    case op::doubleMax: return y > x ? y : x;
    default: throw Bug("Unexpected operator");
    }
}

bool isFoldableDouble(int32_t opcode)
{
    switch (opcode) {
    case op::doublePlus: case op::doubleMinus: case op::doubleMul: case op::doubleDiv: case op::doublePow:
    case op::doubleMin: case op::doubleMax:
        return true;
    default:
        return false;
    }
}

// Must list the same opcodes as foldUnaryDouble, whose default case throws.
bool isFoldableUnaryDouble(int32_t opcode)
{
    switch (opcode) {
    case op::doubleFAbs: case op::doubleExp: case op::doubleLn: case op::doubleLog: case op::doubleSqrt:
    case op::doubleSin: case op::doubleCos: case op::doubleCeil: case op::doubleFloor:
        return true;
    default:
        return false;
    }
}

double foldUnaryDouble(int32_t opcode, double x)
{
    switch (opcode) {
    case op::doubleFAbs: return std::fabs(x);
    case op::doubleExp: return std::exp(x);
    case op::doubleLn:
        if (x <= 0) {
            foldingError("ln of non-positive");
        }
        return std::log(x);
    // Base 10, unlike doubleLn: 100 folds to 2.
    case op::doubleLog:
        if (x <= 0) {
            foldingError("log of non-positive");
        }
        return std::log10(x);
    case op::doubleSqrt:
        if (x < 0) {
            foldingError("sqrt of negative");
        }
        return std::sqrt(x);
    case op::doubleSin: return std::sin(x);
    case op::doubleCos: return std::cos(x);
    case op::doubleCeil: return std::ceil(x);
    case op::doubleFloor: return std::floor(x);
    default: throw Bug("Unexpected operator");
    }
}

/// The single-word form of a counted instruction whose count is 1.
int16_t singleForm(int32_t opcode)
{
    // The -1 means there is no single form; real opcodes are never negative, so the caller tests
    // for >= 0.
    switch (opcode) {
    case op::loadN: return op::load;
    case op::doubleLoadN: return op::doubleLoad;
    case op::clockLoadN: return op::clockLoad;
    case op::storeN: return op::store;
    case op::doubleStoreN: return op::doubleStore;
    case op::clockStoreN: return op::clockStore;
    default: return -1;
    }
}

}  // namespace

// Works on the tail of the code through the window of instruction addresses. Code before a
// barrier, such as an address handed out by getAddress, is no longer in the window and cannot be
// rewritten. Each rule that loops again leaves fewer words than it found, so the loop ends. Rules
// that rebuild through replace can simply return, because the nested emit has already optimised
// the new tail.
void Program::optimise()
{
    // The window entries of the inspected instructions, the last one first.
    auto w = [this](std::size_t k) { return window[window.size() - k]; };
    auto opcode = [this](int32_t address) { return wordAt(address); };
    // Every rule tests the opcodes before it reads an argument: the last
    // instruction may end the code.
    auto argument = [this](int32_t address, int32_t i) {
        assert(i <= argumentCount(wordAt(address)));
        return wordAt(address + i);
    };
    // Cuts the code at from, then runs the emitters left to right. They hold their arguments by
    // value, read before the cut; a lambda that read the old instructions at this point would find
    // them gone.
    auto replace = [this](int32_t from, QUILL::position_t position, auto&&... instructions) {
        truncate(from);
        (instructions(position), ...);
    };
    auto instruction = [this](int16_t op, auto... arguments) {
        return [this, op, arguments...](QUILL::position_t position) { emit(position, op, arguments...); };
    };
    auto doubleInstruction = [this](double value) {
        return [this, value](QUILL::position_t position) { emitDouble(position, op::doublePush, value); };
    };

    // The window size and addresses are read anew on each pass, since the previous one may have
    // removed entries.
    for (;;) {
        const std::size_t n = window.size();
        if (n == 0) {
            return;
        }

        if (n >= 4) {
            const int32_t w4 = w(4), w3 = w(3), w2 = w(2), w1 = w(1);
            // The three pushed values become arguments of one cexpri. The third is doubled, and
            // its low bit is set when the cexpr argument is 0: a pushed 5 gives 11 with argument 0
            // and 10 with any other. The shift is done unsigned so that large values wrap.
            if (opcode(w4) == op::push && opcode(w3) == op::push && opcode(w2) == op::push &&
                opcode(w1) == op::cexpr) {
                const auto doubled = static_cast<uint32_t>(argument(w2, 1)) << 1;
                const auto raw = static_cast<int32_t>(argument(w1, 1) == 0 ? doubled | 1u : doubled);
                replace(w4, positionAt(w4), instruction(op::cexpri, argument(w4, 1), argument(w3, 1), raw));
                return;
            }
        }

        if (n >= 3) {
            const int32_t w3 = w(3), w2 = w(2), w1 = w(1);
            const int32_t o3 = opcode(w3), o2 = opcode(w2), o1 = opcode(w1);
            const QUILL::position_t at = positionAt(w3);
            Outcome outcome = Outcome::none;
            // The earlier push is the left operand: push 7, push 2, minus leaves push 5. The
            // result overwrites the first push and the rest is cut. Going round again lets it meet
            // a neighbour that the new tail has exposed.
            if (o3 == op::push && o2 == op::push && isFoldableInteger(o1)) {
                setWord(w3 + 1, foldInteger(o1, argument(w3, 1), argument(w2, 1)));
                truncate(w2);
                outcome = Outcome::again;
            } else if (o3 == op::push && o2 == op::push && o1 == op::rational2Double) {
                // Tested before the cut, so the error finds the code unchanged. Otherwise push 1,
                // push 4 becomes doublePush 0.25.
                if (argument(w2, 1) == 0) {
                    foldingError("Division by zero", at);
                }
                const double quotient = static_cast<double>(argument(w3, 1)) / static_cast<double>(argument(w2, 1));
                replace(w3, at, doubleInstruction(quotient));
                outcome = Outcome::again;
            } else if ((o3 == op::push || o3 == op::lid) && (o2 == op::push || o2 == op::lid) && o1 == op::swap) {
                // push and lid both take two words, so exchanging them in place needs no shifting
                // and makes the swap redundant. The words of the first must be saved before those
                // of the second overwrite them.
                truncate(w1);
                const int32_t first[2] = {wordAt(w3), wordAt(w3 + 1)};
                setWord(w3, wordAt(w2));
                setWord(w3 + 1, wordAt(w2 + 1));
                setWord(w2, first[0]);
                setWord(w2 + 1, first[1]);
                outcome = Outcome::again;
            } else if ((o3 == op::and_ || o3 == op::xor_ || o3 == op::lt || o3 == op::le || o3 == op::eq ||
                        o3 == op::not_ || o3 == op::doubleEQ || o3 == op::doubleLT || o3 == op::doubleLE) &&
                       o2 == op::not_ && o1 == op::not_) {
                // Two nots turn 5 into 1, so the pair may go only after an opcode whose result is
                // already 0 or 1. Extending the list with an opcode that yields other values would
                // change programs.
                truncate(w2);
                outcome = Outcome::stop;
            } else if (o3 == op::push && o2 == op::push && o1 == op::store) {
                replace(w3, at, instruction(op::storeI, argument(w3, 1), argument(w2, 1)));
                outcome = Outcome::stop;
            } else if (o3 == op::doublePush && o2 == op::doublePush && isFoldableDouble(o1)) {
                // Computed before replace: if the fold throws, both operands and the operator are
                // still in place.
                const double result = foldDouble(o1, doubleAt(*this, w3), doubleAt(*this, w2));
                replace(w3, at, doubleInstruction(result));
                outcome = Outcome::stop;
            } else if (o2 == op::doublePush && o1 == op::doublePow) {
                // The base is not a literal here, as two literals were taken by the branch above;
                // only the exponent is known. An exponent that fits none of the cases, such as
                // 2.5, leaves the outcome at none and the code as it is.
                const double y = doubleAt(*this, w2);
                if (y == 1) {
                    truncate(w2);
                    outcome = Outcome::stop;
                } else if (y == 0.5) {
                    replace(w2, at, instruction(op::doubleSqrt));
                    outcome = Outcome::stop;
                } else if (y == 0.3333333333333333) {
                    replace(w2, at, instruction(op::doubleCbrt));
                    outcome = Outcome::stop;
                } else if (y >= -2147483648.0 && y <= 2147483647.0 && isIntegral(y)) {
                    // The range test precedes the cast, because converting a double outside
                    // int32_t is undefined; it also keeps out infinities and NaN. An exponent of
                    // 3.0 becomes push 3, doublePowInt.
                    replace(w2, at, instruction(op::push, static_cast<int32_t>(y)), instruction(op::doublePowInt));
                    outcome = Outcome::stop;
                }
            } else if (o2 == op::push && argument(w2, 1) == 1 && o1 == op::doublePowInt) {
                truncate(w2);
                outcome = Outcome::stop;
            } else if (o2 == op::doublePush && doubleAt(*this, w2) == 1.0 &&
                       (o1 == op::doubleMul || o1 == op::doubleDiv)) {
                // The literal is the right operand, so x / 1 qualifies as well as x * 1, and 1 / x
                // does not. The cut removes the literal and the operator together.
                truncate(w2);
                outcome = Outcome::stop;
            } else if (o2 == op::doublePush && doubleAt(*this, w2) == 0.0 &&
                       (o1 == op::doublePlus || o1 == op::doubleMinus)) {
                truncate(w2);
                outcome = Outcome::stop;
            }
            if (outcome == Outcome::stop) {
                return;
            }
            if (outcome == Outcome::again) {
                continue;
            }
        }

        if (n >= 2) {
            const int32_t w2 = w(2), w1 = w(1);
            const int32_t o2 = opcode(w2), o1 = opcode(w1);
            const QUILL::position_t at = positionAt(w2);
            // lid has the same width as push, so the opcode is changed in place and the address
            // stays as its argument. Looping on lets the constant-variable rule below see the new
            // lid.
            if (o2 == op::push && o1 == op::load) {
                setOpcode(w2, op::lid);
                truncate(w1);
                continue;
            }
            if (o2 == op::push && (o1 == op::uminus || o1 == op::not_)) {
                const int32_t c = argument(w2, 1);
                // Negation wraps, so -2147483648 stays itself. For not, 0 becomes 1 and any other
                // value becomes 0.
                setWord(w2 + 1, o1 == op::uminus ? static_cast<int32_t>(0u - static_cast<uint32_t>(c)) : (c == 0 ? 1 : 0));
                truncate(w1);
                continue;
            }
            // The constant is the right operand, which is what makes minus valid here: x - 0 is x,
            // but 0 - x is not. The left operand may lie outside the window, since nothing about
            // it is needed.
            if (o2 == op::push && ((argument(w2, 1) == 0 && (o1 == op::plus || o1 == op::minus)) ||
                                   (argument(w2, 1) == 1 && o1 == op::mult))) {
                truncate(w2);
                return;
            }
            if (o2 == op::load && o1 == op::store) {
                replace(w2, at, instruction(op::assignN, 1));
                return;
            }
            if (o2 == op::doubleLoad && o1 == op::doubleStore) {
                replace(w2, at, instruction(op::doubleAssignN, 1));
                return;
            }
            if (o2 == op::clockLoad && o1 == op::clockStore) {
                replace(w2, at, instruction(op::clockCopy));
                return;
            }
            // Flipping the sign bit negates zeros and NaN correctly too: 0.0 becomes -0.0, which
            // subtracting from 0 would not give.
            if (o2 == op::doublePush && o1 == op::doubleNeg) {
                const uint64_t bits = wordPairAt(w2 + 1) ^ 0x8000000000000000u;
                replace(w2, at, doubleInstruction(std::bit_cast<double>(bits)));
                return;
            }
            if (o2 == op::push && o1 == op::array) {
                const int32_t i = argument(w2, 1);
                // The first argument of array bounds the index and the second scales it. With
                // bound 5 and scale 3, index 2 becomes push 6, plus, while index 0 yields push 0,
                // plus, which the emit of the plus removes or folds. An index out of range keeps
                // the array instruction in the code.
                if (i >= 0 && i < argument(w1, 1)) {
                    const auto offset =
                        static_cast<int32_t>(static_cast<uint32_t>(i) * static_cast<uint32_t>(argument(w1, 2)));
                    replace(w2, at, instruction(op::push, offset), instruction(op::plus));
                }
                return;
            }
            // A second push instead of a copy keeps both values visible as constants to later
            // rules.
            if (o2 == op::push && o1 == op::copy) {
                replace(w1, at, instruction(op::push, argument(w2, 1)));
                return;
            }
            // Equal counts are required, as one assignN carries a single count. Both forms have
            // one argument, so the load is renamed in place and the store cut.
            if (((o2 == op::loadN && o1 == op::storeN) || (o2 == op::doubleLoadN && o1 == op::doubleStoreN)) &&
                argument(w2, 1) == argument(w1, 1)) {
                setOpcode(w2, o2 == op::loadN ? op::assignN : op::doubleAssignN);
                truncate(w1);
                return;
            }
            // Equal counts are not enough here, because the two forms find their clocks
            // differently. Without a third instruction -1 is passed, which the check answers with
            // false.
            if (o2 == op::clockLoadN && o1 == op::clockStoreN && argument(w2, 1) == argument(w1, 1) &&
                clockCopyAgrees(n >= 3 ? w(3) : -1, argument(w2, 1))) {
                setOpcode(w2, op::clockCopyN);
                truncate(w1);
                return;
            }
            // Both opcodes take the same two arguments, so the rename keeps them and only the pop
            // is cut.
            if (o2 == op::storeI && o1 == op::pop) {
                setOpcode(w2, op::storeIPop);
                truncate(w1);
                return;
            }
            if (o2 == op::push && o1 == op::int2Double) {
                replace(w2, at, doubleInstruction(static_cast<double>(argument(w2, 1))));
                return;
            }
            if (o2 == op::doublePush && isFoldableUnaryDouble(o1)) {
                const double result = foldUnaryDouble(o1, doubleAt(*this, w2));
                replace(w2, at, doubleInstruction(result));
                return;
            }
        }

        const int32_t w1 = w(1);
        const int32_t o1 = opcode(w1);
        // Inlining fixes the value at compile time, hence the demand for a constant that is not
        // dynamic. Without a system there is nothing to look up and the lid stays. The value is
        // obtained before replace cuts the lid.
        if (o1 == op::lid && system != nullptr) {
            Variable* variable = system->getVariable(argument(w1, 1));
            if (variable != nullptr && variable->isConstant() && !variable->isDynamic()) {
                const int32_t value = variable->evaluate(emptyEvaluationContext);
                replace(w1, positionAt(w1), instruction(op::push, value));
                return;
            }
        }
        const int16_t single = singleForm(o1);
        if (single >= 0 && argument(w1, 1) == 1) {
            // Cuts just the argument word; the window entry w1 lies below the cut and survives.
            // Looping on matters: push 7, loadN 1 becomes push 7, load and then lid 7.
            truncate(w1 + 1);
            setOpcode(w1, single);
            continue;
        }
        return;
    }
}

// A false answer merely leaves the load and store pair unfused, so each doubtful case returns
// false.
bool Program::clockCopyAgrees(int32_t before, int32_t count) const
{
    // clockLoadN reads clocks c, c+1, ... from the clock number c below it;
    // clockCopyN reads the clocks held by variables s, s+1, .... The fused form
    // copies the same clocks only when the number comes from a push and the
    // variables with those numbers hold exactly those clocks.
    if (before < 0 || wordAt(before) != op::push || system == nullptr) {
        return false;
    }
    const int32_t first = wordAt(before + 1);
    // For a push of 3 and a count of 2, variable 3 must be the constant 3 and variable 4 the
    // constant 4; a single mismatch rejects the fusion.
    for (int32_t k = 0; k < count; ++k) {
        Variable* variable = system->getVariable(first + k);
        if (variable == nullptr || !variable->isConstant() || variable->isDynamic() ||
            variable->evaluate(emptyEvaluationContext) != first + k) {
            return false;
        }
    }
    return true;
}
