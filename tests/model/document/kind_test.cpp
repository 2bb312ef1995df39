/*
 * Pins the numeric values of the kinds and the lookups keyed by kind: builtin names, arities and
 * precedences. The values are checked at compile time, so renumbering one of the listed kinds
 * stops the build, while the lookups are checked at run time from tables of kind and expected
 * result. A failing row prints its kind. Inputs outside the enumeration are probed too, because
 * the lookups answer them in different ways.
 */
#include "model/document/kind.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace QUILL;

TEST(Kind, FixedValuesOfRangeBoundaries)
{
    static_assert(ABS == 29 && POW == 44 && RANDOM == 82 && RANDOM_TRI == 88 && RANDOM_WEIBULL == 89);
    static_assert(ASSIGN == 90 && ASS_DIV == 93 && ASS_MOD == 94 && ASS_MULT == 95 && ASS_RSHIFT == 100);
    static_assert(ATL_UNTIL == 101 && ATL_DUAL_NEXT == 108 && EF == 109 && BOX == 126 && SCENARIO_OBSERVER == 143);
    static_assert(VALUE == 144 && FUNCALL_EXT == 160 && UNKNOWN == 161 && LSC_INSTANCE == 200);
    // kind_count has to stay one past the last kind: DYNAMIC_SUM_TYPE is 219, so the count is 220.
    static_assert(MITL_FORMULA == 201 && SPAWN == 210 && DYNAMIC_SUM_TYPE == 219 && kind_count == 220);
    EXPECT_EQ(get_builtin_name(ABS), "abs");
    EXPECT_EQ(get_builtin_name(POW), "pow");
    EXPECT_EQ(get_builtin_name(ISUNORDERED), "isunordered");
    EXPECT_EQ(get_builtin_name(RANDOM_TRI), "random_tri");
    EXPECT_EQ(get_builtin_name(RANDOM_WEIBULL), "random_weibull");
}

TEST(Kind, Arities)
{
    struct Case { kind_t kind; int32_t arity; };
    // Rows with stored_arity expect that marker instead of a fixed operand count.
    const Case cases[] = {
        {PLUS, 2}, {RATE, 1}, {NOT, 1}, {SUM, 2}, {ABS, 1}, {FMA, 3}, {ISUNORDERED, 1}, {RANDOM_POISSON, 1},
        {RANDOM_TRI, 3}, {RANDOM_WEIBULL, 2}, {ASS_RSHIFT, 2}, {ATL_NEXT, stored_arity}, {PROBA_COMPARE, 8},
        {MIN_EXP, 7}, {SIMULATE, stored_arity}, {BOX, 0}, {LIST, stored_arity}, {INLINE_IF, 3}, {INT, 0},
        {MITL_UNTIL, 4}, {SPAWN, stored_arity}, {EXIT, 0}, {DYNAMIC_DOT, 2}, {PROCESS_VAR, 0}, {DYNAMIC_SUM_TYPE, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get_arity(c.kind), c.arity) << c.kind;
    // 500 lies beyond kind_count, and the lookup answers 0 instead of throwing. INT and BOX also
    // give 0, so 0 alone does not show that a kind is valid.
    EXPECT_EQ(get_arity(500), 0);
}

TEST(Kind, Precedences)
{
    struct Case { kind_t kind; int32_t precedence; };
    // Here -1 is an ordinary result, returned without an exception for kinds such as BOX and LIST.
    const Case cases[] = {
        {PLUS, 70}, {MULT, 80}, {BIT_AND, 37}, {BIT_XOR, 35}, {BIT_OR, 30}, {XOR, 20}, {POWER, 85}, {FRACTION, 14},
        {NOT, 90}, {FORALL, 8}, {ABS, 110}, {ASSIGN, 10}, {ATL_UNTIL, 7}, {ATL_NEXT, 6}, {EF, 6}, {LEADS_TO, 5},
        {A_BUCHI, 7}, {PROBA_COMPARE, -1}, {PROBA_EXPECTED, 3}, {SIMULATE, 50}, {SIMULATE_REACH, -1}, {BOX, -1},
        {CONTROL, 3}, {BOUNDS, 3}, {SCENARIO, 5}, {VALUE, 120}, {ARRAY, 105}, {POST_INCREMENT, 110},
        {UNARY_MINUS, 90}, {LIST, -1}, {DOT, 100}, {INLINE_IF, 15}, {COMMA, 4}, {SYNC, 0}, {DEADLOCK, 120},
        {FUNCALL, 110}, {MITL_ATOM, -1}, {SPAWN, -1}, {FOREACH_DYNAMIC, -1}, {PROCESS_VAR, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get_precedence(c.kind), c.precedence) << c.kind;

    // The last two values lie just outside the enumeration, one on each side. For all of these the
    // throwing lookup raises logic_error and the other one returns -1, the same number that BOX
    // gets.
    for (kind_t k : {FREEZE, SMC_RESERVED, UNKNOWN, INT, LSC_INSTANCE, MITL_EXISTS_DYNAMIC, MITL_FORALL_DYNAMIC,
                     DYNAMIC_SUM_TYPE, static_cast<kind_t>(220), static_cast<kind_t>(-1)}) {
        EXPECT_THROW(get_precedence(k), std::logic_error) << k;
        EXPECT_EQ(try_get_precedence(k), -1);
    }
    // EXPECT_THROW checks only the type, so the text is compared in a handler. The loop above
    // already requires FREEZE to throw.
    try {
        get_precedence(FREEZE);
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Unknown precedence of the expression");
    }
}
