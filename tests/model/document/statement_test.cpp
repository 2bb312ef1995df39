/*
 * Builds statement trees over the fixture scope and checks how they print, whether they count as
 * returning, and how a block owns its contents. The helpers create small statements and hand them
 * on by move, so every table row owns a complete tree. The first table calls str with an
 * indentation prefix, which parents extend by a tab for their bodies, and the second calls
 * returns. The last test works on one block directly, through its push, back and pop.
 */
#include "fixtures.h"

#include "model/document/statement.h"

#include <gtest/gtest.h>

#include <memory>

using namespace QUILL;
using namespace fixtures;

namespace {

struct Statements : ::testing::Test
{
    // The test framework makes a new fixture object for each test, so symbols are not shared
    // between tests.
    model_scope scope;

    expression_t assign(const symbol_t& s, int32_t v) const { return bin(ASSIGN, id(s), num(v)); }
    statement_ptr set(const symbol_t& s, int32_t v) const { return std::make_unique<ExprStatement>(assign(s, v)); }
    // Without an argument the expression is empty, which prints as a plain "return;".
    statement_ptr ret(const expression_t& e = {}) const { return std::make_unique<ReturnStatement>(e); }
    static statement_ptr block(std::vector<statement_ptr> statements)
    {
        // The block gets a fresh frame without a parent. The names its statements print come from
        // the symbols themselves, so they need not be declared in it.
        auto b = std::make_unique<BlockStatement>(frame_t::create());
        for (auto& s : statements)
            b->push(std::move(s));
        return b;
    }
    // Collects statements by moving them in argument order. The elements of a braced list are
    // const and could only be copied. Taking any type lets a pointer to a derived statement
    // convert on insertion.
    template <typename... S>
    static std::vector<statement_ptr> seq(S&&... s)
    {
        std::vector<statement_ptr> v;
        (v.push_back(std::forward<S>(s)), ...);
        return v;
    }
    // The condition is the variable c each time, and leaving out the second branch gives an if
    // without else.
    statement_ptr if_else(statement_ptr then_branch, statement_ptr else_branch = nullptr) const
    {
        return std::make_unique<IfStatement>(id(scope.c), std::move(then_branch), std::move(else_branch));
    }
    statement_ptr iteration(const type_t& declared, statement_ptr body) const
    {
        // The loop variable lives in a frame of its own, nested in the global one, so that i is
        // not added to the shared scope.
        frame_t frame = frame_t::create(scope.frame);
        // The variable is made constant, yet the expected texts below show only the declared type,
        // as in "for (i : int[0,3])".
        symbol_t i = frame.add_symbol("i", declared.create_prefix(CONSTANT));
        auto loop = std::make_unique<IterationStatement>(frame, i);
        loop->body = std::move(body);
        return loop;
    }
};

}  // namespace

TEST_F(Statements, TextForms)
{
    const frame_t f = frame_t::create();
    struct Case { const char* name; statement_ptr statement; std::string prefix; std::string expected; };
    // Texts are compared whole, including tabs and line ends. A block ends each statement with a
    // newline, while a single statement used as a body does not, so its closing brace follows at
    // once: "x = 1;}". In the nested while, the prefix of one tab puts the header and braces at
    // one tab and the body at two.
    Case cases[] = {
        {"empty block", block({}), "\t", ""},
        {"block", block(seq(set(scope.x, 1), set(scope.y, 2))), "\t", "\tx = 1;\n\ty = 2;\n"},
        {"empty statement line", block(seq(std::make_unique<EmptyStatement>())), "\t", "\n"},
        {"empty statement", std::make_unique<EmptyStatement>(), "\t", ""},
        {"assert", std::make_unique<AssertStatement>(id(scope.c)), "\t", "\tassert(c);"},
        {"return value", ret(id(scope.x)), "\t", "\treturn x;"},
        {"return", ret(), "\t", "\treturn;"},
        {"break", std::make_unique<BreakStatement>(), "\t", "\tbreak;"},
        {"continue", std::make_unique<ContinueStatement>(), "", "continue;"},
        {"while block", std::make_unique<WhileStatement>(id(scope.c), block(seq(set(scope.x, 1)))), "",
         "while(c)\n{\n\tx = 1;\n}"},
        {"while direct", std::make_unique<WhileStatement>(id(scope.c), set(scope.x, 1)), "", "while(c)\n{\n\tx = 1;}"},
        {"while nested", std::make_unique<WhileStatement>(id(scope.c), block(seq(set(scope.x, 1)))), "\t",
         "\twhile(c)\n\t{\n\t\tx = 1;\n\t}"},
        {"do while", std::make_unique<DoWhileStatement>(block(seq(set(scope.x, 1))), id(scope.c)), "",
         "do {\n\tx = 1;\n} while (c);"},
        {"if else", if_else(set(scope.x, 1), set(scope.y, 2)), "", "if (c)\n{\n\tx = 1;}else {\n\ty = 2;}"},
        {"if else blocks", if_else(block(seq(set(scope.x, 1))), block(seq(set(scope.y, 2)))), "\t",
         "\tif (c)\n\t{\n\t\tx = 1;\n\t}else {\n\t\ty = 2;\n\t}"},
        {"if", if_else(set(scope.x, 1)), "", "if (c)\n{\n\tx = 1;}"},
        {"for", std::make_unique<ForStatement>(assign(scope.x, 0), bin(LT, id(scope.x), num(3)),
                                               un(POST_INCREMENT, id(scope.x)), block(seq(set(scope.y, 1)))),
         "\t", "\tfor (x = 0; x < 3; x++)\n{\n\t\ty = 1;\n}"},
        {"iteration over a named type", iteration(prim(SCALAR).create_label("S"), block(seq(set(scope.y, 1)))), "\t",
         "\tfor (i : S)\n{\n\t\ty = 1;\n}"},
        {"iteration over a range", iteration(ranged(0, 3), set(scope.y, 1)), "", "for (i : int[0,3])\n{\n\ty = 1;}"},
        {"iteration over a scalar set", iteration(scalar_set(3), set(scope.y, 1)), "", "for (i : scalar[3])\n{\n\ty = 1;}"},
        {"iteration without children", iteration(prim(INT), set(scope.y, 1)), "", "for (i : int)\n{\n\ty = 1;}"},
        {"switch", [&] {
             // A switch has to be filled through its concrete type, so a lambda builds it and is
             // called on the spot, handing the result over as the common pointer type.
             auto s = std::make_unique<SwitchStatement>(f, id(scope.x));
             // Labels are indented by one tab and their statements by two. Each case adds a
             // newline after its last statement, which leaves the blank line between break and
             // default.
             auto c = std::make_unique<CaseStatement>(f, num(1));
             c->push(set(scope.y, 1));
             c->push(std::make_unique<BreakStatement>());
             s->push(std::move(c));
             auto d = std::make_unique<DefaultStatement>(f);
             d->push(set(scope.y, 2));
             s->push(std::move(d));
             return statement_ptr{std::move(s)};
         }(),
         "", "switch(x)\n{\n\tcase 1:\n\t\ty = 1;\n\t\tbreak;\n\n\tdefault:\n\t\ty = 2;\n\n}"},
        {"external block", std::make_unique<ExternalBlockStatement>(f, nullptr, true), "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.statement->str(c.prefix), c.expected) << c.name;
}

TEST_F(Statements, Returns)
{
    const frame_t f = frame_t::create();
    // A lambda and not a value, because each row that uses it needs a tree of its own. Its else
    // branch sets x first, so the return is found at the end of a nested block.
    auto both_return = [&] { return if_else(ret(), block(seq(set(scope.x, 1), ret()))); };
    struct Case { const char* name; statement_ptr statement; bool expected; };
    // A block is judged by its last statement alone: a return followed by x = 1 gives false, and
    // so does an empty statement after a returning if. An if needs both branches to return. The
    // while, for and iteration rows give false although their body is a return, as such a body may
    // never run; a do while body runs at least once, and its row gives true.
    Case cases[] = {
        {"return", ret(), true},
        {"empty block", block({}), false},
        {"block ending in if whose branches return", block(seq(set(scope.x, 1), both_return())), true},
        {"the same with an empty statement after", block(seq(both_return(), std::make_unique<EmptyStatement>())),
         false},
        {"only the last statement counts", block(seq(ret(), set(scope.x, 1))), false},
        {"if without else", if_else(ret()), false},
        {"if whose else does not return", if_else(ret(), set(scope.x, 1)), false},
        {"while", std::make_unique<WhileStatement>(id(scope.c), ret()), false},
        {"for", std::make_unique<ForStatement>(expression_t{}, expression_t{}, expression_t{}, ret()), false},
        {"iteration", iteration(ranged(0, 1), ret()), false},
        {"do while", std::make_unique<DoWhileStatement>(block(seq(set(scope.x, 1), ret())), id(scope.c)), true},
        {"switch", [&] {
             // A return pushed straight into a switch does not count, unlike one at the end of a
             // block.
             auto s = std::make_unique<SwitchStatement>(f, id(scope.x));
             s->push(ret());
             return statement_ptr{std::move(s)};
         }(),
         false},
        {"case", [&] {
             // The case and default rows hold nothing but a return and still expect false, so they
             // do not follow the block rule either.
             auto s = std::make_unique<CaseStatement>(f, num(1));
             s->push(ret());
             return statement_ptr{std::move(s)};
         }(),
         false},
        {"default", [&] {
             auto s = std::make_unique<DefaultStatement>(f);
             s->push(ret());
             return statement_ptr{std::move(s)};
         }(),
         false},
        {"external int", std::make_unique<ExternalBlockStatement>(f, nullptr, true), true},
        {"external void", std::make_unique<ExternalBlockStatement>(f, nullptr, false), false},
        {"break", std::make_unique<BreakStatement>(), false},
        {"expression", set(scope.x, 1), false},
    };
    // For external blocks the answer follows the last constructor argument: true gives true and
    // false gives false.
    for (const auto& c : cases)
        EXPECT_EQ(c.statement->returns(), c.expected) << c.name;
}

TEST_F(Statements, BlockSequenceOwnsItsStatements)
{
    // The block starts empty and keeps insertion order. back only looks at the last statement,
    // while pop removes it.
    BlockStatement b{frame_t::create()};
    EXPECT_TRUE(b.empty());
    b.push(set(scope.x, 1));
    b.push(set(scope.y, 2));
    EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(b.back()->str(""), "y = 2;");
    statement_ptr last = b.pop();
    // The popped statement still prints after leaving the block, so pop hands over ownership and
    // does not destroy it.
    EXPECT_EQ(last->str(""), "y = 2;");
    EXPECT_EQ(b.size(), 1u);
    // Iteration visits what is left after the pop, which is the first statement alone.
    std::vector<std::string> texts;
    for (const auto& s : b)
        texts.push_back(s->str(""));
    EXPECT_EQ(texts, std::vector<std::string>{"x = 1;"});
    // The declarations part of a block stays empty; its scope is the block's own frame.
    const declarations_t& declarations = b;
    // The block has two members named frame. The base reference reaches the inherited one, which
    // is null, while b.frame names the one given to the constructor.
    EXPECT_TRUE(declarations.frame.is_null());
    EXPECT_FALSE(b.frame.is_null());
}
