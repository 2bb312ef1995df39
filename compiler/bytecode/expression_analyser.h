#ifndef ZORVEL_COMPILER_BYTECODE_EXPRESSION_ANALYSER_H
#define ZORVEL_COMPILER_BYTECODE_EXPRESSION_ANALYSER_H

// Static analysis of type-checked model expressions for the system compiler:
// the range of values of an integer expression, the registry ids an
// expression reads and writes, and the ids an assignable expression
// (variable, array element, record field) may denote. It works over the
// compiler's variable layout tree (Symbol) from the current scope, which the
// compiler sets while it compiles a template or function.
//
// Ranges are closed (low > high is the empty range) and conservative: every
// value the interpreter can compute lies in the range (range_arithmetic.h).
// Read and write sets err on the side of too many ids. Where no answer
// exists: UndefinedRangeException (no range), CompileError (an array index
// range wholly outside the array), QUILL::TypeException (a record field of
// something without layout) or Bug (shapes that compiled code never has).
//
// The compiler supplies its compile-time services at construction: the value
// of a constant expression, variables by registry id and the read and write
// sets of the compiled user functions.

#include "base/range_set.h"
#include "model/document/expression.h"
#include "model/document/type.h"
#include "system/interval_list.h"

#include <cstdint>
#include <functional>
#include <string>

class Symbol;
class Variable;

class ExpressionAnalyser
{
public:
    using Range = base::IntRange;

    struct Services
    {
        /// The compile-time value of an expression (the compiler runs a fragment).
        std::function<int32_t(const QUILL::expression_t&)> evaluateConstant;
        /// The variable with a registry id, or null.
        std::function<Variable*(int32_t)> variable;
        /// The read and the write set recorded for a compiled function, by
        /// name; null when the name is not recorded.
        std::function<const IntervalList*(const std::string&)> functionReads;
        std::function<const IntervalList*(const std::string&)> functionWrites;
    };

    explicit ExpressionAnalyser(Services services);

    void setScope(Symbol* scope) { this->scope = scope; }
    Symbol* getScope() const { return scope; }

    /// The values of a type.
    Range getRange(const QUILL::type_t& type);
    /// The values an integer expression can take.
    Range getRange(const QUILL::expression_t& expression);
    /// The values of a binary operator (expression kinds 0-24) over the operands.
    Range rangeOfBinary(const QUILL::expression_t& left, int32_t op, const QUILL::expression_t& right);
    /// The range declared for what an assignable expression denotes.
    Range getDeclaredRange(const QUILL::expression_t& expression);
    /// The layout entry an assignable expression denotes, or null.
    Symbol* getLayout(const QUILL::expression_t& expression);
    /// Adds the possible first registry ids of what the expression denotes;
    /// its layout entry, or null when it denotes no variable.
    Symbol* collectPossibleIndex(const QUILL::expression_t& expression, IntervalList& numbers);
    /// Every registry id occupied by what the expression may denote.
    IntervalList collectVariables(const QUILL::expression_t& expression);
    /// Adds the ids that evaluating the expression may read.
    void collectReads(const QUILL::expression_t& expression, IntervalList& reads);
    /// Adds the ids that evaluating the expression may write.
    void collectWrites(const QUILL::expression_t& expression, IntervalList& writes);

private:
    /// The lower and upper bound of an iterator's range type.
    Range iteratorBounds(const QUILL::expression_t& quantifier);
    Range sumRange(const QUILL::expression_t& sum);
    void addVariables(const QUILL::expression_t& expression, IntervalList& list);

    Services services;
    Symbol* scope{nullptr};
};

#endif
