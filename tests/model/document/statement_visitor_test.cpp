/*
 * Runs visitors over hand-built statement trees and checks what reaches them, in which order, and
 * what comes back. A test builds a body from the symbols of the fixture's scope, lets it accept a
 * visitor, and compares the outcome with an expected value. One local visitor records expressions
 * as text, the other records and counts leaf statements. The collecting visitors write into a set
 * or list that the test owns, hands over at construction and reads after the walk.
 */
#include "fixtures.h"

#include "model/document/statement.h"
#include "model/document/statement_visitor.h"

#include <gtest/gtest.h>

#include <memory>

using namespace QUILL;
using namespace fixtures;

namespace {

// Records the text of every expression handed over, in order.
struct Recorder : ExpressionVisitor
{
    std::vector<std::string> seen;
    // The marker separates a statement that hands over an empty expression, such as a return
    // without value, from one that hands over nothing, such as a break.
    void visit_expression(expression_t e) override { seen.push_back(e.empty() ? "<empty>" : e.str()); }
};

// Sees only the leaf statements.
struct LeafRecorder : AbstractStatementVisitor
{
    std::vector<std::string> seen;
    // Returns the running count, so the value that accept passes back tells how many leaves had
    // been seen at the last one.
    int32_t visit_statement(Statement& s) override
    {
        seen.push_back(s.str(""));
        return static_cast<int32_t>(seen.size());
    }
};

struct Visitors : ::testing::Test
{
    model_scope scope;
    // A list keeps its elements in place as it grows, so a pointer to one variable stays valid
    // when another is appended.
    std::list<variable_t> locals;  // the enclosing function's variables

    // With x and 1 this gives the expression text "x = 1" in Recorder and the statement text "x =
    // 1;" in LeafRecorder.
    statement_ptr set(const symbol_t& s, const expression_t& v) const
    {
        return std::make_unique<ExprStatement>(bin(ASSIGN, id(s), v));
    }
    template <typename... S>
    static std::unique_ptr<BlockStatement> block(S&&... statements)
    {
        // The fold pushes the arguments from left to right; without arguments the block stays
        // empty.
        auto b = std::make_unique<BlockStatement>(frame_t::create());
        (b->push(std::forward<S>(statements)), ...);
        return b;
    }
    /// A local variable of `block` with an initialiser.
    void local(BlockStatement& block, const std::string& name, const expression_t& initialiser)
    {
        append_variable(locals, block.frame, plain_int(), name, {})->initialiser = initialiser;
    }
};

}  // namespace

TEST_F(Visitors, ChangesOfABody)
{
    // c is only tested and z only returned, so neither may appear among the changes. y counts
    // although it is assigned on one branch only.
    auto body = block(set(scope.x, num(1)),
                      std::make_unique<IfStatement>(id(scope.c), set(scope.y, num(2)),
                                                    std::make_unique<ReturnStatement>(id(scope.z))));
    symbol_set_t changes;
    CollectChangesVisitor visitor{changes};
    body->accept(visitor);
    EXPECT_EQ(changes, (symbol_set_t{scope.x, scope.y}));
}

TEST_F(Visitors, InitialisersComeBeforeTheStatements)
{
    auto body = block(set(scope.x, id(scope.y)));
    local(*body, "l", id(scope.z));
    body->frame.add_symbol("p", plain_int());  // a parameter: no record, skipped

    Recorder recorder;
    body->accept(recorder);
    // The local was declared after the assignment was pushed, yet its initialiser z comes first:
    // the walk sets the order, not the building.
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"z", "x = y"}));

    symbol_set_t dependencies;
    CollectDependenciesVisitor visitor{dependencies};
    body->accept(visitor);
    // The assigned x counts as a dependency along with y, and z comes in through the initialiser.
    EXPECT_EQ(dependencies, (symbol_set_t{scope.x, scope.y, scope.z}));
}

TEST_F(Visitors, OrderOfExpressionsPerStatement)
{
    const frame_t f = frame_t::create();
    struct Case { const char* name; statement_ptr statement; std::vector<std::string> expected; };
    Case cases[] = {
        {"do-while: condition first",
         std::make_unique<DoWhileStatement>(block(set(scope.x, num(1))), id(scope.c)), {"c", "x = 1"}},
        {"for: init, condition, step, body",
         std::make_unique<ForStatement>(bin(ASSIGN, id(scope.x), num(0)), bin(LT, id(scope.x), num(3)),
                                        un(POST_INCREMENT, id(scope.x)), set(scope.y, id(scope.x))),
         {"x = 0", "x < 3", "x++", "y = x"}},
        {"iteration: only the body", [&] {
             // The lambda is called on the spot, because the body is set after construction and
             // the row needs a finished statement. The loop variable and its range 0 to 3 hand
             // nothing over.
             frame_t loop = frame_t::create();
             auto s = std::make_unique<IterationStatement>(loop, loop.add_symbol("i", ranged(0, 3)));
             s->body = std::make_unique<ExprStatement>(id(scope.a));
             return statement_ptr{std::move(s)};
         }(),
         {"a"}},
        {"switch: condition, initialisers, statements", [&] {
             auto s = std::make_unique<SwitchStatement>(frame_t::create(), id(scope.x));
             // The initialiser 7 belongs to the frame of the switch, so it follows the condition x
             // and precedes the case, which hands over its own value 1 before its statement.
             local(*s, "l", num(7));
             auto c = std::make_unique<CaseStatement>(f, num(1));
             c->push(set(scope.y, num(1)));
             s->push(std::move(c));
             return statement_ptr{std::move(s)};
         }(),
         {"x", "7", "1", "y = 1"}},
        {"default: initialisers, statements", [&] {
             // A default has no value to hand over, so its first expression is the initialiser 8.
             auto s = std::make_unique<DefaultStatement>(frame_t::create());
             local(*s, "l", num(8));
             s->push(set(scope.y, num(2)));
             return statement_ptr{std::move(s)};
         }(),
         {"8", "y = 2"}},
        {"if: condition, then, else",
         std::make_unique<IfStatement>(id(scope.c), set(scope.x, num(1)), set(scope.y, num(2))),
         {"c", "x = 1", "y = 2"}},
        {"return without value", std::make_unique<ReturnStatement>(), {"<empty>"}},
        {"assert", std::make_unique<AssertStatement>(id(scope.c)), {"c"}},
        {"empty, break and continue hand nothing over",
         block(std::make_unique<EmptyStatement>(), std::make_unique<BreakStatement>(),
               std::make_unique<ContinueStatement>()),
         {}},
    };
    for (auto& c : cases) {
        Recorder recorder;
        c.statement->accept(recorder);
        EXPECT_EQ(recorder.seen, c.expected) << c.name;
    }
}

TEST_F(Visitors, DynamicExpressionsAreCollectedWhole)
{
    // The exit sits inside a comma expression; the collector is expected to return the whole comma
    // expression, not just the exit in it.
    const expression_t holds_exit = bin(COMMA, id(scope.x), expression_t::create_exit());
    auto body = block(set(scope.x, num(1)), std::make_unique<ExprStatement>(holds_exit),
                      std::make_unique<ExprStatement>(expression_t::create_exit()));
    std::list<expression_t> found;
    CollectDynamicExpressions visitor{found};
    body->accept(visitor);
    // The plain assignment is passed over, and the two finds keep program order: the comma
    // expression, then the bare exit.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found.front(), holds_exit);
    EXPECT_EQ(found.back().get_kind(), EXIT);

    std::list<expression_t> none;
    CollectDynamicExpressions plain{none};
    block(set(scope.x, num(1)))->accept(plain);
    EXPECT_TRUE(none.empty());
}

TEST_F(Visitors, LeafStatementsInProgramOrderAtAnyDepth)
{
    // The block, while and if statements are not recorded themselves; only their six leaves are,
    // from "x = 1;" to "return y;".
    auto body = block(set(scope.x, num(1)),
                      std::make_unique<WhileStatement>(
                          id(scope.c), block(std::make_unique<IfStatement>(id(scope.c), std::make_unique<BreakStatement>(),
                                                                           std::make_unique<ContinueStatement>()),
                                             std::make_unique<EmptyStatement>())),
                      std::make_unique<AssertStatement>(id(scope.c)), std::make_unique<ReturnStatement>(id(scope.y)));
    LeafRecorder visitor;
    // A block passes back its last statement's result.
    EXPECT_EQ(body->accept(visitor), 6);
    // The empty statement prints as an empty string but still takes its place as fourth leaf.
    EXPECT_EQ(visitor.seen,
              (std::vector<std::string>{"x = 1;", "break;", "continue;", "", "assert(c);", "return y;"}));
    // An empty block returns 0, not the 6 this visitor has already counted.
    EXPECT_EQ(block()->accept(visitor), 0);
}
