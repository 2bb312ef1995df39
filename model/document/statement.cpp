/*
 * Gives each statement class its dispatch, its control-flow answer and its text. accept hands the
 * statement to a visitor operation and passes the result back. returns is worked out bottom-up: a
 * return statement answers true, while blocks, do-while loops and if statements ask their
 * children. str also recurses, adding a tab for nested bodies, and counts on plain blocks to end
 * every statement with a newline so that a closing brace can follow directly. Body and branch
 * pointers may be null, but the entries of a block must not be, since they are dereferenced
 * without a check.
 */
#include "model/document/statement.h"

#include "model/document/statement_visitor.h"

#include <cassert>
#include <sstream>
#include <utility>

namespace QUILL {

namespace {

std::string text(const expression_t& expression) { return expression.str(false); }

// Null is allowed because a body can still be unset, as in an IterationStatement before the
// builder assigns it; the braces are then printed with nothing between them.
std::string body_text(const statement_ptr& body, const std::string& prefix)
{
    return body ? body->str(prefix) : std::string{};
}

// Leaves braces and indentation to the callers. A statement whose text already ends in a newline,
// such as a case, is followed by a blank line.
std::string block_text(const BlockStatement& block, const std::string& prefix)
{
    std::string result;
    for (const statement_ptr& statement : block)
        result += statement->str(prefix) + "\n";
    return result;
}

}  // namespace

// EmptyStatement

int32_t EmptyStatement::accept(StatementVisitor& visitor) { return visitor.visit_empty_statement(*this); }
bool EmptyStatement::returns() const { return false; }
// Not even the prefix or a semicolon is written, so inside a block an empty statement shows up as
// a blank line.
std::string EmptyStatement::str(const std::string&) const { return {}; }

// ExprStatement

ExprStatement::ExprStatement(expression_t expr): expr{std::move(expr)} {}
int32_t ExprStatement::accept(StatementVisitor& visitor) { return visitor.visit_expr_statement(*this); }
bool ExprStatement::returns() const { return false; }
std::string ExprStatement::str(const std::string& prefix) const { return prefix + text(expr) + ";"; }

// AssertStatement

AssertStatement::AssertStatement(expression_t expr): expr{std::move(expr)} {}
int32_t AssertStatement::accept(StatementVisitor& visitor) { return visitor.visit_assert_statement(*this); }
bool AssertStatement::returns() const { return false; }
std::string AssertStatement::str(const std::string& prefix) const { return prefix + "assert(" + text(expr) + ");"; }

// ForStatement

ForStatement::ForStatement(expression_t init, expression_t cond, expression_t step, statement_ptr body):
    init{std::move(init)}, cond{std::move(cond)}, step{std::move(step)}, body{std::move(body)}
{}
int32_t ForStatement::accept(StatementVisitor& visitor) { return visitor.visit_for_statement(*this); }
// False whatever the body says: the condition may fail before the first pass, and the body then
// never runs.
bool ForStatement::returns() const { return false; }

std::string ForStatement::str(const std::string& prefix) const
{
    // The braces get no prefix.
    return prefix + "for (" + text(init) + "; " + text(cond) + "; " + text(step) + ")\n{\n" +
           body_text(body, prefix + "\t") + "}";
}

// IterationStatement

IterationStatement::IterationStatement(frame_t frame, symbol_t symbol): frame{std::move(frame)}, symbol{std::move(symbol)}
{}
int32_t IterationStatement::accept(StatementVisitor& visitor) { return visitor.visit_iteration_statement(*this); }
bool IterationStatement::returns() const { return false; }

std::string IterationStatement::str(const std::string& prefix) const
{
    // The range is the declared type, under the const prefix that makes the
    // loop variable read-only: a type name or a bounded integer.
    std::ostringstream range;
    // An empty symbol has no record to ask for a type or a name, so both stay blank and the header
    // prints as "for ( : )".
    if (!symbol.empty()) {
        const type_t type = symbol.get_type();
        (type.get_kind() == CONSTANT && type.size() > 0 ? type.get_sub(0) : type).print_declaration(range, {});
    }
    return prefix + "for (" + (symbol.empty() ? std::string{} : symbol.get_name()) + " : " + range.str() + ")\n{\n" +
           body_text(body, prefix + "\t") + "}";
}

// WhileStatement

WhileStatement::WhileStatement(expression_t cond, statement_ptr body): cond{std::move(cond)}, body{std::move(body)} {}
int32_t WhileStatement::accept(StatementVisitor& visitor) { return visitor.visit_while_statement(*this); }
bool WhileStatement::returns() const { return false; }

std::string WhileStatement::str(const std::string& prefix) const
{
    // With prefix "\t" and a block holding one break, this gives
    // "\twhile(c)\n\t{\n\t\tbreak;\n\t}".
    return prefix + "while(" + text(cond) + ")\n" + prefix + "{\n" + body_text(body, prefix + "\t") + prefix + "}";
}

// DoWhileStatement

DoWhileStatement::DoWhileStatement(statement_ptr body, expression_t cond): body{std::move(body)}, cond{std::move(cond)}
{}
int32_t DoWhileStatement::accept(StatementVisitor& visitor) { return visitor.visit_do_while_statement(*this); }
// The body runs before the condition is first tested, so its answer is taken for the loop; a null
// body gives false.
bool DoWhileStatement::returns() const { return body && body->returns(); }

std::string DoWhileStatement::str(const std::string& prefix) const
{
    // The condition follows the closing brace, as the model language writes it.
    return prefix + "do {\n" + body_text(body, prefix + "\t") + prefix + "} while (" + text(cond) + ");";
}

// BlockStatement

BlockStatement::BlockStatement(frame_t frame): frame{std::move(frame)} {}

// Without this loop the frame handle would be released first, because members are destroyed in
// reverse order of declaration and frame is declared after statements. The resets also fix the
// order among the statements, which std::vector leaves open.
BlockStatement::~BlockStatement()
{
    // Statements go in program order, before the declarations part.
    for (statement_ptr& statement : statements)
        statement.reset();
}

void BlockStatement::push(statement_ptr statement) { statements.push_back(std::move(statement)); }

statement_ptr BlockStatement::pop()
{
    // Checked only in builds with assertions; elsewhere an empty block makes the calls below
    // undefined, so test empty() first.
    assert(!statements.empty());
    // The move leaves a null entry at the end, which pop_back then drops.
    statement_ptr last = std::move(statements.back());
    statements.pop_back();
    return last;
}

// The block keeps ownership, so the pointer is valid only while that statement stays alive in the
// block or with whoever popped it.
Statement* BlockStatement::back() const
{
    assert(!statements.empty());
    return statements.back().get();
}

int32_t BlockStatement::accept(StatementVisitor& visitor) { return visitor.visit_block_statement(*this); }
// Only the last statement counts: a block of "return 1;" followed by "break;" answers false, as
// does an empty block.
bool BlockStatement::returns() const { return !statements.empty() && statements.back()->returns(); }
std::string BlockStatement::str(const std::string& prefix) const { return block_text(*this, prefix); }

// ExternalBlockStatement

ExternalBlockStatement::ExternalBlockStatement(frame_t frame, void* function, bool returns_value):
    BlockStatement{std::move(frame)}, function{function}, returns_value{returns_value}
{}
// Uses the flag given to the constructor, since the body is library code and not a list of
// statements to look at.
bool ExternalBlockStatement::returns() const { return returns_value; }

// SwitchStatement

SwitchStatement::SwitchStatement(frame_t frame, expression_t cond): BlockStatement{std::move(frame)}, cond{std::move(cond)}
{}
int32_t SwitchStatement::accept(StatementVisitor& visitor) { return visitor.visit_switch_statement(*this); }
bool SwitchStatement::returns() const { return false; }

std::string SwitchStatement::str(const std::string& prefix) const
{
    // A single case holding a break gives "switch(x)\n{\n\tcase 1:\n\t\tbreak;\n\n}" at an empty
    // prefix; the case ends in a newline and block_text adds another.
    return prefix + "switch(" + text(cond) + ")\n" + prefix + "{\n" + block_text(*this, prefix + "\t") + prefix + "}";
}

// CaseStatement

CaseStatement::CaseStatement(frame_t frame, expression_t cond): BlockStatement{std::move(frame)}, cond{std::move(cond)} {}
int32_t CaseStatement::accept(StatementVisitor& visitor) { return visitor.visit_case_statement(*this); }
bool CaseStatement::returns() const { return false; }

std::string CaseStatement::str(const std::string& prefix) const
{
    return prefix + "case " + text(cond) + ":\n" + block_text(*this, prefix + "\t");
}

// DefaultStatement

DefaultStatement::DefaultStatement(frame_t frame): BlockStatement{std::move(frame)} {}
int32_t DefaultStatement::accept(StatementVisitor& visitor) { return visitor.visit_default_statement(*this); }
bool DefaultStatement::returns() const { return false; }

std::string DefaultStatement::str(const std::string& prefix) const
{
    return prefix + "default:\n" + block_text(*this, prefix + "\t");
}

// IfStatement

IfStatement::IfStatement(expression_t cond, statement_ptr then_branch, statement_ptr else_branch):
    cond{std::move(cond)}, then_branch{std::move(then_branch)}, else_branch{std::move(else_branch)}
{}
int32_t IfStatement::accept(StatementVisitor& visitor) { return visitor.visit_if_statement(*this); }

bool IfStatement::returns() const
{
    // Both branches must return. With "if (c) return 1;" and no else, a false condition falls
    // through, so the answer is false.
    return then_branch && then_branch->returns() && else_branch && else_branch->returns();
}

std::string IfStatement::str(const std::string& prefix) const
{
    // The else part joins the closing brace without a prefix: at prefix "\t" the text there reads
    // "\t}else {". A null then_branch still prints its braces.
    std::string result =
        prefix + "if (" + text(cond) + ")\n" + prefix + "{\n" + body_text(then_branch, prefix + "\t") + prefix + "}";
    if (else_branch)
        result += "else {\n" + else_branch->str(prefix + "\t") + prefix + "}";
    return result;
}

// BreakStatement, ContinueStatement

int32_t BreakStatement::accept(StatementVisitor& visitor) { return visitor.visit_break_statement(*this); }
bool BreakStatement::returns() const { return false; }
std::string BreakStatement::str(const std::string& prefix) const { return prefix + "break;"; }

int32_t ContinueStatement::accept(StatementVisitor& visitor) { return visitor.visit_continue_statement(*this); }
bool ContinueStatement::returns() const { return false; }
std::string ContinueStatement::str(const std::string& prefix) const { return prefix + "continue;"; }

// ReturnStatement

ReturnStatement::ReturnStatement(expression_t value): value{std::move(value)} {}
int32_t ReturnStatement::accept(StatementVisitor& visitor) { return visitor.visit_return_statement(*this); }
bool ReturnStatement::returns() const { return true; }

std::string ReturnStatement::str(const std::string& prefix) const
{
    // An empty value marks a return without one, as the default constructor leaves it.
    if (value.empty())
        return prefix + "return;";
    return prefix + "return " + text(value) + ";";
}

}  // namespace QUILL
