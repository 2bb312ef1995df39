// The byte code of model expressions. After the code of an expression either
// one value was pushed (on the integer stack, or a double on the double
// stack) or one address was pushed on the integer stack; compileExpression
// answers the layout node of the addressed storage in the second case.

#include "compiler/system_compiler.h"

#include "base/exceptions.h"
#include "compiler/bytecode/expression_analyser.h"
#include "compiler/bytecode/program.h"
#include "compiler/compiled_model_dump.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <sstream>

using namespace QUILL;

namespace {

// Translates typed expression trees into code for a machine with an integer and a double stack.
// compileExpression picks the translation by kind, while compileRvalue, compileReference and
// compileDouble wrap it and settle whether a value, an address or a double is left behind. Code is
// appended to the shared Program in evaluation order, so a forward jump is emitted with target 0
// and patched once its target address is known. Names resolve through currentScope and
// dynamicBindings, which must match the expression being compiled. compileToExpression closes a
// finished fragment with halt and attaches the variables it reads and writes.
const position_t unknownPosition{};

bool isIntegral(const type_t& type) { return type.is_integral(); }

bool isType(const expression_t& e, kind_t kind) { return e.get_type().is(kind); }

/// The number of elements of an array type, from its evaluated size range.
struct Bounds
{
    int32_t lower;
    int32_t upper;
};

}  // namespace

// ---- Free helpers ----

expression_t substituteConstant(const expression_t& e, const symbol_t& symbol, int32_t value)
{
    if (e.empty())
        return e;
    if (e.get_kind() == IDENTIFIER) {
        // Symbols are compared, not names, so an inner variable that merely has the same name as
        // the replaced one is left alone.
        if (e.get_symbol() != symbol)
            return e;
        return expression_t::create_constant(value, e.get_position());
    }
    const size_t count = e.get_size();
    if (count == 0)
        return e;
    std::vector<expression_t> substituted;
    substituted.reserve(count);
    bool changed = false;
    for (size_t i = 0; i < count; ++i) {
        substituted.push_back(substituteConstant(e[i], symbol, value));
        changed = changed || substituted.back() != e[i];
    }
    // A tree in which the symbol does not occur is handed back as it is, without a clone.
    // Replacing i by 2 in a[i] + b rebuilds the sum and a[i], but b comes back unchanged.
    if (!changed)
        return e;
    // The new operands go into a clone because the caller's expression must survive:
    // compileQuantifier substitutes into the same body once for each value of its range.
    expression_t copy = e.clone();
    for (size_t i = 0; i < count; ++i)
        copy[i] = substituted[i];
    return copy;
}

bool isClockReference(const expression_t& e)
{
    if (!isType(e, CLOCK))
        return false;
    const kind_t kind = e.get_kind();
    // Only forms that name a clock count: a plain name, an array element or a member. Other
    // clock-typed expressions with operands, such as a conditional between two clocks, leave
    // something else on the stack and have to be compiled by their own rules.
    return e.get_size() == 0 || kind == ARRAY || kind == DOT || kind == DYNAMIC_DOT;
}

bool isDoubleValued(const expression_t& e)
{
    const type_t type = e.get_type();
    const kind_t kind = e.get_kind();
    // A clock type on an expression with two or more operands means computed clock arithmetic,
    // whose result is a double. ARRAY and DOT also have operands or a clock type but merely select
    // a clock, so they are excluded.
    if (type.is(CLOCK) && e.get_size() >= 2 && kind != ARRAY && kind != DOT)
        return true;
    return type.is(DOUBLE) || type.is(DIFF) || type.strip_array().is(DOUBLE);
}

int16_t builtinOpcode(kind_t kind)
{
    // POW has no entry because its opcode depends on the type of the exponent; compileBuiltin
    // deals with it before it looks here. A new built-in needs an entry, or compiling it ends in
    // Bug.
    switch (kind) {
    case ABS: return op::abs;
    case FABS: return op::doubleFAbs;
    case FMOD: return op::doubleFMod;
    case FMA: return op::doubleFMA;
    case FMAX: return op::doubleFMax;
    case FMIN: return op::doubleFMin;
    case FDIM: return op::doubleFDim;
    case EXP: return op::doubleExp;
    case EXP2: return op::doubleExp2;
    case EXPM1: return op::doubleExpM1;
    case LN: return op::doubleLn;
    case LOG: return op::doubleLog;
    case LOG10: return op::doubleLog10;
    case LOG2: return op::doubleLog2;
    case LOG1P: return op::doubleLog1P;
    case SQRT: return op::doubleSqrt;
    case CBRT: return op::doubleCbrt;
    case HYPOT: return op::doubleHypot;
    case SIN: return op::doubleSin;
    case COS: return op::doubleCos;
    case TAN: return op::doubleTan;
    case ASIN: return op::doubleASin;
    case ACOS: return op::doubleACos;
    case ATAN: return op::doubleATan;
    case ATAN2: return op::doubleATan2;
    case SINH: return op::doubleSinH;
    case COSH: return op::doubleCosH;
    case TANH: return op::doubleTanH;
    case ASINH: return op::doubleASinH;
    case ACOSH: return op::doubleACosH;
    case ATANH: return op::doubleATanH;
    case ERF: return op::doubleErf;
    case ERFC: return op::doubleErfc;
    case TGAMMA: return op::doubleTGamma;
    case LGAMMA: return op::doubleLGamma;
    case CEIL: return op::doubleCeil;
    case FLOOR: return op::doubleFloor;
    case TRUNC: return op::doubleTrunc;
    case ROUND: return op::doubleRound;
    case FINT: return op::double2Int;
    case LDEXP: return op::doubleLDExp;
    case ILOGB: return op::doubleILogB;
    case LOGB: return op::doubleLogB;
    case NEXTAFTER: return op::doubleNextAfter;
    case COPYSIGN: return op::doubleCopySign;
    case FPCLASSIFY: return op::doubleClassify;
    case ISFINITE: return op::doubleIsFinite;
    case ISINF: return op::doubleIsInf;
    case ISNAN: return op::doubleIsNaN;
    case ISNORMAL: return op::doubleIsNormal;
    case SIGNBIT: return op::doubleSignBit;
    case ISUNORDERED: return op::doubleIsUnordered;
    case RANDOM: return op::doubleRandom;
    case RANDOM_ARCSINE: return op::doubleRandomArcsine;
    case RANDOM_BETA: return op::doubleRandomBeta;
    case RANDOM_GAMMA: return op::doubleRandomGamma;
    case RANDOM_NORMAL: return op::doubleRandomNormal;
    case RANDOM_POISSON: return op::doubleRandomPoisson;
    case RANDOM_TRI: return op::doubleRandomTri;
    case RANDOM_WEIBULL: return op::doubleRandomWeibull;
    default: throw Bug{"Wrong kind"};
    }
}

bool SystemCompiler::isDouble(const expression_t& e) { return isDoubleValued(e); }

bool SystemCompiler::holdsDoubles(const type_t& type) { return type.strip_array().is(DOUBLE); }

bool SystemCompiler::holdsClocks(const type_t& type)
{
    const type_t element = type.strip_array();
    if (element.is(CLOCK))
        return true;
    if (!element.is(RECORD))
        return false;
    // One clock at any depth is enough, since the recursion strips arrays and enters nested
    // records. A record with an int and an array of records that hold a clock therefore counts.
    for (size_t i = 0; i < element.get_record_size(); ++i)
        if (holdsClocks(element.get_field_type(i)))
            return true;
    return false;
}

expression_t SystemCompiler::substitute(const expression_t& e, const symbol_t& symbol, int32_t value) const
{
    return substituteConstant(e, symbol, value);
}

// ---- Clock constraint forms ----

void ClockConstraintForm::addSide(const expression_t& e, bool positiveSide)
{
    // Sorts the terms of a comparison into the form positive - negative against bound. For x + 3 <
    // y + 5 the left side gives positive x and bound -3, the right side gives negative y and bound
    // -3 + 5, so the result is x - y < 2. The type is tested before the kind, so a clock-free sum
    // such as i + 1 moves into the bound as one term.
    const type_t type = e.get_type();
    const bool integral = type.is_integral();
    if (integral || type.is(DOUBLE)) {
        // Once one part of the bound is a double the whole bound stays typed DOUBLE.
        // emitClockConstraint relies on that type to choose between the integer and the double
        // form of the constraint.
        const bool real = type.is(DOUBLE) || (!bound.empty() && bound.get_type().is(DOUBLE));
        const type_t result = type_t::create_primitive(real ? DOUBLE : INT);
        if (positiveSide) {
            bound = bound.empty() ? expression_t::create_unary(UNARY_MINUS, e, unknownPosition, result)
                                  : expression_t::create_binary(MINUS, bound, e, unknownPosition, result);
        } else {
            bound = bound.empty() ? e : expression_t::create_binary(PLUS, bound, e, unknownPosition, result);
        }
        return;
    }
    if (type.is(STRING))
        return;
    switch (e.get_kind()) {
    case PLUS:
        addSide(e[0], positiveSide);
        addSide(e[1], positiveSide);
        return;
    case MINUS:
        addSide(e[0], positiveSide);
        // Subtraction flips the side of its right operand, so x - y on the left side gives
        // positive x and negative y.
        addSide(e[1], !positiveSide);
        return;
    // What is left is a clock term. The form has one slot for each sign, so a comparison passed in
    // must come down to at most one added and one subtracted clock.
    default:
        (positiveSide ? positive : negative) = e;
        return;
    }
}

// ---- Dispatch ----

Symbol* SystemCompiler::compileReference(const expression_t& e)
{
    // For operands that must be storage, such as assignment targets, arrays and records. The
    // address is on the integer stack afterwards, and the returned node describes its layout.
    Symbol* node = compileExpression(e);
    if (node == nullptr)
        throw Bug{"Expression does not evaluate to a reference"};
    return node;
}

void SystemCompiler::compileRvalue(const expression_t& e)
{
    // A null node means the value is already on a stack and nothing is added. Otherwise loadN
    // replaces the address by node->size cells, so a record or array is pushed whole. For a clock
    // this leaves the clock's index and not its time; clockLoad is needed to read the time.
    if (Symbol* node = compileExpression(e))
        program->emit(e.get_position(), op::loadN, node->size);
}

void SystemCompiler::compileArithmetic(const expression_t& e, int16_t integerOpcode, int16_t doubleOpcode,
                                       int16_t trailingOpcode)
{
    const position_t& position = e.get_position();
    // Integer code is used only if both operands are integral. In 1 + 2.5 both go through
    // compileDouble, which turns the 1 into 1.0, because the double opcode takes both operands
    // from the double stack.
    if (isIntegral(e[0].get_type()) && isIntegral(e[1].get_type())) {
        compileRvalue(e[0]);
        compileRvalue(e[1]);
        program->emit(position, integerOpcode);
    } else {
        compileDouble(e[0], true);
        compileDouble(e[1], true);
        program->emit(position, doubleOpcode);
    }
    if (trailingOpcode != op::nop)
        program->emit(position, trailingOpcode);
}

Symbol* SystemCompiler::compileExpression(const expression_t& e)
{
    const position_t position = e.get_position();
    const kind_t kind = e.get_kind();
    const type_t type = e.get_type();

    // Kinds with rules of their own come before the clock-comparison test.
    switch (kind) {
    // Short-circuit evaluation: jmpz uses up the copy of the left value, and the original stays
    // below it. If the left side is 0, that 0 is the result and the right side is skipped;
    // otherwise and_ combines both values. The right side may therefore rely on the left one, as
    // in i < n && a[i] == 0.
    case AND: {
        compileRvalue(e[0]);
        program->emit(position, op::copy);
        const int32_t jump = program->getAddress();
        program->emit(position, op::jmpz, 0);
        compileRvalue(e[1]);
        program->emit(position, op::and_);
        // The jump target is the word after the opcode, hence jump + 1 wherever a jump is patched.
        program->setWord(jump + 1, program->getAddress());
        return nullptr;
    }
    // Computed as !(!a && !b), so that the same jump can be used. With a = 1 the negated value 0
    // makes jmpz skip b, and the final not_ turns the 0 left on the stack into 1. The jump must
    // land on that last not_, so the target is patched before it is emitted.
    case OR: {
        compileRvalue(e[0]);
        program->emit(position, op::not_);
        program->emit(position, op::copy);
        const int32_t jump = program->getAddress();
        program->emit(position, op::jmpz, 0);
        compileRvalue(e[1]);
        program->emit(position, op::not_);
        program->emit(position, op::and_);
        program->setWord(jump + 1, program->getAddress());
        program->emit(position, op::not_);
        return nullptr;
    }
    case XOR:
        compileRvalue(e[0]);
        compileRvalue(e[1]);
        program->emit(position, op::xor_);
        return nullptr;
    case FORALL:
    case EXISTS:
    case SUM: compileQuantifier(e); return nullptr;
    case SPAWN:
    case EXIT:
    case NUMOF:
    case FORALL_DYNAMIC:
    case EXISTS_DYNAMIC:
    case SUM_DYNAMIC:
    case DYNAMIC_DOT: compileDynamicConstruct(e); return nullptr;
    case IDENTIFIER:
        if (type.is(PROCESS_VAR)) {
            // A process variable of a dynamic quantifier stands for the instance being visited.
            // Its value is read from the state variable of the innermost binding of that name, so
            // a nested quantifier hides an outer one with the same name.
            const auto binding = dynamicBindings.find(e.get_symbol().get_name());
            if (binding == dynamicBindings.end() || binding->second.empty())
                throw CompileError{"$Cannot_build_expression", position};
            program->emit(position, op::push, binding->second.back().first->getId());
            program->emit(position, op::load);
            return nullptr;
        }
        break;
    default: break;
    }

    // Outside functions a comparison typed as guard or invariant must become a clock constraint.
    // In a function body it falls through to the second switch and is computed on clock values as
    // doubles. Conjunctions have been taken apart by the first switch, so single comparisons are
    // expected here, and other kinds raise Bug.
    if ((type.is(GUARD) || type.is(INVARIANT)) && !currentScope->isFunction()) {
        switch (kind) {
        case LT:
        case LE:
        case EQ:
        case GE:
        case GT: compileClockComparison(e); return nullptr;
        default: throw Bug{(boost::format("Cannot normalise %1%") % e.str()).str()};
        }
    }

    switch (kind) {
    case PLUS: compileArithmetic(e, op::plus, op::doublePlus, op::nop); return nullptr;
    case MINUS: compileArithmetic(e, op::minus, op::doubleMinus, op::nop); return nullptr;
    case MULT:
    case DIV:
    case MIN:
    case MAX: {
        if (!isIntegral(e[0].get_type()) && !isIntegral(e[1].get_type()))
            system->floatingPoint = true;
        switch (kind) {
        case MULT: compileArithmetic(e, op::mult, op::doubleMul, op::nop); break;
        case DIV: compileArithmetic(e, op::div, op::doubleDiv, op::nop); break;
        case MIN: compileArithmetic(e, op::min, op::doubleMin, op::nop); break;
        default: compileArithmetic(e, op::max, op::doubleMax, op::nop); break;
        }
        return nullptr;
    }
    case MOD:
    case BIT_AND:
    case BIT_OR:
    case BIT_XOR:
    case BIT_LSHIFT:
    case BIT_RSHIFT: {
        compileRvalue(e[0]);
        compileRvalue(e[1]);
        const int16_t code = kind == MOD       ? op::mod
                             : kind == BIT_AND ? op::band
                             : kind == BIT_OR  ? op::bor
                             : kind == BIT_XOR ? op::bxor
                             : kind == BIT_LSHIFT ? op::blsh
                                                  : op::brsh;
        program->emit(position, code);
        return nullptr;
    }
    case LT: compileArithmetic(e, op::lt, op::doubleLT, op::nop); return nullptr;
    case LE: compileArithmetic(e, op::le, op::doubleLE, op::nop); return nullptr;
    case GE:
    case GT:
        if (isIntegral(e[0].get_type()) && isIntegral(e[1].get_type())) {
            // a >= b is !(a < b) and a > b is !(a <= b) on integers.
            compileRvalue(e[0]);
            compileRvalue(e[1]);
            program->emit(position, kind == GE ? op::lt : op::le);
            program->emit(position, op::not_);
        } else {
            // a >= b as -a <= -b keeps the operands' order and is false for
            // NaN, which !(a < b) would not be.
            compileDouble(e[0], true);
            program->emit(position, op::doubleNeg);
            compileDouble(e[1], true);
            program->emit(position, op::doubleNeg);
            program->emit(position, kind == GE ? op::doubleLE : op::doubleLT);
        }
        return nullptr;
    case EQ:
    case NEQ: {
        const type_t left = e[0].get_type();
        const type_t right = e[1].get_type();
        // Clock values compare as doubles where no constraint is made (in
        // functions); a clock is no stored data to compare cell by cell.
        const auto real = [](const type_t& t) { return t.is(DOUBLE) || t.is(CLOCK) || t.is(DIFF); };
        if (real(left) || real(right)) {
            compileDouble(e[0], true);
            compileDouble(e[1], true);
            program->emit(position, op::doubleEQ);
        } else if (isIntegral(left) || left.is(SCALAR) || left.is(STRING) || right.is(STRING)) {
            // Strings are pushed as string indices, so their comparison is a comparison of two
            // integers, as for scalars.
            compileRvalue(e[0]);
            compileRvalue(e[1]);
            program->emit(position, op::eq);
        } else {
            // Records and arrays are compared cell by cell from their two addresses. The size
            // comes from the left operand alone, so both sides must have the same layout.
            Symbol* node = compileReference(e[0]);
            compileReference(e[1]);
            program->emit(position, op::compareN, node->size);
        }
        if (kind == NEQ)
            program->emit(position, op::not_);
        return nullptr;
    }
    case NOT:
        compileRvalue(e[0]);
        program->emit(position, op::not_);
        return nullptr;
    case UNARY_MINUS:
        if (isIntegral(type)) {
            compileRvalue(e[0]);
            program->emit(position, op::uminus);
        } else {
            compileDouble(e[0], false);
            program->emit(position, op::doubleNeg);
        }
        return nullptr;
    case VALUE:
    case CONSTANT:
        if (isIntegral(type) || type.unknown()) {
            program->emit(position, op::push, e.get_value());
        } else if (type.is(STRING)) {
            program->emit(position, op::push, static_cast<int32_t>(e.get_string_index()));
        } else {
            program->emitDouble(position, op::doublePush, e.get_double_value());
        }
        return nullptr;
    case IDENTIFIER: {
        // The lookup starts at currentScope, which must be the scope the expression was written
        // for, or the name is missed or resolves to other storage.
        Symbol* node = currentScope->lookup(e.get_symbol());
        if (node == nullptr)
            throw CompileError{"$Cannot_build_expression", position};
        program->emit(position, op::push, node->absoluteOffset());
        // The cell of a reference parameter holds an address. Loading it gives the address of the
        // storage referred to, and the first child of the node describes that storage.
        if (node->reference) {
            program->emit(position, op::load);
            return node->firstChild().get();
        }
        return node;
    }
    case ARRAY: {
        Symbol* array = compileReference(e[0]);
        compileRvalue(e[1]);
        // The index is made zero-based before op::array uses it. For an array over 2..5, index 4
        // becomes 4 + (-2) = 2, and the count operand is 5 - 2 + 1 = 4.
        const int32_t low = array->arrayLow;
        program->emit(position, op::push, -low);
        program->emit(position, op::plus);
        Symbol* element = array->firstChild().get();
        if (element == nullptr)
            throw CompileError{"$Cannot_build_expression", position};
        program->emit(position, op::array, array->arrayHigh - low + 1, element->size, low);
        return element;
    }
    case DOT: {
        if (e.get_index() == 0x7fffffff) {
            // The current location of a process named by the operand's text.
            std::string name = e[0].str();
            // Process names are looked up with parentheses around their arguments, while the
            // expression text has brackets: P[1] is searched for as P(1).
            std::replace(name.begin(), name.end(), '[', '(');
            std::replace(name.begin(), name.end(), ']', ')');
            Process* process = system->findProcess(name);
            if (process == nullptr)
                throw CompileError{"$Cannot_build_expression", position};
            program->emit(position, op::loadL, process->getIndex());
            return nullptr;
        }
        Symbol* record = compileReference(e[0]);
        Symbol* field = record->childByIndex(e.get_index());
        if (field == nullptr)
            throw CompileError{"$Cannot_build_expression", position};
        // The record's address is on the stack and field->offset is relative to the record, so
        // adding the two gives the address of the field. A reference field is followed one step
        // further, as for names.
        program->emit(position, op::push, field->offset);
        program->emit(position, op::plus);
        if (field->reference) {
            program->emit(position, op::load);
            return field->firstChild().get();
        }
        return field;
    }
    case SYNC:
        compileRvalue(e[0]);
        // A receiving synchronisation evaluates to the negated channel, so receiving on channel 5
        // gives -5 and sending gives 5. This matches the ids that channelReferences collects for
        // the edge.
        if (e.get_sync() == 0)
            program->emit(position, op::uminus);
        return nullptr;
    case ASSIGN:
    case ASS_PLUS:
    case ASS_MINUS:
    case ASS_DIV:
    case ASS_MOD:
    case ASS_MULT:
    case ASS_AND:
    case ASS_OR:
    case ASS_XOR:
    case ASS_LSHIFT:
    case ASS_RSHIFT:
    case PRE_INCREMENT:
    case PRE_DECREMENT:
    case POST_INCREMENT:
    case POST_DECREMENT: return compileAssignment(e);
    case LIST: {
        if (type.is(ARRAY)) {
            const auto [lower, upper] = type.get_array_size().get_range();
            if (!lower.empty() && !upper.empty()) {
                // Counted in 64 bits because upper - lower + 1 can exceed 32 bits for a wide
                // range. The range 0..3 needs exactly 3 - 0 + 1 = 4 elements. The test is skipped
                // if a bound is absent.
                const int64_t count = int64_t{evaluateConstant(upper)} - evaluateConstant(lower) + 1;
                if (count != static_cast<int64_t>(e.get_size()))
                    throw CompileError{"$Wrong_number_of_elements_in_array_initialiser", position};
            }
        }
        // The values stay on the stacks in element order with no address, and the null result
        // tells compileAssignment to store from the stack instead of copying from memory.
        for (size_t i = 0; i < e.get_size(); ++i) {
            if (isDoubleValued(e[i]))
                compileDouble(e[i], true);
            else
                compileRvalue(e[i]);
        }
        return nullptr;
    }
    case INLINE_IF: return compileInlineIf(e);
    case COMMA: {
        Symbol* first = compileExpression(e[0]);
        // A double left by the first operand is on the double stack, where
        // nothing reads below the next result; only the integer stack is popped.
        if (first != nullptr || !isDoubleValued(e[0]))
            program->emit(position, op::pop);
        return compileExpression(e[1]);
    }
    case FUNCALL:
    case FUNCALL_EXT: return compileCall(e);
    case DIFF:
        compileDouble(e[0], true);
        compileDouble(e[1], true);
        program->emit(position, op::doubleMinus);
        return nullptr;
    default:
        if (is_builtin(kind)) {
            compileBuiltin(e);
            return nullptr;
        }
        throw CompileError{"$Cannot_build_expression", position};
    }
}

// ---- Built-in functions ----

void SystemCompiler::compileBuiltin(const expression_t& e)
{
    const kind_t kind = e.get_kind();
    const position_t& position = e.get_position();
    system->floatingPoint = true;
    switch (kind) {
    case ABS:
        compileRvalue(e[0]);
        program->emit(position, op::abs);
        return;
    case POW:
        // The base goes to the double stack in both cases. An integral exponent stays on the
        // integer stack and takes an opcode of its own, so the opcode must agree with the stack
        // that was used.
        compileDouble(e[0], true);
        if (isIntegral(e[1].get_type())) {
            compileRvalue(e[1]);
            program->emit(position, op::doublePowInt);
        } else {
            compileDouble(e[1], true);
            program->emit(position, op::doublePow);
        }
        return;
    case LDEXP:
        compileDouble(e[0], true);
        compileRvalue(e[1]);
        program->emit(position, op::doubleLDExp);
        return;
    default: break;
    }
    const int32_t arity = get_builtin_arity(kind);
    // Operands are pushed from first to last, with integers converted, as the double opcodes take
    // their operands from the double stack.
    for (int32_t i = 0; i < arity && static_cast<size_t>(i) < e.get_size(); ++i)
        compileDouble(e[static_cast<size_t>(i)], true);
    program->emit(position, builtinOpcode(kind));
}

// ---- Quantifiers over bounded ranges ----

// Each value gets its own copy of the body, and so does each value of every
// enclosing quantifier: the limit is on the product.
SystemCompiler::QuantifierCopies::QuantifierCopies(SystemCompiler& compiler, int64_t values,
                                                   const position_t& position):
    copies{compiler.quantifierCopies}, kept{compiler.quantifierCopies}
{
    // An empty range counts as one value, since multiplying by 0 would switch off the limit for
    // quantifiers nested inside.
    values = std::max<int64_t>(values, 1);
    // The test comes before the count is changed. A throwing constructor runs no destructor, so a
    // changed count would stay in the compiler. Two nested ranges of 1000 values make 1,000,000
    // copies and pass; a further range of 2 values inside them makes 2,000,000 and throws.
    if (copies * values > instanceLimit)
        throw CompileError{"Cannot handle quantifiers over more than 1048576 values", position};
    copies *= values;
}

SystemCompiler::QuantifierCopies::~QuantifierCopies()
{
    // Restoring the old product when the quantifier ends keeps neighbouring quantifiers from
    // multiplying with each other; only nesting does.
    copies = kept;
}

void SystemCompiler::compileQuantifier(const expression_t& e)
{
    const position_t& position = e.get_position();
    const kind_t kind = e.get_kind();
    const symbol_t bound = e[0].get_symbol();
    const auto [lowerBound, upperBound] = bound.get_type().get_range();
    // The loop is unrolled at compile time, so both bounds must be constants then. The body is
    // compiled once for each value, with that value in place of the bound name.
    const int32_t lower = evaluateConstant(lowerBound);
    const int32_t upper = evaluateConstant(upperBound);
    const expression_t& body = e[1];
    const QuantifierCopies copies{*this, int64_t{upper} - lower + 1, position};

    if (kind == SUM) {
        // The running total starts at 0 on the stack that matches the body, and each copy adds to
        // it. The sum of 2 * i over 0..2 emits 0, + 0, + 2, + 4 and leaves 6; an empty range
        // leaves the 0.
        const bool integral = isIntegral(body.get_type());
        if (integral)
            program->emit(position, op::push, 0);
        else
            program->emitDouble(position, op::doublePush, 0.0);
        // A 64-bit counter lets the loop end even if upper is the largest 32-bit value, where a
        // 32-bit counter would overflow.
        for (int64_t v = lower; v <= upper; ++v) {
            checkStop();
            const expression_t instance = substituteConstant(body, bound, static_cast<int32_t>(v));
            if (integral) {
                compileRvalue(instance);
                program->emit(position, op::plus);
            } else {
                compileDouble(instance, false);
                program->emit(position, op::doublePlus);
            }
        }
        return;
    }

    const bool forall = kind == FORALL;
    // Over no values forall is true and exists is false. The code below needs at least one value,
    // because it compiles the body for upper unconditionally.
    if (lower > upper) {
        program->emit(position, op::push, forall ? 1 : 0);
        return;
    }
    std::vector<int32_t> exits;
    // Each value but the last is tested with a jump to the early exit. For forall over 0..2 the
    // bodies for 0 and 1 jump out when false, and the value of the body for 2 is the result
    // itself. Exists negates the tested bodies, so it jumps out at the first true one.
    for (int32_t v = lower; v < upper; ++v) {
        checkStop();
        compileRvalue(substituteConstant(body, bound, v));
        if (!forall)
            program->emit(position, op::not_);
        exits.push_back(program->getAddress());
        program->emit(position, op::jmpz, 0);
    }
    compileRvalue(substituteConstant(body, bound, upper));
    // After the last body this jump passes over the early result, so exactly one value is left on
    // either path.
    const int32_t toEnd = program->getAddress();
    program->emit(position, op::jmp, 0);
    const int32_t early = program->getAddress();
    for (int32_t jump : exits)
        program->setWord(jump + 1, early);
    program->emit(position, op::push, forall ? 0 : 1);
    program->setWord(toEnd + 1, program->getAddress());
}

// ---- Dynamic processes ----

template_t& SystemCompiler::dynamicTemplateNamed(const expression_t& e, const char* missing)
{
    template_t* found = e.empty() || e.get_symbol().empty() ? nullptr
                                                            : document.find_dynamic_template(e.get_symbol().get_name());
    // Callers expect the template to exist, so a failed lookup is an internal error carrying the
    // caller's message and not an error reported on the model.
    if (found == nullptr)
        throw Bug{missing};
    return *found;
}

void SystemCompiler::pushDynamicBinding(const std::string& name, Variable* variable, template_t* dynamicTemplate)
{
    // Bindings are stacked per name, so nested quantifiers may reuse a name. Each push needs a
    // matching pop, also when compiling the body throws.
    dynamicBindings[name].emplace_back(variable, dynamicTemplate);
}

void SystemCompiler::popDynamicBinding(const std::string& name)
{
    const auto found = dynamicBindings.find(name);
    if (found == dynamicBindings.end())
        return;
    found->second.pop_back();
    // The name is removed with its last binding, so that a later use outside the quantifier is not
    // found.
    if (found->second.empty())
        dynamicBindings.erase(found);
}

void SystemCompiler::compileDynamicConstruct(const expression_t& e)
{
    const position_t& position = e.get_position();
    const kind_t kind = e.get_kind();
    switch (kind) {
    case SPAWN: {
        template_t& spawned = dynamicTemplateNamed(e[0], "t should not be nullptr at this time");
        const uint32_t parameters = spawned.parameters.get_size();
        if (e.get_size() - 1 != parameters)
            throw CompileError{e.get_size() - 1 < parameters ? "$Too_few_arguments" : "$Too_many_arguments",
                               position};
        // Operand 0 names the template, so operand i belongs to parameter i - 1. A REF parameter
        // gets the address of its argument, the others get a value.
        for (size_t i = 1; i < e.get_size(); ++i) {
            if (spawned.parameters[static_cast<uint32_t>(i - 1)].get_type().is(REF))
                compileReference(e[i]);
            else
                compileRvalue(e[i]);
        }
        // The template index is pushed after the arguments and so lies on top when spawn runs; it
        // is the index by which the system's dynamic templates are found.
        program->emit(position, op::push, spawned.dynamic_index);
        program->emit(position, op::spawn);
        return;
    }
    case EXIT:
        // The process index is written into the code as a constant, so the code belongs to one
        // instance. That is known only while a dynamic instance is being compiled.
        if (!compilingDynamic || currentDynamicProcess == nullptr)
            throw Bug{"Attempt to exit statically instantiated component"};
        program->emit(position, op::push, currentDynamicProcess->getIndex());
        program->emit(position, op::exit);
        return;
    case NUMOF: {
        const template_t* counted = e[0].get_symbol().empty()
                                        ? nullptr
                                        : document.find_dynamic_template(e[0].get_symbol().get_name());
        if (counted == nullptr)
            throw CompileError{"$Cannot_build_expression", position};
        program->emit(position, op::push, counted->dynamic_index);
        program->emit(position, op::NumOf);
        return;
    }
    case DYNAMIC_DOT: compileDynamicEval(e); return;
    default: break;
    }

    // FORALL_DYNAMIC, EXISTS_DYNAMIC, SUM_DYNAMIC over the running instances.
    const char* name = kind == FORALL_DYNAMIC ? "FORALL" : kind == EXISTS_DYNAMIC ? "EXISTS" : "SUM";
    // The set of running instances is known only at run time, so a real loop is emitted here
    // instead of the unrolled copies of compileQuantifier. The bound variable holds the current
    // process index and the counter the position reached; both ranges start at -1 to allow for the
    // values before the first and after the last instance.
    const std::string counterName = std::string{name} + "COUNTER";
    const auto bound = system->makeStateVariable(name, -1, std::numeric_limits<int32_t>::max(),
                                                 kind == SUM_DYNAMIC ? 1 : -1, true);
    const auto counter = system->makeStateVariable(counterName, -1, std::numeric_limits<int32_t>::max(), -1, true);
    template_t& iterated = dynamicTemplateNamed(e[1], "temp should not be nullptr at this time");
    const std::string boundName = e[0].get_symbol().get_name();
    const int32_t b = bound->getId();
    const int32_t c = counter->getId();
    const int32_t t = iterated.dynamic_index;
    const expression_t& body = e[2];

    // One step of the iteration: the next running instance into the bound
    // variable; leaves 1 while there is one, 0 when the instances are done.
    auto step = [&] {
        // The counter starts at -1, so the first step raises it to 0 and asks for the first
        // instance. increment and store leave the address on the stack, which is why a load can
        // follow them directly. The index found is kept in the bound variable and compared with
        // -1, the answer when no instance is left.
        program->emit(position, op::push, c);
        program->emit(position, op::push, 1);
        program->emit(position, op::increment);
        program->emit(position, op::load);
        program->emit(position, op::push, t);
        program->emit(position, op::DynProcessIndex);
        program->emit(position, op::push, b);
        program->emit(position, op::swap);
        program->emit(position, op::store);
        program->emit(position, op::load);
        program->emit(position, op::push, -1);
        program->emit(position, op::eq);
        program->emit(position, op::not_);
    };

    // The binding must exist before the body is compiled, because member accesses and process
    // variables in the body look it up. It is removed on the error path as well.
    pushDynamicBinding(boundName, bound.get(), &iterated);
    try {
        // The reset is part of the emitted code because the counter keeps its last value in the
        // state between evaluations. The pop drops the address that store leaves.
        program->emit(position, op::push, c);
        program->emit(position, op::push, -1);
        program->emit(position, op::store);
        program->emit(position, op::pop);
        if (kind == SUM_DYNAMIC) {
            const bool real = isDoubleValued(body);
            if (real)
                program->emitDouble(position, op::doublePush, 0.0);
            else
                program->emit(position, op::push, 0);
            // The total stays on its stack while the loop runs, and each round adds one body value
            // to it. The exit jump is taken with just the total left, which is the result.
            const int32_t loop = program->getAddress();
            step();
            const int32_t exit = program->getAddress();
            program->emit(position, op::jmpz, 0);
            if (real) {
                compileDouble(body, true);
                program->emit(position, op::doublePlus);
            } else {
                compileRvalue(body);
                program->emit(position, op::plus);
            }
            program->emit(position, op::jmp, loop);
            program->setWord(exit + 1, program->getAddress());
        } else {
            const bool forall = kind == FORALL_DYNAMIC;
            // The two result blocks come before the loop, so the loop's jumps can name known
            // addresses. Only the entry jump and the two jumps to the end need patching.
            const int32_t toLoop = program->getAddress();
            program->emit(position, op::jmp, 0);
            const int32_t onTrue = program->getAddress();
            program->emit(position, op::push, 1);
            const int32_t trueToEnd = program->getAddress();
            program->emit(position, op::jmp, 0);
            const int32_t onFalse = program->getAddress();
            program->emit(position, op::push, 0);
            const int32_t falseToEnd = program->getAddress();
            program->emit(position, op::jmp, 0);
            const int32_t loop = program->getAddress();
            program->setWord(toLoop + 1, loop);
            step();
            // Running out of instances decides the result: forall has met no false body and is
            // true, exists has met no true body and is false.
            program->emit(position, op::jmpz, forall ? onTrue : onFalse);
            if (Symbol* node = compileExpression(body)) {
                (void)node;
                program->emit(position, op::load);
            }
            // jmpz jumps on 0, so exists negates the body to leave the loop at the first true one,
            // while forall leaves at the first false one. If neither happens, the loop goes on
            // with the next instance.
            if (!forall)
                program->emit(position, op::not_);
            program->emit(position, op::jmpz, forall ? onFalse : onTrue);
            program->emit(position, op::jmp, loop);
            const int32_t end = program->getAddress();
            program->setWord(trueToEnd + 1, end);
            program->setWord(falseToEnd + 1, end);
        }
    } catch (...) {
        popDynamicBinding(boundName);
        throw;
    }
    popDynamicBinding(boundName);
}

void SystemCompiler::compileDynamicEval(const expression_t& e)
{
    const position_t& position = e.get_position();
    const std::string name = e[1].get_symbol().empty() ? std::string{} : e[1].get_symbol().get_name();
    const auto binding = dynamicBindings.find(name);
    if (binding == dynamicBindings.end() || binding->second.empty())
        throw CompileError{"$Cannot_build_expression", position};
    // The expression is not compiled here. It is appended to the template's list and the code
    // carries its position, so the fifth expression gets index 4. Entries must keep their places,
    // since emitted code refers to them by number.
    auto [variable, iterated] = binding->second.back();
    iterated->dynamic_dot_expressions.push_back(e[0]);
    const auto index = static_cast<int32_t>(iterated->dynamic_dot_expressions.size() - 1);
    program->emit(position, op::push, index);
    program->emit(position, op::push, variable->getId());
    // DynamicEval takes the list index and the process index of the visited instance. It leaves an
    // address, so a load matching the type follows.
    program->emit(position, op::load);
    program->emit(position, op::DynamicEval);
    program->emit(position, e.get_type().is(DOUBLE) ? op::doubleLoad : op::load);
}

// ---- Clock comparisons ----

void SystemCompiler::emitClockConstraint(const expression_t& positive, const expression_t& negative,
                                         bool negateBound, const expression_t& bound, bool strict)
{
    // The operands go in the order positive clock, negative clock, bound. A missing clock is
    // pushed as 0, so x < 5 is emitted as x - 0 < 5, and a missing bound is 0 too, so x < y
    // becomes x - y < 0.
    if (positive.empty())
        program->emit(unknownPosition, op::push, 0);
    else
        compileRvalue(positive);
    if (negative.empty())
        program->emit(unknownPosition, op::push, 0);
    else
        compileRvalue(negative);
    int16_t code = op::cexpr;
    if (bound.empty()) {
        program->emit(unknownPosition, op::push, 0);
    } else if (bound.get_type().is(DOUBLE)) {
        compileDouble(bound, true);
        if (negateBound)
            program->emit(unknownPosition, op::doubleNeg);
        // A double bound lies on the double stack and needs the opcode that takes it from there;
        // the two clocks are on the integer stack in both forms.
        code = op::cdexpr;
    } else {
        compileRvalue(bound);
        if (negateBound)
            program->emit(unknownPosition, op::uminus);
    }
    program->emit(unknownPosition, code, strict ? 1 : 0);
}

void SystemCompiler::compileClockComparison(const expression_t& e)
{
    ClockConstraintForm form;
    form.addSide(e[0], true);
    form.addSide(e[1], false);
    switch (e.get_kind()) {
    case LT:
    case LE: emitClockConstraint(form.positive, form.negative, false, form.bound, e.get_kind() == LT); return;
    case GE:
    // The constraint opcodes express only upper bounds, so a lower bound swaps the clocks and
    // negates the bound: x > 5 becomes 0 - x < -5.
    case GT: emitClockConstraint(form.negative, form.positive, true, form.bound, e.get_kind() == GT); return;
    default:
        // Equality is the conjunction of two non-strict bounds: x == 5 becomes x - 0 <= 5 and 0 -
        // x <= -5. The code of the bound is emitted twice and so runs twice.
        emitClockConstraint(form.positive, form.negative, false, form.bound, false);
        emitClockConstraint(form.negative, form.positive, true, form.bound, false);
        program->emit(e.get_position(), op::and_);
        return;
    }
}

// ---- Assignments ----

Symbol* SystemCompiler::compileAssignment(const expression_t& e)
{
    const position_t& position = e.get_position();
    const kind_t kind = e.get_kind();
    const expression_t& target = e[0];
    const type_t targetType = target.get_type();

    switch (kind) {
    case ASSIGN: {
        // The target comes first, so its address lies below the value when the store runs. The
        // stores leave that address, and returning the node lets an assignment be used as a
        // reference itself.
        Symbol* node = compileReference(target);
        const expression_t& value = e[1];
        const type_t valueType = value.get_type();
        if (targetType.is(INT) || targetType.is(SCALAR) || targetType.is(CLOCK) || targetType.is(DOUBLE) ||
            targetType.is(STRING)) {
            // This test must come before the one for clock-typed values, since a named clock has
            // that type too. Here the clock's index is on the stack: a double target reads the
            // time through clockLoad, while the other targets use clockCopy with both addresses in
            // place.
            if (isClockReference(value)) {
                compileRvalue(value);
                if (targetType.is(DOUBLE)) {
                    program->emit(position, op::clockLoad);
                    program->emit(position, op::doubleStore);
                } else {
                    program->emit(position, op::clockCopy);
                    system->clockCopies = true;
                }
            } else if (valueType.is(CLOCK) || valueType.is(DIFF) || valueType.is(DOUBLE)) {
                compileDouble(value, false);
                program->emit(position, targetType.is(CLOCK) ? op::clockStore : op::doubleStore);
                // The optimiser folds a clock read straight into a clock into a copy.
                if (targetType.is(CLOCK) && valueType.is(CLOCK))
                    system->clockCopies = true;
            } else if (!targetType.is(STRING)) {
                compileRvalue(value);
                program->emit(position, op::store);
            }
        } else if (targetType.is(BOOL)) {
            compileRvalue(value);
            if (e.get_type().is(BOOL)) {
                // Two negations bring any non-zero value to 1: 5 becomes 0 and then 1.
                program->emit(position, op::not_);
                program->emit(position, op::not_);
            }
            program->emit(position, op::store);
        } else if (targetType.is(RECORD) || targetType.is(ARRAY)) {
            const type_t element = targetType.strip_array();
            // An address means copying node->size cells from storage; no address means the values
            // of an initialiser list are on the stack and are stored from there. The element type
            // selects the clock, double or integer form of either opcode.
            Symbol* source = compileExpression(value);
            if (!element.is(STRING)) {
                const bool clocks = element.is(CLOCK);
                const bool doubles = element.is(DOUBLE);
                // Clock fields of a record are copied as clocks too.
                if (source != nullptr && holdsClocks(element))
                    system->clockCopies = true;
                if (source != nullptr)
                    program->emit(position, clocks ? op::clockCopyN : doubles ? op::doubleAssignN : op::assignN,
                                  node->size);
                else
                    program->emit(position, clocks ? op::clockStoreN : doubles ? op::doubleStoreN : op::storeN,
                                  node->size);
            }
        } else {
            throw Bug{"Not supported"};
        }
        return node;
    }
    case ASS_PLUS:
    case ASS_MINUS: {
        Symbol* node = compileReference(target);
        compileRvalue(e[1]);
        // Subtraction is an increment by the negated value: a -= 3 adds -3. increment leaves the
        // address, so the result can be used as a reference.
        if (kind == ASS_MINUS)
            program->emit(position, op::uminus);
        program->emit(position, op::increment);
        return node;
    }
    case PRE_INCREMENT:
    case PRE_DECREMENT: {
        Symbol* node = compileReference(target);
        // One copy of the address is used up by the load, the other stays below for the store.
        // After the store the address is left, so the new value is read through the returned node.
        program->emit(position, op::copy);
        program->emit(position, op::load);
        program->emit(position, op::push, kind == PRE_INCREMENT ? 1 : -1);
        program->emit(position, op::plus);
        program->emit(position, op::store);
        return node;
    }
    case POST_INCREMENT:
    case POST_DECREMENT:
        // The old value is kept below the address while the new one is computed. With a holding 4
        // the stack goes from address to 4, address, then 4, address, 5; store writes 5, pop drops
        // the address and 4 is left. This is a value and not a reference, hence the null result.
        compileReference(target);
        program->emit(position, op::copy);
        program->emit(position, op::load);
        program->emit(position, op::swap);
        program->emit(position, op::copy);
        program->emit(position, op::load);
        program->emit(position, op::push, kind == POST_INCREMENT ? 1 : -1);
        program->emit(position, op::plus);
        program->emit(position, op::store);
        program->emit(position, op::pop);
        return nullptr;
    default: {
        // The target is compiled once and its address copied, so side effects in an index happen
        // once. For a /= 3 with a holding 7 the stack holds address, 7, 3, then address, 2, and
        // store writes the 2.
        Symbol* node = compileReference(target);
        program->emit(position, op::copy);
        program->emit(position, op::load);
        compileRvalue(e[1]);
        const int16_t code = kind == ASS_DIV    ? op::div
                             : kind == ASS_MOD  ? op::mod
                             : kind == ASS_MULT ? op::mult
                             : kind == ASS_AND  ? op::band
                             : kind == ASS_OR   ? op::bor
                             : kind == ASS_XOR  ? op::bxor
                             : kind == ASS_LSHIFT ? op::blsh
                                                  : op::brsh;
        program->emit(position, code);
        if (targetType.is(BOOL)) {
            program->emit(position, op::not_);
            program->emit(position, op::not_);
        }
        program->emit(position, op::store);
        return node;
    }
    }
}

// ---- Calls ----

Symbol* SystemCompiler::compileCall(const expression_t& e)
{
    const position_t& position = e.get_position();
    const expression_t& callee = e[0];
    Symbol* function = compileReference(callee);
    // The first child of a function node is its result, and the parameters follow as its siblings
    // in order.
    Symbol* result = function->firstChild().get();
    if (result == nullptr)
        throw Bug{"Expression does not evaluate to a reference"};
    const bool returnsValue = !result->type.is(VOID_TYPE);
    // The id has to be read before the hidden variables are allocated, because it is then the id
    // of the first of them and serves as the address of the return value.
    const int32_t id = registryCount();

    // Expects the function's address on the stack and uses it up. It writes the address of the
    // hidden return cells into the cell just after the function's own.
    auto storeReturnReference = [&] {
        program->emit(position, op::push, 1);
        program->emit(position, op::plus);
        program->emit(position, op::push, id);
        program->emit(position, op::store);
        program->emit(position, op::pop);
    };

    if (returnsValue) {
        allocateHiddenVariables("return ", result, compilingDynamic);
        // The copy is used up by storing the return reference; the original stays at the bottom of
        // the stack for the call at the end.
        program->emit(position, op::copy);
        storeReturnReference();
    }

    struct Argument
    {
        Symbol* parameter;
        bool reference;  // the argument left an address
        const expression_t* expression;
    };
    std::vector<Argument> arguments;
    Symbol* parameter = result->nextSibling().get();
    for (size_t i = 1; i < e.get_size() && parameter != nullptr; ++i, parameter = parameter->nextSibling().get()) {
        const expression_t& argument = e[i];
        // Each argument leaves the address of its parameter with the argument above it. Nothing is
        // stored until the last argument is evaluated, so in f(1, f(2, 3)) the inner call cannot
        // overwrite a parameter already set for the outer one.
        compileReference(callee);
        program->emit(position, op::push, parameter->offset);
        program->emit(position, op::plus);
        Symbol* left = compileExpression(argument);
        if (returnsValue) {
            // An argument may itself call the same function, as in f(f(1)), and the inner call
            // redirects the return reference to its own hidden cells. Writing it again after each
            // argument makes the outer call return to its own.
            compileReference(callee);
            storeReturnReference();
        }
        if (left == nullptr && !parameter->reference) {
            const type_t parameterType = parameter->type;
            // A value is brought to the parameter's type before it is stored: an integer given for
            // a bool becomes 0 or 1, and one given for a double moves to the double stack.
            if (parameterType.is(BOOL) && !argument.get_type().is(BOOL)) {
                program->emit(position, op::not_);
                program->emit(position, op::not_);
            } else if (parameterType.is(DOUBLE) && isIntegral(argument.get_type())) {
                program->emit(position, op::int2Double);
            }
        }
        arguments.push_back({parameter, left != nullptr, &argument});
    }

    // The last argument lies on top of the stack, so the parameters are filled from last to first.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
        Symbol* target = it->parameter;
        if (!target->reference) {
            const bool real = target->type.strip_array().is(DOUBLE);
            if (!it->reference)
                program->emit(position, real ? op::doubleStore : op::store);
            else
                program->emit(position, real ? op::doubleAssignN : op::assignN, target->size);
        } else if (it->reference) {
            // Both words on the stack are addresses here, and the parameter cell receives the
            // address of the argument, not its value.
            program->emit(position, op::store);
        } else {
            // A value given for a reference parameter lives in a hidden cell of its own.
            if (isDoubleValued(*it->expression)) {
                const auto cell = system->makeSystemMetaFPVariable("", true, 0.0, false);
                program->emit(position, op::push, cell->getId());
                program->emit(position, op::doubleStore);
            } else {
                const auto cell = system->makeSystemMetaVariable("", true, std::numeric_limits<int32_t>::min(),
                                                                 std::numeric_limits<int32_t>::max(), 0,
                                                                 compilingDynamic);
                // The stack holds the parameter's address and the value. Pushing the cell's id and
                // swapping puts the id below the value, so the first store fills the cell and
                // leaves its id; the store after the branches then writes that id into the
                // parameter.
                program->emit(position, op::push, cell->getId());
                program->emit(position, op::swap);
                program->emit(position, op::store);
            }
            program->emit(position, op::store);
        }
        program->emit(position, op::pop);
    }

    program->emit(position, e.get_kind() == FUNCALL_EXT ? op::ecall : op::call);
    if (!returnsValue) {
        // A call without a result still leaves one integer, because code around an expression,
        // such as COMMA, pops one.
        program->emit(position, op::push, 0);
        return nullptr;
    }
    // The result is left as the address of the hidden return cells, so a caller loads it like any
    // other storage.
    program->emit(position, op::push, id);
    return result;
}

// ---- Conditional expressions ----

void SystemCompiler::emitLoad(const position_t& position, Symbol* node)
{
    if (node->type.is(DOUBLE)) {
        program->emit(position, op::doubleLoad);
    } else {
        // A clock takes two steps: load fetches the clock's index, and clockLoad turns that into
        // its time on the double stack.
        program->emit(position, op::load);
        if (node->type.is(CLOCK))
            program->emit(position, op::clockLoad);
    }
}

Symbol* SystemCompiler::compileInlineIf(const expression_t& e)
{
    const position_t& position = e.get_position();
    compileRvalue(e[0]);
    const int32_t jump = program->getAddress();
    program->emit(position, op::jmpz, 0);
    const bool real = e.get_type().is(DOUBLE);
    // If one branch is a clock and the result is a double, the branches cannot share an address
    // form, because clocks and doubles are read by different opcodes. Both are then loaded inside
    // their own branch.
    const bool mixed = real && (isClockReference(e[1]) || isClockReference(e[2]));
    Symbol* first = compileExpression(e[1]);
    // Whether the first branch must load its address depends on the second, which is compiled
    // later, so room is left here. At most four words are used, two opcodes and the jump with its
    // target; the rest lie behind the jump and are not reached.
    int32_t reserved = program->reserve(position, 5);
    program->setWord(jump + 1, program->getAddress());
    Symbol* second = compileExpression(e[2]);
    // A member clock of a dynamic instance leaves its clock index, not a symbol.
    if (mixed && second == nullptr && isClockReference(e[2]))
        program->emit(position, op::clockLoad);
    // Noted before second may be cleared below, since the first branch is decided by what the
    // second one left originally.
    const bool secondWasReference = second != nullptr;

    // Both branches must leave the same kind of result. In b ? 3 : a the first leaves a value, so
    // a is loaded here as well.
    if (second != nullptr && (first == nullptr || mixed)) {
        emitLoad(position, second);
        second = nullptr;
    }
    if (real && isIntegral(e[2].get_type()))
        program->emit(position, op::int2Double);

    auto put = [&](int16_t code) { program->setOpcode(reserved++, code); };
    if (mixed && first == nullptr && isClockReference(e[1]))
        put(op::clockLoad);
    // The counterpart for the first branch, written into the reserved words: in b ? a : 3 the load
    // of a goes there.
    if (first != nullptr && (!secondWasReference || mixed)) {
        if (first->type.is(DOUBLE)) {
            put(op::doubleLoad);
        } else {
            put(op::load);
            if (first->type.is(CLOCK))
                put(op::clockLoad);
        }
        first = nullptr;
    }
    if (real && isIntegral(e[1].get_type()))
        put(op::int2Double);
    program->setOpcode(reserved, op::jmp);
    // The second branch is complete by now, so the current address is the end of the whole
    // conditional, where the first branch has to continue.
    program->setWord(reserved + 1, program->getAddress());
    // Only if both branches kept their addresses is the result a reference, as in b ? a : c, which
    // can then be assigned to or passed by reference.
    return first != nullptr && second != nullptr ? first : nullptr;
}

// ---- Doubles ----

void SystemCompiler::compileDouble(const expression_t& e, bool convert)
{
    const position_t& position = e.get_position();
    const type_t type = e.get_type();
    const kind_t kind = e.get_kind();
    if (kind == CONSTANT || kind == VALUE) {
        // An integer constant is converted at compile time, whatever convert says: 3 is pushed as
        // 3.0.
        const double value = type.is(DOUBLE) ? e.get_double_value() : static_cast<double>(e.get_value());
        program->emitDouble(position, op::doublePush, value);
    } else if (type.is(FRACTION)) {
        compileRvalue(e[0]);
        compileRvalue(e[1]);
        program->emit(position, op::rational2Double);
    } else if (type.is(DIFF) && e.get_size() >= 2) {
        // A clock difference has no storage, so both clocks are read and their times subtracted.
        compileDouble(e[0], convert);
        compileDouble(e[1], convert);
        program->emit(position, op::doubleMinus);
    } else if (isClockReference(e)) {
        // Must be tested before isDoubleValued, which also accepts a clock-typed member of a
        // dynamic instance with two operands; that member leaves a clock index, which only
        // clockLoad turns into a time.
        compileRvalue(e);
        program->emit(position, op::clockLoad);
    } else if (isDoubleValued(e)) {
        if (Symbol* node = compileExpression(e))
            program->emit(position, op::doubleLoadN, node->size);
    } else if (convert && isIntegral(type)) {
        // Without convert a non-constant integer falls through to the error below, so callers that
        // may pass integers have to ask for the conversion.
        compileRvalue(e);
        program->emit(position, op::int2Double);
    } else if (type.is_guard()) {
        compileRvalue(e);
        if (convert)
            program->emit(position, op::int2Double);
    } else {
        throw CompileError{"$Cannot_build_expression", position};
    }
}

// ---- Fragments ----

void SystemCompiler::addExpressionDumpLine(int32_t address, const IntervalList& reads, const IntervalList& writes,
                                           const expression_t& e)
{
    compiled_model_dump::addExpressionLine(address, reads, writes, e.empty() ? "" : e.str());
}

std::shared_ptr<Expression> SystemCompiler::compileToExpression(const expression_t& e)
{
    // The fragment runs from this address to the halt, so nothing else may be emitted in between.
    // The layout node is dropped: the fragment ends with whatever the expression leaves, a value
    // or an address.
    const int32_t address = program->getAddress();
    compileExpression(e);
    program->emit(e.get_position(), op::halt);
    IntervalList reads;
    IntervalList writes;
    // The two sets are collected from the expression tree, not from the emitted code, so side
    // effects in the tree must be visible to the analyser.
    analyser->collectReads(e, reads);
    analyser->collectWrites(e, writes);
    if (compiled_model_dump::active())
        addExpressionDumpLine(address, reads, writes, e);
    return program->makeExpression(address, reads, writes);
}
