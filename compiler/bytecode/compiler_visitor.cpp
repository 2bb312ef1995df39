/*
 * Appends the code of a function body to the program in execution order, one visit method per kind
 * of statement, each returning 0 or throwing. Expressions are handed to the callbacks in services,
 * and nested statements are visited recursively. Backward jumps use a head address taken before
 * the loop code, while forward jumps are emitted with a zero target and patched once the code they
 * skip is complete. The stack of enclosing positions is kept only to place refusals.
 */
#include "compiler/bytecode/compiler_visitor.h"

#include "base/exceptions.h"
#include "compiler/bytecode/opcodes.h"
#include "compiler/bytecode/program.h"
#include "compiler/symbol.h"
#include "model/document/statement.h"

#include <string>

using QUILL::expression_t;
using QUILL::position_t;

// The member services is declared before program and so is set first; this-> selects it over the
// parameter, which has been moved from. The program pointer must not be null, as it is
// dereferenced here.
CompilerVisitor::CompilerVisitor(Services services): services{std::move(services)}, program{*this->services.program}
{}

void CompilerVisitor::compileValue(const expression_t& e)
{
    // A null entry means that the value itself is already on the stack. Otherwise the code left an
    // address, which loadN turns into entry->size cells.
    if (Symbol* entry = services.compileExpression(e)) {
        program.emit(e.get_position(), op::loadN, entry->size);
    }
}

int32_t CompilerVisitor::jumpForward(int16_t opcode, position_t position)
{
    const int32_t address = program.getAddress();
    program.emit(position, opcode, 0);
    return address;
}

void CompilerVisitor::patch(int32_t jump)
{
    // The operand lies one word after the opcode: a jump emitted at address 40 has its target
    // written to word 41.
    program.setWord(jump + 1, program.getAddress());
}

void CompilerVisitor::visitInside(QUILL::Statement& statement, position_t position)
{
    enclosing.push_back(position);
    statement.accept(*this);
    enclosing.pop_back();
}

void CompilerVisitor::refuse(const char* statement) const
{
    const position_t at = enclosing.empty() ? services.position : enclosing.back();
    throw CompileError(std::string{"$Unsupported_statement_in_function: "} + statement, at);
}

int32_t CompilerVisitor::visit_empty_statement(QUILL::EmptyStatement&)
{
    return 0;
}

int32_t CompilerVisitor::visit_expr_statement(QUILL::ExprStatement& statement)
{
    services.compileExpression(statement.expr);
    // The pop drops what the expression left, be it a value or an address, so the returned entry
    // need not be looked at and the stack does not grow from one statement to the next.
    program.emit(statement.expr.get_position(), op::pop);
    return 0;
}

int32_t CompilerVisitor::visit_assert_statement(QUILL::AssertStatement& statement)
{
    // The asserted value, not the address of a variable that holds it.
    compileValue(statement.expr);
    program.emit(statement.expr.get_position(), op::assert_);
    return 0;
}

int32_t CompilerVisitor::visit_for_statement(QUILL::ForStatement& statement)
{
    // Empty parts emit nothing; without a condition the loop only ends by return.
    if (!statement.init.empty()) {
        services.compileExpression(statement.init);
        program.emit(statement.init.get_position(), op::pop);
    }
    // Taken after the initialiser, so that it runs once while condition, body and step repeat.
    const int32_t head = program.getAddress();
    // Stays -1 when there is no condition and hence no exit jump to patch; 0 would not do as the
    // marker, since it can be an address.
    int32_t exit = -1;
    if (!statement.cond.empty()) {
        compileValue(statement.cond);
        exit = jumpForward(op::jmpz, statement.cond.get_position());
    }
    visitInside(*statement.body, statement.cond.empty() ? statement.init.get_position() : statement.cond.get_position());
    if (!statement.step.empty()) {
        services.compileExpression(statement.step);
        program.emit(statement.step.get_position(), op::pop);
    }
    program.emit(statement.step.get_position(), op::jmp, head);
    if (exit >= 0) {
        patch(exit);
    }
    return 0;
}

int32_t CompilerVisitor::visit_iteration_statement(QUILL::IterationStatement& statement)
{
    const auto [lower, upper] = statement.symbol.get_type().get_range();
    const int32_t lo = services.evaluateConstant(lower);
    const int32_t hi = services.evaluateConstant(upper);
    // The bounds are known at compile time, so an empty range emits no code at all. Past this
    // point the body runs at least once, which is why the loop can test at its end.
    if (hi < lo) {
        return 0;
    }
    Symbol* entry = services.scope()->find(statement.symbol);
    if (entry == nullptr) {
        throw Bug("No layout for the loop variable " + statement.symbol.get_name());
    }
    const int32_t d = entry->absoluteOffset();
    // The variable number stays on the stack through the body: store and
    // increment leave it, load replaces it by the value for the exit test.
    const position_t unknown{};
    program.emit(unknown, op::push, d);
    program.emit(unknown, op::push, lo);
    program.emit(unknown, op::store);
    const int32_t head = program.getAddress();
    visitInside(*statement.body, unknown);
    program.emit(unknown, op::load);
    // Adding -hi gives zero exactly when the variable equals hi. For the range 2 to 4 the sums are
    // -2, -1 and 0, so the loop leaves after the third round, before the variable is incremented
    // past its range. Negating as unsigned avoids signed overflow when hi is the smallest int32_t.
    program.emit(unknown, op::push, static_cast<int32_t>(0u - static_cast<uint32_t>(hi)));
    program.emit(unknown, op::plus);
    const int32_t exit = jumpForward(op::jmpz, unknown);
    // The exit test used up the variable number, so it is pushed again. The increment leaves it
    // there, and the stack at head is the same as on the first entry.
    program.emit(unknown, op::push, d);
    program.emit(unknown, op::push, 1);
    program.emit(unknown, op::increment);
    program.emit(unknown, op::jmp, head);
    patch(exit);
    return 0;
}

int32_t CompilerVisitor::visit_while_statement(QUILL::WhileStatement& statement)
{
    const int32_t head = program.getAddress();
    compileValue(statement.cond);
    const int32_t exit = jumpForward(op::jmpz, statement.cond.get_position());
    visitInside(*statement.body, statement.cond.get_position());
    program.emit(statement.cond.get_position(), op::jmp, head);
    patch(exit);
    return 0;
}

int32_t CompilerVisitor::visit_do_while_statement(QUILL::DoWhileStatement& statement)
{
    const int32_t head = program.getAddress();
    visitInside(*statement.body, statement.cond.get_position());
    compileValue(statement.cond);
    // Inverts the condition so that jmpz can serve as the backward jump: a true condition becomes
    // 0 and returns to head, a false one falls through. The target is already known, so nothing is
    // patched.
    program.emit(statement.cond.get_position(), op::not_);
    program.emit(statement.cond.get_position(), op::jmpz, head);
    return 0;
}

int32_t CompilerVisitor::visit_block_statement(QUILL::BlockStatement& statement)
{
    // The block's own scope holds its local variables, in declaration order.
    Symbol* scope = services.scope();
    for (const QUILL::symbol_t& symbol : statement.frame) {
        Symbol* entry = scope != nullptr ? scope->find(symbol) : nullptr;
        if (entry == nullptr || !entry->hasValue) {
            continue;
        }
        // The initialisation is part of the block's code, so a local variable of a loop body is
        // set afresh in each round, to its default if it has no initialiser.
        const expression_t initialiser =
            entry->initialiser.empty() ? services.defaultInitialiser(entry) : entry->initialiser;
        services.compileInitialisation(entry, initialiser);
    }
    for (const auto& inner : statement.statements) {
        inner->accept(*this);
    }
    return 0;
}

int32_t CompilerVisitor::visit_switch_statement(QUILL::SwitchStatement& statement)
{
    // Makes the refusal point at this statement's own condition. No pop is needed, because refuse
    // always throws.
    enclosing.push_back(statement.cond.get_position());
    refuse("switch");
}

int32_t CompilerVisitor::visit_case_statement(QUILL::CaseStatement& statement)
{
    enclosing.push_back(statement.cond.get_position());
    refuse("case");
}

int32_t CompilerVisitor::visit_default_statement(QUILL::DefaultStatement&)
{
    refuse("default");
}

int32_t CompilerVisitor::visit_if_statement(QUILL::IfStatement& statement)
{
    const position_t at = statement.cond.get_position();
    compileValue(statement.cond);
    const int32_t toElse = jumpForward(op::jmpz, at);
    visitInside(*statement.then_branch, at);
    if (!statement.else_branch) {
        patch(toElse);
        return 0;
    }
    const int32_t toEnd = jumpForward(op::jmp, at);
    // Patched only after the jump over the else branch is emitted; any earlier, a false condition
    // would land on that jump and skip the else branch.
    patch(toElse);
    visitInside(*statement.else_branch, at);
    patch(toEnd);
    return 0;
}

int32_t CompilerVisitor::visit_break_statement(QUILL::BreakStatement&)
{
    refuse("break");
}

int32_t CompilerVisitor::visit_continue_statement(QUILL::ContinueStatement&)
{
    refuse("continue");
}

int32_t CompilerVisitor::visit_return_statement(QUILL::ReturnStatement& statement)
{
    const expression_t& e = statement.value;
    if (!e.empty()) {
        const position_t at = e.get_position();
        // The address of the return variable goes on the stack before the value, where the stores
        // below expect it.
        program.emit(at, op::lid, services.scope()->returnVariable);
        // Tested before compileExpression is called, since that call already emits code and would
        // leave the value on the wrong stack for a double.
        if (services.isDouble(e)) {
            services.compileDoubleExpression(e);
            program.emit(at, op::doubleStore);
        } else if (Symbol* entry = services.compileExpression(e)) {
            program.emit(at, services.holdsDoubles(e) ? op::doubleAssignN : op::assignN, entry->size);
        } else {
            program.emit(at, services.holdsDoubles(e) ? op::doubleStore : op::store);
        }
    }
    program.emit(position_t{}, op::return_);
    return 0;
}
