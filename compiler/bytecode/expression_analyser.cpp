/*
 * Walks expression trees recursively to answer three questions for the compiler: which values an
 * expression can take, which layout entry it denotes, and which registry ids it touches. Ranges
 * are built from the leaves up, from constants, types and declared ranges, and rangemath combines
 * those of the operands. The two kinds of answer depend on each other: the range of an index
 * decides which array elements are collected, and the declared range of a constant is found by
 * collecting its ids and evaluating the variables behind them. Names are looked up in the scope
 * last set, so the caller must set it before asking.
 */
#include "compiler/bytecode/expression_analyser.h"

#include "base/exceptions.h"
#include "compiler/bytecode/range_arithmetic.h"
#include "compiler/symbol.h"
#include "model/document/exceptions.h"
#include "model/document/kind.h"
#include "model/document/symbol.h"
#include "system/evaluation_context.h"
#include "system/variable.h"

#include <algorithm>
#include <climits>
#include <string>

using QUILL::expression_t;
using QUILL::type_t;

namespace {

using Range = ExpressionAnalyser::Range;

// The id, read and write walks end here for a kind they have no case for. A new expression kind
// therefore has to be placed in each of the three, or compiling a model that uses it throws.
[[noreturn]] void unsupported(int32_t kind)
{
    throw Bug("Expression not supported (" + std::to_string(kind) + ")");
}

// Raised by collectPossibleIndex for a reference that is not a parameter, whether met as a name or
// as a record field.
[[noreturn]] void notImplemented()
{
    throw Bug("Not Implemented: collectPossibleIndex");
}

bool isCall(const expression_t& e)
{
    const int32_t kind = e.get_kind();
    return kind == QUILL::FUNCALL || kind == QUILL::FUNCALL_EXT;
}

/// The entry a reference entry stands for (its single child), followed
/// through chains of references.
Symbol* followReferences(Symbol* entry)
{
    // A reference without a child ends the walk and is returned itself, and a null entry comes
    // back as null, so callers still test the result.
    while (entry != nullptr && entry->reference && entry->firstChild()) {
        entry = entry->firstChild().get();
    }
    return entry;
}

/// The binary operator that a compound assignment applies.
int32_t operatorOfAssignment(int32_t kind)
{
    switch (kind) {
    case QUILL::ASS_PLUS: return QUILL::PLUS;
    case QUILL::ASS_MINUS: return QUILL::MINUS;
    case QUILL::ASS_DIV: return QUILL::DIV;
    case QUILL::ASS_MOD: return QUILL::MOD;
    case QUILL::ASS_MULT: return QUILL::MULT;
    case QUILL::ASS_AND: return QUILL::BIT_AND;
    case QUILL::ASS_OR: return QUILL::BIT_OR;
    case QUILL::ASS_XOR: return QUILL::BIT_XOR;
    case QUILL::ASS_LSHIFT: return QUILL::BIT_LSHIFT;
    // ASS_RSHIFT is the one compound assignment without a case of its own. Any other kind passed
    // in would be treated as a right shift too, so callers pass compound assignments only.
    default: return QUILL::BIT_RSHIFT;
    }
}

/// The name under which the compiler records a called function: the
/// callee's name, or for a record-field callee the call's text before its
/// last "(" with brackets turned into parentheses.
std::string calledName(const expression_t& call)
{
    const expression_t& callee = call[0];
    if (callee.get_kind() != QUILL::DOT) {
        return callee.get_symbol().get_name();
    }
    // For a call text "P[2].f(x)" the erase leaves "P[2].f" and the replacements give "P(2).f".
    std::string text = call.str();
    const auto open = text.rfind('(');
    if (open != std::string::npos) {
        text.erase(open);
    }
    std::replace(text.begin(), text.end(), '[', '(');
    std::replace(text.begin(), text.end(), ']', ')');
    return text;
}

}  // namespace

// The scope starts as null. Until setScope is called names find no layout entry, and their ranges
// come from their types alone.
ExpressionAnalyser::ExpressionAnalyser(Services services): services{std::move(services)} {}

Range ExpressionAnalyser::getRange(const type_t& type)
{
    switch (type.get_kind()) {
    // These kinds wrap another type and take its range. For an array that is the range of one
    // element: an array of int[0,5] gives 0..5.
    case QUILL::CONSTANT:
    case QUILL::ARRAY:
    case QUILL::LABEL:
    case QUILL::REF:
    case QUILL::URGENT:
    case QUILL::COMMITTED:
    case QUILL::META:
        return getRange(type.get_sub(0));
    case QUILL::CLOCK:
    case QUILL::DOUBLE:
        return rangemath::full;
    case QUILL::INT:
        return {-32768, 32767};
    case QUILL::STRING:
    case QUILL::LOCATION_EXPR:
        return {0, INT32_MAX};
    case QUILL::BOOL:
    case QUILL::LOCATION:
        return {0, 1};
    case QUILL::RANGE: {
        // The bounds of a range type are expressions, so the compiler's service has to evaluate
        // them; they must be computable at compile time.
        const auto [lower, upper] = type.get_range();
        return {services.evaluateConstant(lower), services.evaluateConstant(upper)};
    }
    default:
        throw UndefinedRangeException("ExpressionAnalyser::getRange(type_t): " + type.str());
    }
}

// Variables count with their declared range, not with what earlier assignments stored: a variable
// declared 0..10 is 0..10 wherever it is read. Composite kinds combine the ranges of their
// operands, and a kind without a range throws.
Range ExpressionAnalyser::getRange(const expression_t& e)
{
    const int32_t kind = e.get_kind();
    switch (kind) {
    case QUILL::PLUS: case QUILL::MINUS: case QUILL::MULT: case QUILL::DIV: case QUILL::MOD:
    case QUILL::BIT_AND: case QUILL::BIT_OR: case QUILL::BIT_XOR: case QUILL::BIT_LSHIFT:
    case QUILL::BIT_RSHIFT: case QUILL::AND: case QUILL::OR: case QUILL::MIN: case QUILL::MAX:
    case QUILL::LT: case QUILL::LE: case QUILL::EQ: case QUILL::NEQ: case QUILL::GE: case QUILL::GT:
        return rangeOfBinary(e[0], kind, e[1]);
    case QUILL::NOT:
        return rangemath::logicalNot(getRange(e[0]));
    case QUILL::SUM:
        return sumRange(e);
    case QUILL::ABS:
    case QUILL::FABS:
        return rangemath::absolute(getRange(e[0]));
    case QUILL::FDIM:
        return {0, INT32_MAX};
    case QUILL::SIN:
    case QUILL::COS:
        return {-1, 1};
    case QUILL::ASIN: case QUILL::ACOS: case QUILL::ATAN: case QUILL::ATAN2:
        return {-2, 2};
    case QUILL::CEIL: case QUILL::FLOOR: case QUILL::TRUNC: case QUILL::ROUND: case QUILL::FINT:
        return getRange(e[0]);
    case QUILL::FPCLASSIFY:
        return {256, 17408};
    case QUILL::ASSIGN:
        // The result is the value stored, so it lies both in the range of the right side and in
        // that of the target. Assigning a value of 5..20 to a variable declared 0..10 leaves
        // 5..10.
        return rangemath::intersect(getRange(e[1]), getDeclaredRange(e[0]));
    case QUILL::ASS_PLUS: case QUILL::ASS_MINUS: case QUILL::ASS_DIV: case QUILL::ASS_MOD: case QUILL::ASS_MULT:
    case QUILL::ASS_AND: case QUILL::ASS_OR: case QUILL::ASS_XOR: case QUILL::ASS_LSHIFT: case QUILL::ASS_RSHIFT:
        // Treated as "target op value" followed by a plain assignment, hence the same cut to the
        // target's declared range.
        return rangemath::intersect(rangeOfBinary(e[0], operatorOfAssignment(kind), e[1]), getDeclaredRange(e[0]));
    case QUILL::IDENTIFIER:
    case QUILL::ARRAY:
    case QUILL::DOT:
        return getDeclaredRange(e);
    case QUILL::CONSTANT:
        return {e.get_value(), e.get_value()};
    case QUILL::POST_INCREMENT:
    case QUILL::POST_DECREMENT:
        // The result is the value before the step, so the step does not move the range.
        return getRange(e[0]);
    case QUILL::PRE_INCREMENT:
    case QUILL::PRE_DECREMENT: {
        const Range declared = getDeclaredRange(e[0]);
        const int64_t step = kind == QUILL::PRE_INCREMENT ? 1 : -1;
        // The result is the value after the step: a variable declared 0..10 hands 1..11 to fit for
        // an increment and -1..9 for a decrement. The 64-bit step keeps a bound at INT32_MAX or
        // INT32_MIN from overflowing in the addition.
        return rangemath::fit(declared.lo + step, declared.hi + step);
    }
    case QUILL::UNARY_MINUS:
        return rangemath::negate(getRange(e[0]));
    case QUILL::INLINE_IF: {
        const Range condition = getRange(e[0]);
        // A condition whose range settles its truth leaves one branch, which gives a tighter
        // range. With a condition of 0..1 either branch may run, so the result covers both.
        if (rangemath::isSingle(condition, 0)) {
            return getRange(e[2]);
        }
        if (rangemath::excludesZero(condition)) {
            return getRange(e[1]);
        }
        return rangemath::hull(getRange(e[1]), getRange(e[2]));
    }
    case QUILL::COMMA:
        return getRange(e[1]);
    case QUILL::FUNCALL:
    case QUILL::FUNCALL_EXT:
        return getRange(e.get_type());
    default:
        // These tests compare kind numbers and so depend on the order of the kind enumeration. A
        // kind inserted inside one of the intervals would silently take on its range.
        if ((kind >= QUILL::FMOD && kind <= QUILL::FMIN) || (kind >= QUILL::EXP && kind <= QUILL::HYPOT) ||
            kind == QUILL::TAN || (kind >= QUILL::SINH && kind <= QUILL::LGAMMA) ||
            (kind >= QUILL::LDEXP && kind <= QUILL::COPYSIGN) || (kind >= QUILL::RANDOM && kind <= 89)) {
            return rangemath::full;
        }
        if (kind >= QUILL::ISFINITE && kind <= QUILL::ISUNORDERED) {
            return {0, 1};
        }
        throw UndefinedRangeException("getRange: " + e.str());
    }
}

Range ExpressionAnalyser::rangeOfBinary(const expression_t& left, int32_t op, const expression_t& right)
{
    const Range l = getRange(left);
    const Range r = getRange(right);
    // An operator that rangemath does not handle yields no result, which becomes an exception here
    // rather than a guessed range.
    if (const auto result = rangemath::binary(op, l, r)) {
        return *result;
    }
    throw UndefinedRangeException("rangeOfBinary: " + left.str() + " " + right.str());
}

// Both bounds are inclusive. The first operand of a quantifier or sum must be an identifier whose
// type carries a range.
Range ExpressionAnalyser::iteratorBounds(const expression_t& quantifier)
{
    const auto [lower, upper] = quantifier[0].get_symbol().get_type().get_range();
    return {services.evaluateConstant(lower), services.evaluateConstant(upper)};
}

Range ExpressionAnalyser::sumRange(const expression_t& sum)
{
    const Range bounds = iteratorBounds(sum);
    if (bounds.hi < bounds.lo) {
        // No iteration takes place, so the sum is exactly 0.
        return {0, 0};
    }
    const QUILL::symbol_t iterator = sum[0].get_symbol();
    int64_t low = 0;
    int64_t high = 0;
    for (int64_t v = bounds.lo; v <= bounds.hi; ++v) {
        // The iterator is replaced by each of its values, so a term that depends on it gets its
        // own range. The cost grows with the size of the iterator's range, and nested sums
        // multiply it.
        const Range term = getRange(sum[1].subst(iterator, expression_t::create_constant(static_cast<int32_t>(v))));
        if (v == bounds.lo) {
            // The first term is widened to include 0 and later terms are added as they are.
            // Summing i over 1..3 goes from 0..1 to 2..3 to 5..6, which contains the true sum 6.
            low = std::min<int64_t>(0, term.lo);
            high = std::max<int64_t>(0, term.hi);
        } else {
            low += term.lo;
            high += term.hi;
        }
        // Checked after each term, so the 64-bit totals stay far from overflow. Leaving here also
        // ends the loop early.
        if (low < INT32_MIN || high > INT32_MAX) {
            return rangemath::full;
        }
    }
    return rangemath::fit(low, high);
}

// Finds the entry by structure alone and never looks at index values, since the elements of an
// array share one child entry. Null means the expression has no layout in the current scope.
Symbol* ExpressionAnalyser::getLayout(const expression_t& e)
{
    switch (e.get_kind()) {
    case QUILL::ARRAY: {
        Symbol* array = followReferences(getLayout(e[0]));
        return array != nullptr ? array->firstChild().get() : nullptr;
    }
    case QUILL::DOT: {
        // The result of a call is a temporary without layout; getDeclaredRange then falls back to
        // the type of the field.
        if (isCall(e[0])) {
            return nullptr;
        }
        Symbol* record = followReferences(getLayout(e[0]));
        if (record == nullptr) {
            throw QUILL::TypeException("$Invalid_type " + e.str());
        }
        return record->childByIndex(e.get_index());
    }
    default:
        return scope != nullptr ? scope->find(e.get_symbol()) : nullptr;
    }
}

// Chooses the source of the range by the kind of entry: the type for ordinary variables, the
// actual values for constants, and the associated argument for parameters.
Range ExpressionAnalyser::getDeclaredRange(const expression_t& e)
{
    Symbol* entry = getLayout(e);
    if (entry == nullptr) {
        return getRange(e.get_type());
    }
    if (!entry->parameter) {
        if (!entry->type.is(QUILL::CONSTANT)) {
            return getRange(entry->type);
        }
        // A constant's values are known at compile time, so they give a tighter range than its
        // type. If an index may select elements holding 3, 7 and 5, the result is 3..7.
        IntervalList numbers;
        collectPossibleIndex(e, numbers);
        // Starts as the empty range so that the first value sets both bounds; it stays empty if no
        // id was collected.
        Range range{INT32_MAX, INT32_MIN};
        numbers.forEach([&](int32_t number) {
            Variable* variable = services.variable(number);
            if (variable == nullptr || !variable->isConstant()) {
                throw Bug("Problem in getDeclaredRange(). Please report this.");
            }
            const int32_t value = variable->evaluate(emptyEvaluationContext);
            range.lo = std::min(range.lo, value);
            range.hi = std::max(range.hi, value);
        });
        return range;
    }
    const expression_t& associated = entry->initialiser;
    if (entry->reference) {
        if (associated.empty()) {
            return getRange(entry->type);
        }
        // A reference takes the range of the variable it is bound to. If the argument has no
        // layout, the code below uses the range of the argument expression instead.
        if (Symbol* target = getLayout(associated)) {
            return getRange(target->type);
        }
    }
    // A parameter with an argument is as narrow as that argument: passing the constant 3 gives
    // 3..3, whatever the parameter's type allows.
    return associated.empty() ? getRange(entry->type) : getRange(associated);
}

// Adds first ids only; addVariables widens them to the full size of the entry. An array
// contributes the elements its index range can reach, so an index that is not constant yields
// several candidates.
Symbol* ExpressionAnalyser::collectPossibleIndex(const expression_t& e, IntervalList& numbers)
{
    const int32_t kind = e.get_kind();
    switch (kind) {
    case QUILL::ASSIGN: case QUILL::ASS_PLUS: case QUILL::ASS_MINUS: case QUILL::ASS_DIV: case QUILL::ASS_MOD:
    case QUILL::ASS_MULT: case QUILL::ASS_AND: case QUILL::ASS_OR: case QUILL::ASS_XOR: case QUILL::ASS_LSHIFT:
    case QUILL::ASS_RSHIFT: case QUILL::PRE_INCREMENT: case QUILL::PRE_DECREMENT:
        // An assignment or prefix step denotes its target, so the ids are those of the target.
        return collectPossibleIndex(e[0], numbers);
    case QUILL::IDENTIFIER: {
        Symbol* entry = scope != nullptr ? scope->find(e.get_symbol()) : nullptr;
        if (entry == nullptr) {
            return nullptr;
        }
        if (entry->reference) {
            if (!entry->parameter) {
                notImplemented();
            }
            const expression_t& associated = entry->initialiser;
            // An unbound reference adds no ids but still returns its entry. What a function does
            // through such a parameter is accounted for at the call, where collectReads and
            // collectWrites look at the arguments.
            if (associated.empty()) {
                return entry;
            }
            // A VALUE node carries the registry id itself, so it is inserted directly instead of
            // being walked.
            if (associated.get_kind() == QUILL::VALUE) {
                numbers.insert(associated.get_value());
            } else {
                collectPossibleIndex(associated, numbers);
            }
            return entry;
        }
        numbers.insert(entry->absoluteOffset());
        return entry;
    }
    case QUILL::ARRAY: {
        const Range index = getRange(e[1]);
        // The bases go into a list of their own, because the ids of the whole array must not end
        // up in the caller's result when only some elements are reachable.
        IntervalList bases;
        Symbol* array = followReferences(collectPossibleIndex(e[0], bases));
        if (array == nullptr || !array->firstChild()) {
            return nullptr;
        }
        const int64_t g = array->arrayLow;
        // The index range is clipped to the array's bounds. With bounds 2..5 and an index of 0..3,
        // elements 2 and 3 remain; an error is raised only when nothing remains.
        const int64_t lo = std::max<int64_t>(g, index.lo);
        const int64_t hi = std::min<int64_t>(array->arrayHigh, index.hi);
        if (hi < lo) {
            throw CompileError("Array index out of bounds", e[1].get_position());
        }
        Symbol* element = array->firstChild().get();
        const int64_t s = element->size;
        for (const base::IntRange& b : bases) {
            // Elements of size 1 lie side by side, so a run of bases stays one run. Base 10 with
            // bounds 2..5 and indices 2..3 gives ids 10..11.
            if (s == 1) {
                numbers.insert(static_cast<int32_t>(b.lo + (lo - g)), static_cast<int32_t>(b.hi + (hi - g)));
            } else if (lo == hi) {
                numbers.insert(static_cast<int32_t>(b.lo + (lo - g) * s), static_cast<int32_t>(b.hi + (lo - g) * s));
            } else {
                // Larger elements leave gaps between their first ids, so they are inserted one by
                // one. Base 10, size 3 and offsets 0..1 give 10 and 13, not the ids between them.
                for (int64_t base = b.lo; base <= b.hi; ++base) {
                    for (int64_t j = lo - g; j <= hi - g; ++j) {
                        numbers.insert(static_cast<int32_t>(base + j * s));
                    }
                }
            }
        }
        return element;
    }
    case QUILL::DOT: {
        IntervalList records;
        Symbol* record = followReferences(collectPossibleIndex(e[0], records));
        if (record == nullptr || records.empty()) {
            return nullptr;
        }
        // A location expression stands for whichever location is active, so the variable of each
        // location field is a candidate.
        if (e.get_type().is(QUILL::LOCATION_EXPR)) {
            Symbol* last = nullptr;
            for (Symbol* field = record->firstChild().get(); field != nullptr; field = field->nextSibling().get()) {
                if (field->type.is(QUILL::LOCATION)) {
                    numbers.insert(field->offset + records.lowest());
                    last = field;
                }
            }
            return last;
        }
        Symbol* field = record->childByIndex(e.get_index());
        if (field == nullptr) {
            throw Bug("Problem in collectPossibleIndex()::DOT. Please report this.");
        }
        if (field->reference) {
            if (!field->parameter) {
                notImplemented();
            }
            // A reference parameter of the record holds no value of its own; the ids are those of
            // the argument bound to it.
            return collectPossibleIndex(field->initialiser, numbers);
        }
        records.forEach([&](int32_t b) { numbers.insert(b + field->offset); });
        return field;
    }
    case QUILL::INLINE_IF:
        // Either branch may be the one denoted, so both add their ids, while the returned entry is
        // that of the last branch.
        collectPossibleIndex(e[1], numbers);
        return collectPossibleIndex(e[2], numbers);
    case QUILL::COMMA:
        return collectPossibleIndex(e[1], numbers);
    case QUILL::FUNCALL:
    case QUILL::FUNCALL_EXT:
        // A call's result is a value held in no variable; the reads of the
        // call cover what the function reads.
        return nullptr;
    default:
        if ((kind >= QUILL::PLUS && kind <= QUILL::OR) || (kind >= QUILL::MIN && kind <= QUILL::FRACTION) ||
            (kind >= QUILL::LT && kind <= 89) || (kind >= 109 && kind <= 113) || kind == QUILL::SCENARIO ||
            kind == QUILL::CONSTANT || kind == QUILL::POST_INCREMENT || kind == QUILL::POST_DECREMENT ||
            kind == QUILL::UNARY_MINUS || kind == QUILL::LIST || kind == QUILL::SYNC || kind == QUILL::DEADLOCK ||
            (kind >= QUILL::SPAWN && kind <= QUILL::SUM_DYNAMIC) || kind == QUILL::DYNAMIC_DOT) {
            return nullptr;
        }
        unsupported(kind);
    }
}

IntervalList ExpressionAnalyser::collectVariables(const expression_t& e)
{
    IntervalList variables;
    addVariables(e, variables);
    return variables;
}

void ExpressionAnalyser::addVariables(const expression_t& e, IntervalList& list)
{
    IntervalList firsts;
    Symbol* entry = collectPossibleIndex(e, firsts);
    if (entry == nullptr) {
        return;
    }
    // An entry of size 0 still counts as one id. A first id of 20 with size 4 becomes 20..23; the
    // end is computed in 64 bits and capped at INT32_MAX.
    const int32_t size = std::max(entry->size, 1);
    firsts.forEach([&](int32_t b) { list.insert(b, static_cast<int32_t>(std::min<int64_t>(int64_t{b} + size - 1, INT32_MAX))); });
}

// Looks for assignments, steps and calls anywhere in the tree. Operands are visited before the
// target is added, because an index or a right side may itself contain a write, as in "a[i++] =
// j++".
void ExpressionAnalyser::collectWrites(const expression_t& e, IntervalList& writes)
{
    if (e.empty()) {
        return;
    }
    const int32_t kind = e.get_kind();
    switch (kind) {
    case QUILL::IDENTIFIER:
    case QUILL::CONSTANT:
    case QUILL::DYNAMIC_DOT:
        return;
    case QUILL::AND:
    case QUILL::OR:
    case QUILL::XOR:
        // The right operand may run; its writes count.
        collectWrites(e[0], writes);
        collectWrites(e[1], writes);
        return;
    case QUILL::RATE: case QUILL::NOT: case QUILL::UNARY_MINUS: case QUILL::DOT: case QUILL::SYNC:
        collectWrites(e[0], writes);
        return;
    case QUILL::FORALL: case QUILL::EXISTS: case QUILL::SUM:
        // The body is walked once, without substituting the iterator. An index using the iterator
        // then counts with the iterator's range, which covers the individual values.
        collectWrites(e[1], writes);
        return;
    case QUILL::INLINE_IF:
        collectWrites(e[0], writes);
        collectWrites(e[1], writes);
        collectWrites(e[2], writes);
        return;
    case QUILL::ASSIGN: case QUILL::ASS_PLUS: case QUILL::ASS_MINUS: case QUILL::ASS_DIV: case QUILL::ASS_MOD:
    case QUILL::ASS_MULT: case QUILL::ASS_AND: case QUILL::ASS_OR: case QUILL::ASS_XOR: case QUILL::ASS_LSHIFT:
    case QUILL::ASS_RSHIFT:
        collectWrites(e[0], writes);
        collectWrites(e[1], writes);
        addVariables(e[0], writes);
        return;
    case QUILL::POST_INCREMENT: case QUILL::PRE_INCREMENT: case QUILL::POST_DECREMENT: case QUILL::PRE_DECREMENT:
        collectWrites(e[0], writes);
        addVariables(e[0], writes);
        return;
    case QUILL::FUNCALL:
    case QUILL::FUNCALL_EXT: {
        if (e[0].get_kind() != QUILL::DOT) {
            if (const IntervalList* recorded = services.functionWrites(calledName(e))) {
                writes.unite(*recorded);
            }
        }
        // Arguments run before the call, and what a reference parameter
        // names may be written by it.
        const type_t function = e[0].get_type().strip();
        for (std::size_t i = 1; i < e.get_size(); ++i) {
            collectWrites(e[i], writes);
            // Sub-type i of the function type lines up with argument i, as the arguments start at
            // e[1]. The size test guards against more arguments than the type lists.
            if (i < function.size() && function.get_sub(i).is(QUILL::REF)) {
                addVariables(e[i], writes);
            }
        }
        return;
    }
    default:
        if ((kind >= QUILL::PLUS && kind <= QUILL::BIT_RSHIFT) || kind == QUILL::MIN || kind == QUILL::MAX ||
            kind == QUILL::FRACTION || (kind >= QUILL::LT && kind <= QUILL::GT) || kind == QUILL::ARRAY ||
            kind == QUILL::COMMA) {
            collectWrites(e[0], writes);
            collectWrites(e[1], writes);
            return;
        }
        if (kind >= QUILL::ABS && kind <= 89) {
            for (std::size_t i = 0; i < e.get_size(); ++i) {
                collectWrites(e[i], writes);
            }
            return;
        }
        if (kind >= QUILL::SPAWN && kind <= QUILL::SUM_DYNAMIC) {
            return;
        }
        unsupported(kind);
    }
}

// Adds what the operands read. A bare name adds nothing by itself: the enclosing operator adds its
// ids through readAndValue. This lets an assignment visit its target for index reads without
// counting the target as read.
void ExpressionAnalyser::collectReads(const expression_t& e, IntervalList& reads)
{
    if (e.empty()) {
        return;
    }
    const int32_t kind = e.get_kind();
    auto readAndValue = [&](const expression_t& operand) {
        collectReads(operand, reads);
        addVariables(operand, reads);
    };
    switch (kind) {
    case QUILL::IDENTIFIER:
    case QUILL::CONSTANT:
    case QUILL::DYNAMIC_DOT:
        return;
    case QUILL::RATE: case QUILL::NOT: case QUILL::ABS: case QUILL::UNARY_MINUS: case QUILL::POST_INCREMENT:
    case QUILL::PRE_INCREMENT: case QUILL::POST_DECREMENT: case QUILL::PRE_DECREMENT:
        readAndValue(e[0]);
        return;
    case QUILL::FORALL: case QUILL::EXISTS: case QUILL::SUM: {
        const Range bounds = iteratorBounds(e);
        const QUILL::symbol_t iterator = e[0].get_symbol();
        // Unlike collectWrites, this substitutes each iterator value, so an access such as a[2 *
        // i] adds just the elements it reaches. An empty iterator range adds nothing.
        for (int64_t v = bounds.lo; v <= bounds.hi; ++v) {
            readAndValue(e[1].subst(iterator, expression_t::create_constant(static_cast<int32_t>(v))));
        }
        return;
    }
    case QUILL::ASSIGN:
        // For "a[i] = x" this adds i but not the element, which is overwritten without being read.
        collectReads(e[0], reads);
        readAndValue(e[1]);
        return;
    case QUILL::ASS_PLUS: case QUILL::ASS_MINUS: case QUILL::ASS_DIV: case QUILL::ASS_MOD: case QUILL::ASS_MULT:
    case QUILL::ASS_AND: case QUILL::ASS_OR: case QUILL::ASS_XOR: case QUILL::ASS_LSHIFT: case QUILL::ASS_RSHIFT:
        // A compound assignment reads its target first.
        readAndValue(e[0]);
        readAndValue(e[1]);
        return;
    case QUILL::ARRAY:
        // The array's own ids are left out here; the enclosing operator adds the reachable
        // elements, and only the index is read as a value.
        collectReads(e[0], reads);
        readAndValue(e[1]);
        return;
    case QUILL::DOT: {
        // A field of an ordinary record needs just the reads inside its base, such as an index.
        // Fields of a process are added here directly.
        if (!e[0].get_type().is(QUILL::PROCESS)) {
            collectReads(e[0], reads);
            return;
        }
        if (e.get_type().is(QUILL::LOCATION_EXPR)) {
            collectPossibleIndex(e, reads);
            return;
        }
        const int32_t field = e.get_index();
        if (field == INT32_MAX) {
            addVariables(e[0], reads);
            return;
        }
        Symbol* process = getLayout(e[0]);
        if (process != nullptr) {
            if (Symbol* member = process->childByIndex(field)) {
                reads.insert(member->absoluteOffset());
            }
        }
        return;
    }
    case QUILL::INLINE_IF:
        // Both branches are values the conditional may read.
        readAndValue(e[0]);
        readAndValue(e[1]);
        readAndValue(e[2]);
        return;
    case QUILL::COMMA:
        // The left operand is evaluated for its effects and its value dropped, so only its inner
        // reads count.
        collectReads(e[0], reads);
        readAndValue(e[1]);
        return;
    case QUILL::SYNC:
        collectReads(e[0], reads);
        return;
    case QUILL::FUNCALL:
    case QUILL::FUNCALL_EXT:
        for (std::size_t i = 1; i < e.get_size(); ++i) {
            readAndValue(e[i]);
        }
        if (const IntervalList* recorded = services.functionReads(calledName(e))) {
            reads.unite(*recorded);
        }
        return;
    default:
        if ((kind >= QUILL::PLUS && kind <= QUILL::XOR) || kind == QUILL::MIN || kind == QUILL::MAX ||
            kind == QUILL::FRACTION || (kind >= QUILL::LT && kind <= QUILL::GT)) {
            readAndValue(e[0]);
            readAndValue(e[1]);
            return;
        }
        if ((kind >= QUILL::FABS && kind <= 89) || kind == QUILL::LIST) {
            for (std::size_t i = 0; i < e.get_size(); ++i) {
                readAndValue(e[i]);
            }
            return;
        }
        if (kind >= QUILL::SPAWN && kind <= QUILL::SUM_DYNAMIC) {
            return;
        }
        unsupported(kind);
    }
}
