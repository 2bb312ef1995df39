#ifndef ZORVEL_COMPILER_BYTECODE_COMPILER_VISITOR_H
#define ZORVEL_COMPILER_BYTECODE_COMPILER_VISITOR_H

// The statement compiler: turns the body of a user function into byte code at
// the current end of the Program. It emits the control flow (conditional and
// unconditional jumps with patched targets, loops, returns); every expression
// inside a statement goes to the system compiler's expression compilation, and
// everything passes through the peephole optimiser. Jump targets are taken
// with Program::getAddress, so no rewrite moves code across them.
//
// The system compiler makes one visitor per function body, over its own
// operations (Services), with the function's layout entry as the current
// scope (it records the "return" variable; the locals of every nested block
// are its children). It appends the final `return` of a void function itself.
//
// switch, case, default, break and continue have no code form: they are
// refused with a CompileError naming the statement, at the position of the
// innermost enclosing construct that has one.

#include "model/document/expression.h"
#include "model/document/position.h"
#include "model/document/statement_visitor.h"

#include <cstdint>
#include <functional>
#include <vector>

class Program;
class Symbol;

class CompilerVisitor : public QUILL::StatementVisitor
{
public:
    struct Services
    {
        Program* program{nullptr};
        /// Emits an expression; the layout entry when the code leaves the
        /// address of stored data (a variable, record or array) instead of a
        /// value, else null.
        std::function<Symbol*(const QUILL::expression_t&)> compileExpression;
        /// Emits a double-valued expression onto the double stack.
        std::function<void(const QUILL::expression_t&)> compileDoubleExpression;
        /// Whether the expression is a double / whether its type holds doubles.
        std::function<bool(const QUILL::expression_t&)> isDouble;
        std::function<bool(const QUILL::expression_t&)> holdsDoubles;
        std::function<int32_t(const QUILL::expression_t&)> evaluateConstant;
        /// The default initialiser of a local variable's layout entry.
        std::function<QUILL::expression_t(Symbol*)> defaultInitialiser;
        /// Emits the initialisation of a local variable from its initialiser.
        std::function<void(Symbol*, const QUILL::expression_t&)> compileInitialisation;
        /// The current layout scope: the function's entry.
        std::function<Symbol*()> scope;
        /// Where refusals point when no enclosing construct has a position
        /// (the function's declaration, for instance).
        QUILL::position_t position{};
    };

    explicit CompilerVisitor(Services services);

    int32_t visit_empty_statement(QUILL::EmptyStatement& statement) override;
    int32_t visit_expr_statement(QUILL::ExprStatement& statement) override;
    int32_t visit_assert_statement(QUILL::AssertStatement& statement) override;
    int32_t visit_for_statement(QUILL::ForStatement& statement) override;
    int32_t visit_iteration_statement(QUILL::IterationStatement& statement) override;
    int32_t visit_while_statement(QUILL::WhileStatement& statement) override;
    int32_t visit_do_while_statement(QUILL::DoWhileStatement& statement) override;
    int32_t visit_block_statement(QUILL::BlockStatement& statement) override;
    int32_t visit_switch_statement(QUILL::SwitchStatement& statement) override;
    int32_t visit_case_statement(QUILL::CaseStatement& statement) override;
    int32_t visit_default_statement(QUILL::DefaultStatement& statement) override;
    int32_t visit_if_statement(QUILL::IfStatement& statement) override;
    int32_t visit_break_statement(QUILL::BreakStatement& statement) override;
    int32_t visit_continue_statement(QUILL::ContinueStatement& statement) override;
    int32_t visit_return_statement(QUILL::ReturnStatement& statement) override;

private:
    /// Emits the value of an expression: its code and, for stored data, the
    /// load of its cells.
    void compileValue(const QUILL::expression_t& expression);
    /// Emits a jump with a placeholder target; the address to patch.
    int32_t jumpForward(int16_t opcode, QUILL::position_t position);
    /// Points the jump at `jump` to the current end of the code.
    void patch(int32_t jump);
    /// Visits a nested statement with `position` as the enclosing one.
    void visitInside(QUILL::Statement& statement, QUILL::position_t position);
    [[noreturn]] void refuse(const char* statement) const;

    Services services;
    Program& program;
    std::vector<QUILL::position_t> enclosing;
};

#endif
