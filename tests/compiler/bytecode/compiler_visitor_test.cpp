/*
 * Compiles the bodies of small model functions to bytecode and runs them in the interpreter,
 * comparing global variables, returned values, code shape and compile errors with what is
 * expected. The Functions fixture loads the declarations, gives variables addresses equal to their
 * registry numbers, and supplies the CompilerVisitor with callbacks that compile expressions.
 * compile() emits the function and a small caller; call() then takes a new state, fills in the
 * globals and runs that caller. Order matters: addresses are laid out before code is compiled, and
 * compile() precedes call(), which uses the two start addresses it records.
 */
#include "compiler/bytecode/compiler_visitor.h"

#include "../fixtures.h"
#include "base/exceptions.h"
#include "compiler/symbol.h"
#include "machine.h"
#include "model/document/declarations.h"
#include "model/document/statement.h"
#include "system/discrete_state.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace bytecodetest;
using QUILL::expression_t;

// Folds expressions built from constants, unary minus, plus and minus, such as 3 - 1 to 2. The
// layout uses it for array bounds and variable ranges, and the visitor gets it as a callback.
// Another kind of expression fails the test and counts as 0, so the run goes on.
int32_t evaluate(const expression_t& e)
{
    switch (e.get_kind()) {
    case QUILL::CONSTANT: return e.get_value();
    case QUILL::UNARY_MINUS: return -evaluate(e[0]);
    case QUILL::PLUS: return evaluate(e[0]) + evaluate(e[1]);
    case QUILL::MINUS: return evaluate(e[0]) - evaluate(e[1]);
    default: ADD_FAILURE() << "cannot evaluate " << e.str(); return 0;
    }
}

/// A stand-in for the system compiler over a loaded model: the globals and
/// the locals of function "f" are laid out from registry id 2 on, each scalar
/// with a state variable of its declared range; expressions compile in the
/// shapes the expression compiler uses (identifiers and array elements leave
/// addresses, assignments leave the target's address).
struct Functions : Machine
{
    std::unique_ptr<QUILL::Document> document;
    // Scope tree of the document. Its symbols carry the addresses, sizes and array bounds that
    // layOut assigns and compileExpression reads.
    std::shared_ptr<Symbol> root = std::make_shared<Symbol>();
    // Symbol of f, owned by the tree under root. Identifier lookup starts here, which finds f's
    // locals as well as the globals.
    Symbol* function = nullptr;
    std::shared_ptr<Variable> entry;   // holds the function's start address
    std::shared_ptr<Variable> result;  // the cell a return writes
    // Holds the number of the result cell during a run, so a return finds its target through this
    // variable.
    std::shared_ptr<Variable> returnVariable;
    // The context is built on a raw pointer to this state; being declared after it, the context is
    // destroyed first.
    std::unique_ptr<DiscreteState> state;
    std::unique_ptr<EvaluationContext> context;
    // Address of f's first instruction, recorded by compile() and stored in entry by call().
    int32_t start = 0;

    Functions(const std::string& declarations, bool optimise): Machine{optimise}
    {
        document = compiler_test::load(compiler_test::withSystem(declarations));
        root->declareFrame(document->globals.frame, {});
        // Registry numbers 0 and 1 are already in use once the Machine exists, so the first scalar
        // gets 2; layOut checks this for each variable it creates.
        int32_t next = 2;
        for (Symbol* node = root->firstChild().get(); node != nullptr; node = node->nextSibling().get()) {
            layOut(node, next);
        }
        // Created after the layout, because variables registered earlier would shift the numbers
        // layOut has to match.
        entry = system->makeStateVariable("entry", 0, 1000000, 0, false);
        result = system->makeStateVariable("result", -32768, 32767, 0, false);
        returnVariable = system->makeStateVariable("return", 0, 1000000, 0, false);
        QUILL::symbol_t f;
        EXPECT_TRUE(document->globals.frame.resolve("f", f));
        function = root->find(f);
        function->returnVariable = returnVariable->getId();
        // Built from the system, so it has to follow the last makeStateVariable.
        state = std::make_unique<DiscreteState>(*system);
        context = std::make_unique<EvaluationContext>(state.get(), nullptr);
    }

    // Gives node and what lies below it consecutive addresses from next on and registers a state
    // variable for each scalar. On return next is one past the last address used. A process takes
    // no address.
    void layOut(Symbol* node, int32_t& next)
    {
        const QUILL::type_t type = node->type.strip();
        if (node->isFunction()) {
            // Result, parameters and locals of every nested block are children.
            for (Symbol* child = node->firstChild().get(); child != nullptr; child = child->nextSibling().get()) {
                // The returned value goes to the fixture's own result cell, so this symbol gets no
                // variable.
                if (child->name != "return value") {
                    layOut(child, next);
                }
            }
            return;
        }
        if (type.get_kind() == QUILL::PROCESS) {
            return;
        }
        // Taken before the elements advance next, so an array's address is that of its first
        // element.
        node->setAbsoluteOffset(next);
        if (type.get_kind() == QUILL::ARRAY) {
            const auto [lower, upper] = node->type.get_array_size().get_range();
            node->arrayLow = evaluate(lower);
            node->arrayHigh = evaluate(upper);
            // One symbol stands for all elements. Laying it out once per index registers their
            // variables and advances next by the element size: a three-element int array at
            // address 2 takes 2, 3 and 4 and ends with size 3.
            Symbol* element = node->firstChild().get();
            for (int32_t k = node->arrayLow; k <= node->arrayHigh; ++k) {
                layOut(element, next);
            }
            // The loop left the element symbol at the last position; this moves it back to the
            // start of the array.
            element->setAbsoluteOffset(node->absoluteOffset());
            node->size = next - node->absoluteOffset();
            return;
        }
        // Range of a plain int; a bool or a declared range replaces it below.
        int32_t low = -32768;
        int32_t high = 32767;
        if (node->type.is(QUILL::BOOL)) {
            low = 0;
            high = 1;
        } else if (const auto [lower, upper] = node->type.get_range(); !lower.empty()) {
            low = evaluate(lower);
            high = evaluate(upper);
        }
        auto variable = system->makeStateVariable(node->name, low, high, 0, false);
        // Compiled code pushes these offsets as variable numbers, so a mismatch would make it read
        // and write other variables.
        EXPECT_EQ(variable->getId(), next) << node->name;
        node->size = 1;
        ++next;
    }

    // Emits code for e. A non-null result means the address of a variable described by that symbol
    // is on the stack; null means a value is there, or that the expression was refused. The
    // visitor gets the same result through its callback and needs it to know whether a load is
    // still due.
    Symbol* compileExpression(const expression_t& e)
    {
        const QUILL::position_t at = e.get_position();
        switch (e.get_kind()) {
        case QUILL::CONSTANT:
            program->emit(at, op::push, e.get_value());
            return nullptr;
        case QUILL::IDENTIFIER: {
            Symbol* node = function->find(e.get_symbol());
            program->emit(at, op::push, node->absoluteOffset());
            return node;
        }
        case QUILL::ARRAY: {
            Symbol* array = compileExpression(e[0]);
            value(e[1]);
            Symbol* element = array->firstChild().get();
            // The operands are element count, element size and lowest index; with the base address
            // and the index on the stack this leaves the element's address. For int a[3] they are
            // 3, 1 and 0.
            program->emit(at, op::array, array->arrayHigh - array->arrayLow + 1, element->size, array->arrayLow);
            return element;
        }
        case QUILL::ASSIGN: {
            Symbol* target = compileExpression(e[0]);
            value(e[1]);
            program->emit(at, op::store);
            return target;
        }
        case QUILL::ASS_PLUS: {
            Symbol* target = compileExpression(e[0]);
            // Duplicates the target address: load consumes one copy for the old value and store
            // needs the other. For l = 5, l += 1 the store finds l's address and 6.
            program->emit(at, op::copy);
            program->emit(at, op::load);
            value(e[1]);
            program->emit(at, op::plus);
            program->emit(at, op::store);
            return target;
        }
        case QUILL::POST_INCREMENT:
        case QUILL::PRE_INCREMENT: {
            // Both forms leave the address of the incremented target, so a load afterwards gives
            // the new value. The cases below use i++ where its result is dropped.
            Symbol* target = compileExpression(e[0]);
            program->emit(at, op::push, 1);
            program->emit(at, op::increment);
            return target;
        }
        case QUILL::NOT:
            value(e[0]);
            program->emit(at, op::not_);
            return nullptr;
        case QUILL::UNARY_MINUS:
            value(e[0]);
            program->emit(at, op::uminus);
            return nullptr;
        default: {
            // Some comparisons are built by negation: x >= 5 becomes x < 5 followed by not. Both
            // operands are compiled before the operator, for AND too, so there is no short
            // circuit.
            static const std::map<int32_t, std::vector<int16_t>> binary = {
                {QUILL::PLUS, {op::plus}},      {QUILL::MINUS, {op::minus}},   {QUILL::MULT, {op::mult}},
                {QUILL::LT, {op::lt}},          {QUILL::LE, {op::le}},         {QUILL::EQ, {op::eq}},
                {QUILL::NEQ, {op::eq, op::not_}}, {QUILL::GE, {op::lt, op::not_}}, {QUILL::GT, {op::le, op::not_}},
                {QUILL::AND, {op::and_}},
            };
            const auto found = binary.find(e.get_kind());
            if (found == binary.end()) {
                ADD_FAILURE() << "no code for " << e.str();
                return nullptr;
            }
            value(e[0]);
            value(e[1]);
            for (int16_t opcode : found->second) {
                program->emit(at, opcode);
            }
            return nullptr;
        }
        }
    }

    // Leaves the value of e on the stack: where compileExpression left an address, loadN replaces
    // it by the node->size cells starting there.
    void value(const expression_t& e)
    {
        if (Symbol* node = compileExpression(e)) {
            program->emit(e.get_position(), op::loadN, node->size);
        }
    }

    // The entries are matched to the members of Services by position, so their order must be kept.
    // Several lambdas hold this, so a visitor made from them must not outlive the fixture.
    CompilerVisitor::Services services()
    {
        return CompilerVisitor::Services{
            program.get(),
            [this](const expression_t& e) { return compileExpression(e); },
            [](const expression_t& e) { ADD_FAILURE() << "no doubles here: " << e.str(); },
            [](const expression_t&) { return false; },
            [](const expression_t&) { return false; },
            evaluate,
            [](Symbol*) { return expression_t::create_constant(0); },
            [this](Symbol* node, const expression_t& initialiser) {
                // store leaves the target's address behind, so the pop brings the stack back to
                // its depth before the initialiser.
                program->emit(initialiser.get_position(), op::push, node->absoluteOffset());
                value(initialiser);
                program->emit(initialiser.get_position(), op::store);
                program->emit(initialiser.get_position(), op::pop);
            },
            [this] { return function; },
            {},
        };
    }

    // Finds the declared function f, whose body gets compiled; the member function is the symbol
    // for it. Without an f there is nothing to refer to, so it throws.
    QUILL::function_t& functionRecord()
    {
        for (QUILL::function_t& record : document->globals.functions) {
            if (record.symbol.get_name() == "f") {
                return record;
            }
        }
        throw std::logic_error("no function f");
    }

    /// Compiles f's body (and a final return) and a caller fragment.
    void compile()
    {
        start = program->getAddress();
        CompilerVisitor visitor{services()};
        functionRecord().body->accept(visitor);
        // A body can run off its end, as many of the void functions below do; without this return,
        // execution would go on into the caller code emitted next.
        program->emit({}, op::return_);
        caller = program->getAddress();
        // call takes the number of the variable that holds the function's address, not the address
        // itself; call() stores start in that variable.
        program->emit({}, op::push, entry->getId());
        program->emit({}, op::call);
        program->emit({}, op::halt);
    }

    // Resolves the name in the global frame, so locals of f cannot be read this way. An unknown
    // name fails the test and reads as 0.
    int32_t get(const std::string& name)
    {
        QUILL::symbol_t symbol;
        if (!document->globals.frame.resolve(name, symbol)) {
            ADD_FAILURE() << name;
            return 0;
        }
        return system->getVariable(root->find(symbol)->absoluteOffset())->getValue(*context);
    }

    void set(const std::string& name, int32_t v)
    {
        QUILL::symbol_t symbol;
        // A failed ASSERT leaves just this helper; call() still goes on, with the test marked as
        // failed.
        ASSERT_TRUE(document->globals.frame.resolve(name, symbol)) << name;
        ASSERT_TRUE(system->getVariable(root->find(symbol)->absoluteOffset())->setValue(*context, v));
    }

    /// Runs f from a fresh state with the given globals; the outcome of the caller.
    Outcome call(const std::map<std::string, int32_t>& globals, bool portable)
    {
        // Replaced before the context, which is built on a pointer to it. The new state also drops
        // what an earlier run wrote, so both runs of a case start alike.
        state = std::make_unique<DiscreteState>(*system);
        context = std::make_unique<EvaluationContext>(state.get(), nullptr);
        for (const auto& [name, v] : globals) {
            set(name, v);
        }
        // entry and returnVariable are set on every call, because their values live in the state
        // that was just replaced.
        EXPECT_TRUE(entry->setValue(*context, start));
        EXPECT_TRUE(returnVariable->setValue(*context, result->getId()));
        return runOnce(*context, caller, portable, 0);
    }

    // Address of the fragment that calls f, recorded by compile(); call() starts the run there.
    int32_t caller = 0;
};

// One model text with the globals set before the call and the values compared after it. Globals
// missing from before keep what the new state gives them.
struct StatementCase
{
    const char* name;
    const char* declarations;
    std::map<std::string, int32_t> before;
    std::map<std::string, int32_t> after;  // "result" is the returned value
};

TEST(StatementCompiler, EveryStatementFormRunsThroughTheInterpreter)
{
    // Iteration ranges include both ends: int[2,4] adds 2 + 3 + 4 = 9, and the nested iterations
    // add up to (1 + 2 + 3) * (1 + 2) = 18. The return inside a loop leaves s and result at 3, as
    // k = 4 is not reached.
    const StatementCase cases[] = {
        {"if without else", "int x; int y; void f() { if (x > 0) y = 1; }", {{"x", 2}}, {{"y", 1}}},
        {"if without else, false", "int x; int y; void f() { if (x > 0) y = 1; }", {{"x", 0}}, {{"y", 0}}},
        {"if with else", "int x; int y; void f() { if (x > 0) y = 1; else y = 2; }", {{"x", 0}}, {{"y", 2}}},
        {"nested if", "int x; int y; void f() { if (x > 0) { if (x > 5) y = 2; else y = 1; } else y = 3; }",
         {{"x", 3}}, {{"y", 1}}},
        {"for", "int s; void f() { int i; for (i = 0; i < 5; i++) s += i; }", {}, {{"s", 10}}},
        {"for that never runs", "int s; void f() { int i; for (i = 9; i < 5; i++) s += 1; }", {}, {{"s", 0}}},
        {"while", "int s; int i; void f() { while (i < 3) { i++; s += 2; } }", {}, {{"s", 6}, {"i", 3}}},
        {"do-while runs once before the test", "int s; void f() { do { s += 1; } while (s > 5); }", {},
         {{"s", 1}}},
        {"do-while repeats", "int s; void f() { do { s += 1; } while (s < 4); }", {}, {{"s", 4}}},
        {"iteration", "int s; void f() { for (k : int[2,4]) s += k; }", {}, {{"s", 9}}},
        {"iteration over a single value", "int s; void f() { for (k : int[0,0]) s += 1; }", {}, {{"s", 1}}},
        {"nested iterations", "int s; void f() { for (a : int[1,3]) for (b : int[1,2]) s += a * b; }", {},
         {{"s", 18}}},
        {"locals", "int s; void f() { int l = 5; s = l; { int m = 2; s += m; } }", {}, {{"s", 7}}},
        {"locals start from their initialisers every call", "int s; void f() { int l = 5; l += 1; s = l; }",
         {{"s", 0}}, {{"s", 6}}},
        {"return of a value", "int x; int f() { return x + 1; }", {{"x", 41}}, {{"result", 42}}},
        {"return of a variable", "int x; int f() { return x; }", {{"x", 7}}, {{"result", 7}}},
        {"return ends the function", "int s; void f() { s = 1; return; s = 2; }", {}, {{"s", 1}}},
        {"return inside a loop", "int s; int f() { for (k : int[0,9]) { s = k; if (k == 3) return k; } return -1; }",
         {}, {{"s", 3}, {"result", 3}}},
        {"array elements", "int a[3]; int s; void f() { for (k : int[0,2]) a[k] = k * 10; s = a[2] - a[1]; }", {},
         {{"s", 10}}},
        {"assert passes", "int x; void f() { assert(x == 0); x = 1; }", {}, {{"x", 1}}},
    };
    for (bool optimise : {false, true}) {
        for (const StatementCase& c : cases) {
            // Built anew for each case, since the declarations decide the layout. The compiled
            // code is then shared by the two runs below.
            Functions m{c.declarations, optimise};
            m.compile();
            for (bool portable : {false, true}) {
                const Outcome o = m.call(c.before, portable);
                EXPECT_FALSE(o.failed) << c.name << ": " << o.message;
                for (const auto& [name, expected] : c.after) {
                    // result is a cell of the fixture and not a symbol of the model, so get()
                    // could not resolve it.
                    const int32_t actual = name == "result" ? m.result->getValue(*m.context) : m.get(name);
                    EXPECT_EQ(actual, expected) << c.name << ": " << name << (optimise ? " (optimised)" : "");
                }
            }
        }
    }
}

// A plain b compiles to its address, which is at least 2. Testing that number without a load would
// let the assertion pass for b = 0 as well.
TEST(StatementCompiler, AssertTestsTheValueNotTheAddress)
{
    for (bool optimise : {false, true}) {
        Functions m{"bool b; void f() { assert(b); }", optimise};
        m.compile();
        EXPECT_EQ(m.call({{"b", 0}}, false).message, "Assertion failure");
        EXPECT_FALSE(m.call({{"b", 1}}, false).failed);
    }
}

TEST(StatementCompiler, CodeShapes)
{
    // An if without else jumps past the assignment and its pop.
    Functions m{"int x; int y; void f() { if (x > 0) y = 1; }", false};
    // The body is compiled without compile(), whose final return and caller would follow it; here
    // end is the address right after the if.
    const int32_t start = m.program->getAddress();
    CompilerVisitor visitor{m.services()};
    m.functionRecord().body->accept(visitor);
    const int32_t end = m.program->getAddress();
    int32_t jump = -1;
    // Advances by the opcode and its arguments, so an operand that happens to equal jmpz is not
    // taken for an instruction.
    for (int32_t a = start; a < end; a += 1 + Program::argumentCount(m.program->wordAt(a))) {
        if (m.program->wordAt(a) == op::jmpz) {
            jump = a;
        }
    }
    ASSERT_GE(jump, 0);
    // The jump target is an absolute address. With x = 0 the run continues right after the body,
    // past the assignment and past the pop of the address that store leaves.
    EXPECT_EQ(m.program->wordAt(jump + 1), end);
    EXPECT_EQ(m.program->wordAt(end - 1), op::pop);

    // An iteration whose upper bound is below its lower bound compiles to nothing.
    Functions empty{"int s; void f() { for (k : int[3,2]) s += 1; }", false};
    const int32_t before = empty.program->codeSize();
    CompilerVisitor emptyVisitor{empty.services()};
    empty.functionRecord().body->accept(emptyVisitor);
    EXPECT_EQ(empty.program->codeSize(), before);

    // A return without a value is only the return.
    Functions bare{"void f() { return; }", false};
    const int32_t first = bare.program->codeSize();
    CompilerVisitor bareVisitor{bare.services()};
    bare.functionRecord().body->accept(bareVisitor);
    // Compares everything emitted since first, so an extra push or load would fail as well as a
    // missing return.
    EXPECT_EQ(std::vector<int32_t>(bare.program->getCode().begin() + first, bare.program->getCode().end()),
              std::vector<int32_t>{op::return_});
}

// break, continue and switch have to raise a CompileError. The position expected is that of the
// condition nearest to the statement, or the one given in the services when nothing encloses it.
TEST(StatementCompiler, StatementsWithoutCodeAreRefusedWithAPosition)
{
    Functions m{"int x; void f() { while (x < 3) x++; }", false};
    // body and loop refer into the document owned by m, so replacing loop->body below changes the
    // tree that body.accept walks.
    auto& body = *m.functionRecord().body;
    auto* loop = dynamic_cast<QUILL::WhileStatement*>(body.statements.at(0).get());
    ASSERT_NE(loop, nullptr);
    const QUILL::position_t condition = loop->cond.get_position();
    ASSERT_FALSE(condition.isUnknown());

    struct Case
    {
        const char* name;
        // A factory rather than a statement, because the block takes ownership of what is pushed
        // into it.
        std::function<QUILL::statement_ptr()> make;
        const char* message;
    };
    const Case cases[] = {
        {"break", [] { return std::make_unique<QUILL::BreakStatement>(); }, "$Unsupported_statement_in_function: break"},
        {"continue", [] { return std::make_unique<QUILL::ContinueStatement>(); },
         "$Unsupported_statement_in_function: continue"},
    };
    for (const Case& c : cases) {
        // Inside the loop, after its own statement: unreachable code counts too.
        auto block = std::make_unique<QUILL::BlockStatement>(QUILL::frame_t::create());
        block->push(std::make_unique<QUILL::ReturnStatement>());
        block->push(c.make());
        loop->body = std::move(block);
        // A new visitor for each case, since the exception leaves the previous one in the middle
        // of the loop.
        CompilerVisitor visitor{m.services()};
        try {
            body.accept(visitor);
            ADD_FAILURE() << c.name;
        } catch (const CompileError& e) {
            EXPECT_STREQ(e.what(), c.message);
            // The statement is created here without a source position, so the error has to point
            // at the condition of the loop around it.
            EXPECT_EQ(e.position(), condition) << c.name;
        }
    }

    // A switch points at its own condition; outside any construct, at the
    // function's position.
    auto services = m.services();
    services.position = QUILL::position_t{7, 8};
    QUILL::SwitchStatement choice{QUILL::frame_t::create(), loop->cond};
    QUILL::BreakStatement lone;
    // Both statements are visited directly, without the function body. choice borrows the loop's
    // condition, whose position is known, while lone has nothing but 7, 8 to report.
    for (QUILL::Statement* statement : std::initializer_list<QUILL::Statement*>{&choice, &lone}) {
        CompilerVisitor visitor{services};
        try {
            statement->accept(visitor);
            ADD_FAILURE();
        } catch (const CompileError& e) {
            EXPECT_EQ(e.position(), statement == &choice ? condition : QUILL::position_t(7, 8)) << e.what();
        }
    }
}

}  // namespace
