/*
 * Runs compiled byte code fragments as expressions and chooses the cheapest object to stand for
 * each fragment. Program::makeExpression matches the first few instructions and hands back a
 * shared constant, an existing variable or a new fragment expression. Evaluating the last of these
 * tries the decoded short form before the interpreter, and errors leave with a state handle
 * attached. FragmentReader goes the other way, giving callers access to the code behind an
 * expression.
 */
#include "compiler/bytecode/program_expression.h"

#include "compiler/bytecode/program.h"
#include "system/basic_expressions.h"
#include "system/evaluation_context.h"
#include "system/evaluation_errors.h"
#include "system/symbolic_state.h"
#include "system/system.h"
#include "system/variable.h"
#include "system/visitors.h"

#include <bit>
#include <typeinfo>
#include <map>
#include <ostream>

ProgramExpression::ProgramExpression(const std::shared_ptr<Program>& program, int32_t start, IntervalList reads,
                                     IntervalList writes):
    FragmentExpression{std::move(reads), std::move(writes)}, program{program.get()}, start{start}
{}

ProgramExpression::~ProgramExpression() = default;
SolvableProgramExpression::~SolvableProgramExpression() = default;

// SolvableProgramExpression inherits this, so visitors receive both kinds through the same call.
void ProgramExpression::accept(ExpressionVisitor& visitor)
{
    visitor.visitProgramExpression(*this);
}

namespace {

int32_t traceHandleOf(EvaluationContext& context)
{
    const SymbolicState* state = context.getSymbolicState();
    return state != nullptr ? state->storeHandle : -1;
}

}  // namespace

int32_t ProgramExpression::evaluate(EvaluationContext& context)
{
    try {
        // A rewrite or cut of emitted code changes the version, so stale decoded instructions are
        // replaced before use. The initial version, all bits set, forces decoding on the first
        // evaluation.
        if (shortCode.version != program->getCodeVersion()) {
            program->decodeShort(start, shortCode);
        }
        int32_t value = 0;
        // A false return means nothing was executed, so starting again with the full interpreter
        // repeats no side effects.
        if (shortCode.usable && program->runShort(context, shortCode, value)) {
            return value;
        }
        const int32_t top = program->run(context, start);
        return top == 0 ? 0 : program->intStackAt(top);
    } catch (const SymbolicEvaluationError& e) {
        SymbolicEvaluationError copy{e};
        copy.setStateReference(traceHandleOf(context));
        // A position set by the failing instruction is more exact and is kept; the expression's
        // own position only fills a gap.
        if (copy.getPosition().isUnknown()) {
            copy.setPosition(getPosition());
        }
        throw copy;
    } catch (const CannotEvaluateExpression& e) {
        CannotEvaluateExpression copy{e};
        copy.setStateReference(traceHandleOf(context));
        throw copy;
    }
}

std::ostream& ProgramExpression::print(std::ostream& out) const
{
    return program->disassembleFunction(out, start);
}

namespace {

// Process-wide tables of shared constants; entries live until the process
// ends, and the tables are never destroyed: a query over a range of a
// million values leaves a million entries, and freeing them would hold up
// the exit. Doubles are keyed by bit pattern: NaNs get entries of their own
// and the sign of zero is kept.
std::map<int32_t, std::shared_ptr<Expression>>& integerConstants()
{
    static auto* table = new std::map<int32_t, std::shared_ptr<Expression>>;
    return *table;
}

std::map<uint64_t, std::shared_ptr<Expression>>& doubleConstants()
{
    static auto* table = new std::map<uint64_t, std::shared_ptr<Expression>>;
    return *table;
}

}  // namespace

std::shared_ptr<Expression> Program::makeExpression(int32_t start, const IntervalList& reads,
                                                    const IntervalList& writes)
{
    // An opcode at an address, or -1 past the end of the code.
    auto at = [this](int32_t address) { return address < codeSize() ? opcodeAt(address) : -1; };
    const int32_t first = at(start);
    if (first == op::push && at(start + 2) == op::halt) {
        // The lookup inserts a null entry for a new value, and the reference lets the code below
        // fill it in place.
        auto& entry = integerConstants()[wordAt(start + 1)];
        if (!entry) {
            entry = std::make_shared<Constant>(wordAt(start + 1));
        }
        return entry;
    }
    // Operands are skipped by fixed offsets: the two halves of the double occupy start + 1 and
    // start + 2, so the next opcode is at start + 3. Testing the first opcode before the later
    // ones keeps operand words from being read as opcodes.
    if (first == op::doublePush && at(start + 3) == op::doubleRet && at(start + 4) == op::halt) {
        const uint64_t bits = wordPairAt(start + 1);
        auto& entry = doubleConstants()[bits];
        if (!entry) {
            entry = std::make_shared<DoubleConstant>(std::bit_cast<double>(bits));
        }
        return entry;
    }
    if (first == op::lid && at(start + 2) == op::halt) {
        // Static variables are numbered first, then dynamic ones: with 3 statics, number 4 is
        // dynamicVariables[1]. A number past both falls through to an ordinary fragment
        // expression.
        const auto number = static_cast<std::size_t>(static_cast<uint32_t>(wordAt(start + 1)));
        const std::size_t statics = system->variables.size();
        if (number < statics) {
            return system->variables[number];
        }
        if (number - statics < system->dynamicVariables.size()) {
            return system->dynamicVariables[number - statics];
        }
    }
    // Only this path needs a shared_ptr owner; the constant and variable results above have
    // already returned.
    const std::shared_ptr<Program> self = shared_from_this();
    if (first == op::push && at(start + 2) == op::doubleLoad &&
        ((at(start + 3) == op::doubleRet && at(start + 4) == op::halt) ||
         (at(start + 3) == op::doubleNeg && at(start + 4) == op::doubleRet && at(start + 5) == op::halt))) {
        return std::make_shared<SolvableProgramExpression>(self, start, reads, writes);
    }
    return std::make_shared<ProgramExpression>(self, start, reads, writes);
}

FragmentReader::FragmentReader(const Expression* expression)
{
    const auto* fragment = dynamic_cast<const ProgramExpression*>(expression);
    // The exact type test turns away derived classes such as SolvableProgramExpression, leaving
    // the reader invalid.
    if (fragment != nullptr && typeid(*fragment) == typeid(ProgramExpression) &&
        fragment->getProgram()->getSystem() != nullptr) {
        program_ = fragment->getProgram();
        start_ = fragment->getStart();
    }
}

// Requires a valid reader. Unlike makeExpression, it does not look among dynamic variables, so
// their numbers give null.
const Variable* FragmentReader::variable(int32_t number) const
{
    const System& system = *program_->getSystem();
    return number >= 0 && static_cast<std::size_t>(number) < system.variables.size()
               ? system.variables[static_cast<std::size_t>(number)].get()
               : nullptr;
}

bool FragmentReader::plainInteger(const Variable* variable)
{
    return variable != nullptr && typeid(*variable) == typeid(StateVariable);
}
