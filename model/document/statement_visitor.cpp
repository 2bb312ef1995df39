/*
 * Walks statement trees and, in the later classes, collects facts about the expressions found
 * there. AbstractStatementVisitor supplies the recursion: compound statements call accept on their
 * children, which dispatches back into the same visitor, and leaves end in visit_statement.
 * ExpressionVisitor adds a visit_expression call for conditions, values and initialisers before
 * going down into bodies. The collectors override only that call and add to a container owned by
 * the caller, which must outlive the visitor.
 */
#include "model/document/statement_visitor.h"

#include "model/document/declarations.h"

namespace QUILL {

namespace {

// A missing body counts as 0, the same result an empty block gives.
int32_t accept_if(const statement_ptr& statement, StatementVisitor& visitor)
{
    return statement ? statement->accept(visitor) : 0;
}

}  // namespace

// AbstractStatementVisitor

int32_t AbstractStatementVisitor::visit_empty_statement(EmptyStatement& s) { return visit_statement(s); }
int32_t AbstractStatementVisitor::visit_expr_statement(ExprStatement& s) { return visit_statement(s); }
int32_t AbstractStatementVisitor::visit_assert_statement(AssertStatement& s) { return visit_statement(s); }
int32_t AbstractStatementVisitor::visit_for_statement(ForStatement& s) { return accept_if(s.body, *this); }
int32_t AbstractStatementVisitor::visit_iteration_statement(IterationStatement& s) { return accept_if(s.body, *this); }
int32_t AbstractStatementVisitor::visit_while_statement(WhileStatement& s) { return accept_if(s.body, *this); }
int32_t AbstractStatementVisitor::visit_do_while_statement(DoWhileStatement& s) { return accept_if(s.body, *this); }

int32_t AbstractStatementVisitor::visit_block_statement(BlockStatement& s)
{
    // The walk does not stop early, and each result overwrites the one before: results 3 and then
    // 0 give 0.
    int32_t result = 0;
    for (statement_ptr& statement : s)
        result = statement->accept(*this);
    return result;
}

// The call is virtual, so a subclass that overrides visit_block_statement also handles switches,
// cases and defaults unless it overrides those too.
int32_t AbstractStatementVisitor::visit_switch_statement(SwitchStatement& s) { return visit_block_statement(s); }
int32_t AbstractStatementVisitor::visit_case_statement(CaseStatement& s) { return visit_block_statement(s); }
int32_t AbstractStatementVisitor::visit_default_statement(DefaultStatement& s) { return visit_block_statement(s); }

int32_t AbstractStatementVisitor::visit_if_statement(IfStatement& s)
{
    // An else branch replaces this result even with 0; without one, the then result stands.
    int32_t result = accept_if(s.then_branch, *this);
    if (s.else_branch)
        result = s.else_branch->accept(*this);
    return result;
}

int32_t AbstractStatementVisitor::visit_break_statement(BreakStatement& s) { return visit_statement(s); }
int32_t AbstractStatementVisitor::visit_continue_statement(ContinueStatement& s) { return visit_statement(s); }
int32_t AbstractStatementVisitor::visit_return_statement(ReturnStatement& s) { return visit_statement(s); }
int32_t AbstractStatementVisitor::visit_statement(Statement&) { return 0; }

// ExpressionVisitor

int32_t ExpressionVisitor::visit_expr_statement(ExprStatement& s)
{
    // Does not go through visit_statement. Below ExpressionVisitor, that hook is reached by
    // default only for empty, break and continue statements.
    visit_expression(s.expr);
    return 0;
}

int32_t ExpressionVisitor::visit_assert_statement(AssertStatement& s)
{
    visit_expression(s.expr);
    return 0;
}

int32_t ExpressionVisitor::visit_for_statement(ForStatement& s)
{
    // The step is handed over before the body, although it runs after it.
    visit_expression(s.init);
    visit_expression(s.cond);
    visit_expression(s.step);
    return accept_if(s.body, *this);
}

int32_t ExpressionVisitor::visit_while_statement(WhileStatement& s)
{
    visit_expression(s.cond);
    return accept_if(s.body, *this);
}

int32_t ExpressionVisitor::visit_do_while_statement(DoWhileStatement& s)
{
    // The condition first, although it runs after the body.
    visit_expression(s.cond);
    return accept_if(s.body, *this);
}

// The cast is unchecked, so every non-null data pointer in a block's frame must point to a
// variable_t. Empty symbols are skipped first because get_data asserts on them. Switch, case and
// default come through here too, each with its own frame.
int32_t ExpressionVisitor::visit_block_statement(BlockStatement& s)
{
    // Local variables are symbols of the block's frame whose records belong
    // to the enclosing function; their initialisers come first.
    for (const symbol_t& symbol : s.frame)
        if (!symbol.empty() && symbol.get_data() != nullptr)
            visit_expression(static_cast<variable_t*>(symbol.get_data())->initialiser);
    // The qualified name avoids calling this override again; nested statements still dispatch to
    // the most derived visitor.
    return AbstractStatementVisitor::visit_block_statement(s);
}

int32_t ExpressionVisitor::visit_switch_statement(SwitchStatement& s)
{
    visit_expression(s.cond);
    return visit_block_statement(s);
}

int32_t ExpressionVisitor::visit_case_statement(CaseStatement& s)
{
    visit_expression(s.cond);
    return visit_block_statement(s);
}

int32_t ExpressionVisitor::visit_default_statement(DefaultStatement& s) { return visit_block_statement(s); }

int32_t ExpressionVisitor::visit_if_statement(IfStatement& s)
{
    visit_expression(s.cond);
    return AbstractStatementVisitor::visit_if_statement(s);
}

int32_t ExpressionVisitor::visit_return_statement(ReturnStatement& s)
{
    visit_expression(s.value);
    return 0;
}

// Collectors

void CollectChangesVisitor::visit_expression(expression_t expression) { expression.collect_possible_writes(changes); }

void CollectDependenciesVisitor::visit_expression(expression_t expression)
{
    expression.collect_possible_reads(dependencies, false);
}

void CollectDynamicExpressions::visit_expression(expression_t expression)
{
    // Empty handles do arrive, for instance from a return without a value, and are dropped before
    // being queried.
    if (expression.empty())
        return;
    // The whole expression is stored, in visiting order, even if only a part of it is dynamic.
    if (expression.is_dynamic() || expression.has_dynamic_sub())
        expressions.push_back(std::move(expression));
}

}  // namespace QUILL

