#ifndef ZORVEL_MODEL_DOCUMENT_STATEMENT_VISITOR_H
#define ZORVEL_MODEL_DOCUMENT_STATEMENT_VISITOR_H

#include "model/document/expression.h"
#include "model/document/statement.h"
#include "model/document/symbol.h"

#include <cstdint>
#include <list>

namespace QUILL {

/// Double dispatch over statements: Statement::accept calls the operation of
/// the statement's class and passes its result back.
class StatementVisitor
{
public:
    virtual ~StatementVisitor() = default;
    virtual int32_t visit_empty_statement(EmptyStatement& statement) = 0;
    virtual int32_t visit_expr_statement(ExprStatement& statement) = 0;
    virtual int32_t visit_assert_statement(AssertStatement& statement) = 0;
    virtual int32_t visit_for_statement(ForStatement& statement) = 0;
    virtual int32_t visit_iteration_statement(IterationStatement& statement) = 0;
    virtual int32_t visit_while_statement(WhileStatement& statement) = 0;
    virtual int32_t visit_do_while_statement(DoWhileStatement& statement) = 0;
    /// Also reached by ExternalBlockStatement.
    virtual int32_t visit_block_statement(BlockStatement& statement) = 0;
    virtual int32_t visit_switch_statement(SwitchStatement& statement) = 0;
    virtual int32_t visit_case_statement(CaseStatement& statement) = 0;
    virtual int32_t visit_default_statement(DefaultStatement& statement) = 0;
    virtual int32_t visit_if_statement(IfStatement& statement) = 0;
    virtual int32_t visit_break_statement(BreakStatement& statement) = 0;
    virtual int32_t visit_continue_statement(ContinueStatement& statement) = 0;
    virtual int32_t visit_return_statement(ReturnStatement& statement) = 0;
};

/// Walks the whole tree by default and sends every leaf statement (empty,
/// expression, assert, break, continue, return) to visit_statement.
class AbstractStatementVisitor : public StatementVisitor
{
public:
    int32_t visit_empty_statement(EmptyStatement& statement) override;
    int32_t visit_expr_statement(ExprStatement& statement) override;
    int32_t visit_assert_statement(AssertStatement& statement) override;
    int32_t visit_for_statement(ForStatement& statement) override;
    int32_t visit_iteration_statement(IterationStatement& statement) override;
    int32_t visit_while_statement(WhileStatement& statement) override;
    int32_t visit_do_while_statement(DoWhileStatement& statement) override;
    /// Each statement in order; the last result, 0 when empty.
    int32_t visit_block_statement(BlockStatement& statement) override;
    int32_t visit_switch_statement(SwitchStatement& statement) override;
    int32_t visit_case_statement(CaseStatement& statement) override;
    int32_t visit_default_statement(DefaultStatement& statement) override;
    int32_t visit_if_statement(IfStatement& statement) override;
    int32_t visit_break_statement(BreakStatement& statement) override;
    int32_t visit_continue_statement(ContinueStatement& statement) override;
    int32_t visit_return_statement(ReturnStatement& statement) override;
    /// Nothing; 0.
    virtual int32_t visit_statement(Statement& statement);
};

/// Hands every expression of the statements, and the initialisers of each
/// block's local variables before its statements, to visit_expression
/// (empty handles included). Loop variables of iterations are not handed over.
class ExpressionVisitor : public AbstractStatementVisitor
{
public:
    int32_t visit_expr_statement(ExprStatement& statement) override;
    int32_t visit_assert_statement(AssertStatement& statement) override;
    int32_t visit_for_statement(ForStatement& statement) override;
    int32_t visit_while_statement(WhileStatement& statement) override;
    int32_t visit_do_while_statement(DoWhileStatement& statement) override;
    int32_t visit_block_statement(BlockStatement& statement) override;
    int32_t visit_switch_statement(SwitchStatement& statement) override;
    int32_t visit_case_statement(CaseStatement& statement) override;
    int32_t visit_default_statement(DefaultStatement& statement) override;
    int32_t visit_if_statement(IfStatement& statement) override;
    int32_t visit_return_statement(ReturnStatement& statement) override;

    virtual void visit_expression(expression_t expression) = 0;
};

/// Adds every symbol the visited statements may write.
class CollectChangesVisitor : public ExpressionVisitor
{
public:
    explicit CollectChangesVisitor(symbol_set_t& changes): changes{changes} {}

    void visit_expression(expression_t expression) override;

protected:

    symbol_set_t& changes;
};

/// Adds every symbol the visited statements may read.
class CollectDependenciesVisitor : public ExpressionVisitor
{
public:
    explicit CollectDependenciesVisitor(symbol_set_t& dependencies): dependencies{dependencies} {}

    void visit_expression(expression_t expression) override;

protected:

    symbol_set_t& dependencies;
};

/// Appends every expression that is or holds a dynamic-process construct.
class CollectDynamicExpressions : public ExpressionVisitor
{
public:
    explicit CollectDynamicExpressions(std::list<expression_t>& expressions): expressions{expressions} {}

    void visit_expression(expression_t expression) override;

protected:

    std::list<expression_t>& expressions;
};

}  // namespace QUILL

#endif
