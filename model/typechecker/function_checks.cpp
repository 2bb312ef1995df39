// Function bodies, their statements, and updates.

#include "model/typechecker/type_checker.h"

#include "model/document/declarations.h"
#include "model/document/statement.h"
#include "model/document/statement_visitor.h"

#include <list>

namespace QUILL {

namespace {

// A bare constant that is no integer: a floating-point or string literal.
bool is_non_integer_constant(const expression_t& e)
{
    return e.get_kind() == CONSTANT && !e.get_type().is_integral();
}

}  // namespace

// The function type keeps the result in sub 0 and the parameters after it. The body is
// type-checked first, then searched for dynamic constructs, and last its writes and reads are
// collected into function.changes and function.depends, from which locals and parameters are
// removed again.
void TypeChecker::visit_function(function_t& function)
{
    const type_t type = function.symbol.empty() ? type_t{} : function.symbol.get_type();
    const type_t result = type.size() > 0 ? type.get_sub(0) : type_t{};
    check_type(result);
    if (!result.is(VOID_TYPE) && !is_valid_return_type(result))
        add_typecheck_error(*document, result, "$Invalid_return_type");
    if (!function.body)
        return;

    // visit_return_statement reads this to find the declared result type, so it must stay set for
    // the whole walk; a null value makes that method skip the return.
    current_function = &function;
    function.body->accept(*this);
    current_function = nullptr;

    check_no_dynamic_constructs(*function.body);

    CollectChangesVisitor changes{function.changes};
    function.body->accept(changes);
    CollectDependenciesVisitor depends{function.depends};
    function.body->accept(depends);
    // Only what lies outside the function is a side effect or a dependency of a call.
    for (const variable_t& local : function.variables) {
        function.changes.erase(local.symbol);
        function.depends.erase(local.symbol);
    }
    // The result takes one place in the type: for a function with two parameters the size is 3, so
    // the first two symbols of the body frame are removed. The second loop bound covers a frame
    // with fewer symbols.
    const size_t parameters = type.size() > 0 ? type.size() - 1 : 0;
    const frame_t& frame = function.body->frame;
    for (uint32_t i = 0; i < parameters && i < frame.get_size(); ++i) {
        function.changes.erase(frame[i]);
        function.depends.erase(frame[i]);
    }
}

// Reports each dynamic expression the collector puts into found, rather than stopping at the
// first, and returns true when there are none.
bool TypeChecker::check_no_dynamic_constructs(Statement& statement)
{
    std::list<expression_t> found;
    CollectDynamicExpressions collector{found};
    statement.accept(collector);
    for (const expression_t& e : found)
        error(e, "Dynamic constructs are only allowed on edges!");
    return found.empty();
}

// An empty expression is accepted, so a for loop may leave out its init or step. The effects
// gathered by check are handed to warn_if_no_effect, which is reached only by updates that pass
// the earlier tests.
bool TypeChecker::check_assignment_expression(expression_t e)
{
    if (e.empty())
        return true;
    effects_t effects;
    if (!check(e, effects))
        return false;
    const type_t type = e.get_type();
    // Void is allowed beside value types so that a call of a function without a result can stand
    // as an update.
    if (!is_value_type(type) && !is_void(type)) {
        error(e, "$Invalid_assignment_expression");
        return false;
    }
    if (e.get_kind() == FUNCALL_EXT)
        return true;
    int32_t value = 0;
    // The literal 1 passes without a warning, while 2 goes on to warn_if_no_effect and 1.5 is
    // refused by the next test.
    if (integer_literal_value(e, value) && value == 1)
        return true;
    // Only integers have an integer value; any other literal update is refused here.
    if (is_non_integer_constant(e)) {
        error(e, "$Invalid_assignment_expression");
        return false;
    }
    warn_if_no_effect(e, effects.writes, effects.right_writes);
    return true;
}

bool TypeChecker::check_boolean_condition(expression_t condition)
{
    // The boolean test runs only after the condition has been typed without error; a missing
    // condition is accepted.
    return condition.empty() || (check_expression(condition) && check_boolean(condition));
}

int32_t TypeChecker::visit_empty_statement(EmptyStatement&) { return 0; }

int32_t TypeChecker::visit_expr_statement(ExprStatement& statement)
{
    check_assignment_expression(statement.expr);
    return 0;
}

int32_t TypeChecker::visit_assert_statement(AssertStatement& statement)
{
    if (!statement.expr.empty() && check_expression(statement.expr) && statement.expr.changes_any_variable())
        error(statement.expr, "$Assertion_must_be_side-effect_free");
    return 0;
}

int32_t TypeChecker::visit_for_statement(ForStatement& statement)
{
    check_assignment_expression(statement.init);
    check_boolean_condition(statement.cond);
    check_assignment_expression(statement.step);
    if (statement.body)
        statement.body->accept(*this);
    return 0;
}

int32_t TypeChecker::visit_iteration_statement(IterationStatement& statement)
{
    const type_t type = statement.symbol.empty() ? type_t{} : statement.symbol.get_type();
    check_type(type);
    // At most one of these two errors is reported: the range is asked for only when the base type
    // is a scalar set or an integer.
    if (!type.is(SCALAR) && !type.is(INT))
        add_typecheck_error(*document, type, "$Scalar_set_or_integer_expected");
    else if (!type.is(RANGE))
        add_typecheck_error(*document, type, "$Range_expected");
    if (statement.body)
        statement.body->accept(*this);
    return 0;
}

int32_t TypeChecker::visit_while_statement(WhileStatement& statement)
{
    check_boolean_condition(statement.cond);
    if (statement.body)
        statement.body->accept(*this);
    return 0;
}

int32_t TypeChecker::visit_do_while_statement(DoWhileStatement& statement)
{
    check_boolean_condition(statement.cond);
    if (statement.body)
        statement.body->accept(*this);
    return 0;
}

int32_t TypeChecker::visit_block_statement(BlockStatement& statement)
{
    const frame_t& frame = statement.frame;
    for (uint32_t i = 0; i < frame.get_size(); ++i) {
        const symbol_t symbol = frame[i];
        if (symbol.empty())
            continue;
        check_type(symbol.get_type());
        // The cast is unchecked, so a non-null data pointer of a symbol in a block frame must
        // point to a variable_t.
        auto* variable = static_cast<variable_t*>(symbol.get_data());
        if (variable == nullptr || variable->initialiser.empty() || !check_expression(variable->initialiser))
            continue;
        // An initialiser with side effects is reported and left as it is; otherwise the result of
        // check_initialiser takes its place in the variable.
        if (variable->initialiser.changes_any_variable())
            error(variable->initialiser, "$Initialiser_must_be_side-effect_free");
        else
            variable->initialiser = check_initialiser(symbol.get_type(), variable->initialiser);
    }
    for (statement_ptr& inner : statement)
        if (inner)
            inner->accept(*this);
    return 0;
}

int32_t TypeChecker::visit_if_statement(IfStatement& statement)
{
    check_boolean_condition(statement.cond);
    if (statement.then_branch)
        statement.then_branch->accept(*this);
    if (statement.else_branch)
        statement.else_branch->accept(*this);
    return 0;
}

int32_t TypeChecker::visit_return_statement(ReturnStatement& statement)
{
    // A value is compared with the declared result only during the walk that visit_function
    // starts, because current_function is null outside it.
    if (statement.value.empty() || current_function == nullptr)
        return 0;
    check_expression(statement.value);
    const type_t type = current_function->symbol.empty() ? type_t{} : current_function->symbol.get_type();
    check_parameter_compatible(type.size() > 0 ? type.get_sub(0) : type_t{}, statement.value);
    return 0;
}

}  // namespace QUILL
