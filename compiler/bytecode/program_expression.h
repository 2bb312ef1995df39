#ifndef ZORVEL_COMPILER_BYTECODE_PROGRAM_EXPRESSION_H
#define ZORVEL_COMPILER_BYTECODE_PROGRAM_EXPRESSION_H

// The run-time expression of a compiled fragment: each evaluation runs the
// interpreter from the fragment's start address. It refers to its Program by
// plain pointer (the owner of the compiled system keeps the Program alive)
// and carries the registry ids the fragment may read and write (its
// FragmentExpression part, all the system model sees of it). Errors of a run get the trace
// handle of the evaluated symbolic state (-1 without one) and pass on as
// SymbolicEvaluationError or plain CannotEvaluateExpression.
//
// Program::makeExpression makes these only for fragments that are not a
// plain constant or variable read; those become shared Constant and
// DoubleConstant objects (one per value for the whole process) or the
// variable itself, so hot paths never enter the interpreter for them.

#include "compiler/bytecode/program.h"
#include "system/fragment_expression.h"
#include "system/interval_list.h"

#include <cstdint>
#include <iosfwd>
#include <memory>


class ProgramExpression : public FragmentExpression
{
public:
    ProgramExpression(const std::shared_ptr<Program>& program, int32_t start, IntervalList reads,
                      IntervalList writes);
    ~ProgramExpression() override;

    void accept(::ExpressionVisitor& visitor) override;
    /// The integer the fragment leaves on top (0 when it leaves nothing); a
    /// double result goes to the context's register through doubleRet.
    int32_t evaluate(EvaluationContext& context) override;
    /// The fragment's listing: "Function {", its instructions up to the halt, "}".
    std::ostream& print(std::ostream& out) const override;

    Program* getProgram() const { return program; }
    int32_t getStart() const { return start; }

private:
    Program* program;
    int32_t start;
    Program::ShortFragment shortCode;
};

class Variable;

/// Reads the code of a plain ProgramExpression word by word, for callers
/// that recognise fixed forms of it. Invalid for other expressions and for
/// programs without a system; words outside the code read as -1.
class FragmentReader
{
public:
    explicit FragmentReader(const Expression* expression);

    bool valid() const { return program_ != nullptr; }
    const Program& program() const { return *program_; }
    int32_t start() const { return start_; }
    int32_t word(int32_t at) const
    {
        return at >= 0 && at < program_->codeSize() ? program_->wordAt(at) : -1;
    }
    /// The system variable of that number, or null.
    const Variable* variable(int32_t number) const;
    /// A plain integer state variable (no clock, no constant, no meta).
    static bool plainInteger(const Variable* variable);

private:
    const Program* program_ = nullptr;
    int32_t start_ = 0;
};

/// A fragment that only reads one double variable, or its negation: the
/// simulator can solve it for delays.
class SolvableProgramExpression : public ProgramExpression
{
public:
    using ProgramExpression::ProgramExpression;
    ~SolvableProgramExpression() override;

    bool isSolvable() const override { return true; }
};

#endif
