// Type classes and relations on types built directly.

#include "fixtures.h"

namespace typecheck_test {
namespace {

// A bare kind without range, prefix or label. prim(INT) is therefore not the same type as
// plain_int(), which carries bounds.
type_t prim(kind_t kind) { return type_t::create_primitive(kind); }
expression_t num(int32_t v) { return expression_t::create_constant(v); }
// Both bounds are inclusive and stored as constant expressions.
type_t range(int32_t lo, int32_t hi) { return type_t::create_range(prim(INT), num(lo), num(hi)); }
// The bounds that is_default_int_range() recognises.
type_t plain_int() { return range(-32768, 32767); }
// Prefixes are wrapped on in list order, so the last one ends up outermost: {URGENT, BROADCAST}
// gives broadcast around urgent around the channel.
type_t chan(std::initializer_list<kind_t> prefixes)
{
    type_t t = prim(CHANNEL);
    for (kind_t k : prefixes)
        t = t.create_prefix(k);
    return t;
}
// Fields and names are matched by position, so both lists need the same length.
type_t record(std::vector<type_t> fields, std::vector<std::string> names)
{
    return type_t::create_record(fields, names);
}
// The index type runs from 0 to size - 1: a size of 3 gives the range 0 to 2.
type_t array(const type_t& element, int32_t size) { return type_t::create_array(element, range(0, size - 1)); }
// The label goes around the range and is what tells two sets of equal size apart; the equivalence
// cases rely on this.
type_t scalar(const char* name, int32_t size)
{
    return type_t::create_range(prim(SCALAR), num(0), num(size - 1)).create_label(name);
}

TEST(TypeRelations, Equivalence)
{
    const type_t s1 = scalar("#scalarset0", 3);
    // Bounds must match exactly, so 0..5 and 0..6 differ, but an int without a range matches a
    // bounded one. A const prefix makes no difference. Urgent decides for channels, whether or not
    // broadcast is there too. An unknown type or a guard is not equivalent even to its own kind.
    const struct
    {
        const char* name;
        type_t a, b;
        bool equivalent;
    } cases[] = {
        {"same bounds", range(0, 5), range(0, 5), true},
        {"other upper bound", range(0, 5), range(0, 6), false},
        {"default range against bounded", plain_int(), range(0, 5), false},
        {"const int without range", prim(INT).create_prefix(CONSTANT), range(0, 5), true},
        {"bool is not int", prim(BOOL), prim(INT), false},
        {"bool", prim(BOOL), prim(BOOL).create_prefix(CONSTANT), true},
        {"clocks", prim(CLOCK), prim(CLOCK), true},
        {"urgent broadcast and urgent", chan({URGENT, BROADCAST}), chan({URGENT}), true},
        {"broadcast and plain", chan({BROADCAST}), chan({}), false},
        {"records", record({range(0, 1), prim(BOOL)}, {"a", "b"}), record({range(0, 1), prim(BOOL)}, {"a", "b"}), true},
        {"records with other labels", record({prim(BOOL)}, {"a"}), record({prim(BOOL)}, {"b"}), false},
        {"arrays", array(prim(BOOL), 3), array(prim(BOOL), 3), true},
        {"arrays of other sizes", array(prim(BOOL), 3), array(prim(BOOL), 4), false},
        {"scalar-indexed arrays", type_t::create_array(prim(BOOL), s1), type_t::create_array(prim(BOOL), s1), true},
        {"same scalar set", s1, s1.create_prefix(CONSTANT), true},
        {"other scalar set name", s1, scalar("#scalarset1", 3), false},
        {"doubles", prim(DOUBLE), prim(DOUBLE), true},
        {"strings", prim(STRING).create_prefix(CONSTANT), prim(STRING), true},
        {"string and double", prim(STRING), prim(DOUBLE), false},
        {"unknown", type_t{}, type_t{}, false},
        {"guards", prim(GUARD), prim(GUARD), false},
    };
    // Each pair is tried in both orders, since the relation has to be symmetric.
    for (const auto& c : cases) {
        EXPECT_EQ(are_equivalent(c.a, c.b), c.equivalent) << c.name;
        EXPECT_EQ(are_equivalent(c.b, c.a), c.equivalent) << c.name << " (swapped)";
    }
}

TEST(TypeRelations, ClassesAndPredicates)
{
    // A bool counts as integral but not as integer, so the two predicates cannot be swapped for
    // each other.
    EXPECT_TRUE(is_integral(prim(BOOL)));
    EXPECT_FALSE(is_integer(prim(BOOL)));
    EXPECT_TRUE(is_integer(plain_int()));
    // A plain invariant also serves as a guard and as an invariant with rate. A rate invariant is
    // neither a guard nor a formula.
    EXPECT_TRUE(is_guard(prim(INVARIANT)));
    EXPECT_TRUE(is_invariant_with_rate(prim(INVARIANT)));
    EXPECT_FALSE(is_guard(prim(RATE_INVARIANT)));
    EXPECT_FALSE(is_formula(prim(RATE_INVARIANT)));
    EXPECT_TRUE(is_formula(prim(CONSTRAINT)));
    EXPECT_TRUE(is_integral(prim(PROCESS_VAR).create_prefix(CONSTANT)));
    // Urgent outranks broadcast: 0 for urgent with or without broadcast, 1 for broadcast alone, 2
    // for plain. The channel cases in ParameterPassing fit this order, as an argument is accepted
    // there when its class is not below that of the parameter.
    EXPECT_EQ(channel_class(chan({URGENT, BROADCAST})), 0);
    EXPECT_EQ(channel_class(chan({BROADCAST})), 1);
    EXPECT_EQ(channel_class(chan({})), 2);
    EXPECT_TRUE(is_default_int_range(plain_int()));
    EXPECT_FALSE(is_default_int_range(range(0, 5)));
    // An int without any range is not the default range; the bounds have to be present.
    EXPECT_FALSE(is_default_int_range(prim(INT).create_prefix(CONSTANT)));
    EXPECT_TRUE(is_valid_return_type(range(0, 3)));
    EXPECT_TRUE(is_valid_return_type(record({range(0, 3), prim(BOOL)}, {"a", "b"})));
    EXPECT_FALSE(is_valid_return_type(prim(INT).create_prefix(CONSTANT)));
    EXPECT_FALSE(is_valid_return_type(array(prim(INT), 2)));
    // An array is judged by its elements here, so clocks in an array still make a value type,
    // while channels and void do not.
    EXPECT_TRUE(is_value_type(array(prim(CLOCK), 2)));
    EXPECT_FALSE(is_value_type(chan({})));
    EXPECT_FALSE(is_value_type(prim(VOID_TYPE)));
}

// Fixture for relations that need a checker, with operands taken from a loaded document. The three
// channels cover the three channel classes, and i and N give a variable and a constant.
class CheckerRelations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        document = load(with_system("clock x; int i; chan c; urgent chan u; broadcast chan bc; const int N = 1;"));
        ASSERT_EQ(messages(document->errors), std::vector<std::string>{});
        checker = std::make_unique<TypeChecker>(*document);
    }
    // Looks only in the global frame. An unknown name fails the test but does not stop it, and the
    // identifier is then built on a default symbol.
    expression_t id(const char* name)
    {
        symbol_t symbol;
        EXPECT_TRUE(document->globals.frame.resolve(name, symbol)) << name;
        return expression_t::create_identifier(symbol);
    }
    // Outlives checker, because members are destroyed in reverse order of declaration.
    std::unique_ptr<Document> document;
    std::unique_ptr<TypeChecker> checker;
};

// The first type is the target and the second the source. The final flag changes the answer for
// the same pair: a clock may go into a double with false but not with true. A bool fits an int
// range, whereas a double does not.
TEST_F(CheckerRelations, AssignmentModes)
{
    EXPECT_TRUE(checker->are_assignment_compatible(prim(DOUBLE), prim(CLOCK), false));
    EXPECT_FALSE(checker->are_assignment_compatible(prim(DOUBLE), prim(CLOCK), true));
    EXPECT_TRUE(checker->are_assignment_compatible(prim(CLOCK), prim(CLOCK), true));
    EXPECT_TRUE(checker->are_assignment_compatible(prim(CLOCK), prim(DOUBLE), true));
    EXPECT_TRUE(checker->are_assignment_compatible(range(0, 1), prim(BOOL), false));
    EXPECT_FALSE(checker->are_assignment_compatible(prim(CLOCK), prim(DIFF), false));
    EXPECT_FALSE(checker->are_assignment_compatible(range(0, 1), prim(DOUBLE), false));
}

TEST_F(CheckerRelations, InlineIf)
{
    const type_t rec = record({range(0, 1)}, {"a"});
    EXPECT_EQ(checker->inline_if_type(rec, range(0, 1)), rec);
    // The type above is found even though the branches do not fit together, so a known result type
    // does not prove compatibility; this second call is needed for that.
    EXPECT_FALSE(checker->are_inline_if_compatible(rec, rec, range(0, 1)));
    EXPECT_TRUE(checker->inline_if_type(prim(CLOCK), prim(DOUBLE)).is(DOUBLE));
    // Branches without a common type give an unknown type, not an exception.
    EXPECT_TRUE(checker->inline_if_type(prim(STRING), prim(BOOL)).unknown());
}

// A reference needs the same range: i spans the default range, so it binds to a plain int
// reference but not to one of 0..10. A literal or the constant N is refused by a writable
// reference, while a constant reference takes a literal. By value, a clock may be passed for a
// double.
TEST_F(CheckerRelations, ParameterPassing)
{
    const type_t urgent_param = chan({URGENT}).create_prefix(REF);
    const type_t plain_param = chan({}).create_prefix(REF);
    const type_t int_ref = range(0, 10).create_prefix(REF);
    // REF is applied last and so lies outside CONSTANT, which makes this a reference to a constant
    // int.
    const type_t const_ref = range(0, 10).create_prefix(CONSTANT).create_prefix(REF);
    const struct
    {
        const char* name;
        type_t parameter;
        expression_t argument;
        bool compatible;
    } cases[] = {
        {"plain channel for urgent parameter", urgent_param, id("c"), true},
        {"broadcast channel for urgent parameter", urgent_param, id("bc"), true},
        {"urgent channel for plain parameter", plain_param, id("u"), false},
        {"variable by reference", plain_int().create_prefix(REF), id("i"), true},
        {"other range by reference", int_ref, id("i"), false},
        {"constant by reference", int_ref, id("N"), false},
        {"literal by constant reference", const_ref, num(3), true},
        {"clock by value for double", prim(DOUBLE), id("x"), true},
        {"literal by reference", int_ref, num(3), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checker->is_parameter_compatible(c.parameter, c.argument), c.compatible) << c.name;
    }
    // Starts from an empty list so that the single message can only come from the call below.
    document->errors.clear();
    // Gives the same verdict as is_parameter_compatible() for this pair, and also records an error
    // in the document.
    EXPECT_FALSE(checker->check_parameter_compatible(plain_param, id("u")));
    EXPECT_EQ(messages(document->errors), std::vector<std::string>{"$Incompatible_argument"});
}

TEST_F(CheckerRelations, LeftHandSidesAndUniqueReferences)
{
    const expression_t i = id("i");
    EXPECT_TRUE(checker->is_lhs_value(i));
    EXPECT_FALSE(checker->is_lhs_value(id("N")));
    // An assignment stands for its left side and can be assigned again, and a comma expression
    // counts as its last operand. A post-increment gives a value, not a place to store to.
    EXPECT_TRUE(checker->is_lhs_value(expression_t::create_binary(ASSIGN, i, num(1))));
    EXPECT_FALSE(checker->is_lhs_value(expression_t::create_unary(POST_INCREMENT, i)));
    EXPECT_TRUE(checker->is_lhs_value(expression_t::create_binary(COMMA, num(1), i)));
    // A variable reached through a process cannot be assigned.
    symbol_t process;
    ASSERT_TRUE(document->globals.frame.resolve("P", process));
    EXPECT_FALSE(checker->is_lhs_value(expression_t::create_dot(expression_t::create_identifier(process), 0)));

    const type_t array_type = array(prim(BOOL), 2);
    // Added straight to the global frame, as the loaded declarations hold no array.
    const symbol_t a = document->globals.frame.add_symbol("a", array_type);
    const expression_t a_id = expression_t::create_identifier(a);
    // With the constant index N the expression names one fixed element. With the variable i the
    // element can change at run time, so the reference is not unique.
    EXPECT_TRUE(checker->is_unique_reference(expression_t::create_binary(ARRAY, a_id, id("N"))));
    EXPECT_FALSE(checker->is_unique_reference(expression_t::create_binary(ARRAY, a_id, i)));
}

TEST_F(CheckerRelations, CompileTimeComputable)
{
    EXPECT_TRUE(checker->is_compile_time_computable(num(3)));
    EXPECT_TRUE(checker->is_compile_time_computable(expression_t::create_binary(PLUS, id("N"), num(1))));
    EXPECT_FALSE(checker->is_compile_time_computable(expression_t::create_binary(PLUS, id("i"), num(1))));
    // The operand is constant, but each evaluation draws a new number. The sum below shows that a
    // draw deeper in the tree also spoils an expression whose other parts are constant.
    const expression_t draw = expression_t::create_unary(RANDOM, num(10));
    EXPECT_FALSE(checker->is_compile_time_computable(draw));
    EXPECT_FALSE(checker->is_compile_time_computable(expression_t::create_binary(PLUS, num(1), draw)));
}

TEST(CompileTimeValues, ConstantsAndParameters)
{
    // The parameters differ in how they are passed: id is a const int by value, r and cr are
    // references, and d is a const double. Only id counts as a compile-time value, and so does L,
    // which is initialised from it.
    auto document = load("const int N = 2; int v; typedef struct { const int a; } C;\n"
                         "process P(const int id, int &r, const int &cr, const double d) { const int L = id; state s; init s; }\n"
                         "P1 = P(1, v, v, 1.5); system P1;");
    // Constructing the checker is enough to collect the values; no separate call comes before they
    // are read.
    const TypeChecker checker{*document};
    std::set<std::string> names;
    for (const symbol_t& s : checker.compile_time_values().symbols)
        names.insert(s.get_name());
    // The prelude's constants are there too.
    for (const char* name : {"N", "id", "L", "INT16_MAX"})
        EXPECT_EQ(names.count(name), 1u) << name;
    for (const char* name : {"v", "r", "cr", "d"})
        EXPECT_EQ(names.count(name), 0u) << name;
}

// Runs on an empty document, since the types are built directly and the document only collects
// errors.
TEST(DeclaredTypes, RefusedCombinations)
{
    Document document;
    TypeChecker checker{document};
    // The lower bound is an ordinary integer, so the one expected error is due to the 1.5 alone.
    const type_t bad_bound = type_t::create_range(prim(INT), num(0), expression_t::create_double(1.5));
    const struct
    {
        const char* name;
        type_t type;
        std::vector<std::string> errors;
    } cases[] = {
        {"const clock", prim(CLOCK).create_prefix(CONSTANT), {"$Prefix_const_not_allowed_for_clocks"}},
        {"meta clock", prim(CLOCK).create_prefix(META), {"$Prefix_meta_not_allowed_for_clocks"}},
        {"const channel", chan({}).create_prefix(CONSTANT), {"$This_type_cannot_be_declared_const_or_meta"}},
        {"const int", prim(INT).create_prefix(CONSTANT), {}},
        {"const double", prim(DOUBLE).create_prefix(CONSTANT), {}},
        {"const string", prim(STRING).create_prefix(CONSTANT), {}},
        {"urgent broadcast channel", chan({URGENT, BROADCAST}), {}},
        {"broadcast int", prim(INT).create_prefix(BROADCAST), {"$Prefix_broadcast_only_allowed_for_channels"}},
        {"committed int", prim(INT).create_prefix(COMMITTED), {"$Prefix_committed_only_allowed_for_locations"}},
        {"hybrid clock array", array(prim(CLOCK), 2).create_prefix(HYBRID), {}},
        {"hybrid int", plain_int().create_prefix(HYBRID), {"$Prefix_hybrid_only_allowed_for_clocks"}},
        {"reference to bool", prim(BOOL).create_prefix(REF), {}},
        {"reference to cost", prim(COST).create_prefix(REF), {"$Reference_to_this_type_not_allowed"}},
        {"double bound", bad_bound, {"$Integer_expected"}},
        {"range over doubles", type_t::create_range(prim(DOUBLE), num(0), num(1)),
         {"$Range_over_this_type_not_allowed"}},
        {"string field", record({prim(STRING)}, {"s"}), {"$This_type_cannot_be_declared_inside_a_struct"}},
        {"channel field", record({chan({})}, {"c"}), {"$This_type_cannot_be_declared_const_or_meta"}},
        {"array sized by a type", type_t::create_array(prim(BOOL), prim(BOOL)), {"$Invalid_array_size"}},
    };
    for (const auto& c : cases) {
        // All cases share one document, so leftovers would show up in the next comparison.
        document.errors.clear();
        checker.check_type(c.type);
        EXPECT_EQ(messages(document.errors), c.errors) << c.name;
    }
}

// Splits hand-built conjunctions into the invariant proper, the cost rate and some flags. Each
// tree gets its own decomposer, so counts and flags start fresh.
TEST(InvariantDecomposer, CostRatesLeaveTheInvariant)
{
    frame_t frame = frame_t::create();
    const expression_t x = expression_t::create_identifier(frame.add_symbol("x", prim(CLOCK)));
    const expression_t y = expression_t::create_identifier(frame.add_symbol("y", prim(CLOCK)));
    const expression_t c = expression_t::create_identifier(frame.add_symbol("c", prim(COST)));
    // Types are passed in by hand for each node, because no checker runs over these trees before
    // they are decomposed.
    auto rate = [](const expression_t& v, int32_t r) {
        return expression_t::create_binary(EQ, expression_t::create_unary(RATE, v, {}, prim(RATE)), num(r), {},
                                           prim(RATE_INVARIANT));
    };
    auto conj = [](const expression_t& a, const expression_t& b, kind_t type) {
        return expression_t::create_binary(AND, a, b, {}, prim(type));
    };
    const expression_t bound = expression_t::create_binary(LE, x, num(5), {}, prim(INVARIANT));
    // Differs from bound only in using < instead of <=, which is what sets the strict flag.
    const expression_t strict = expression_t::create_binary(LT, x, num(5), {}, prim(INVARIANT));

    InvariantDecomposer parts;
    // The tree is (x <= 5 && c' == 3) && y' == 0. The cost equation is taken out and its right
    // side, 3, becomes cost_rate; the other two parts are joined again in their old order. The
    // clock rate y' == 0 stays and does not add to the cost count.
    parts.decompose(conj(conj(bound, rate(c, 3), RATE_INVARIANT), rate(y, 0), RATE_INVARIANT));
    EXPECT_EQ(parts.invariant.str(), "x <= 5 && y' == 0");
    EXPECT_TRUE(parts.invariant.get_type().is(RATE_INVARIANT));
    EXPECT_EQ(parts.cost_rate.str(), "3");
    EXPECT_EQ(parts.cost_rate_count, 1);
    EXPECT_TRUE(parts.has_rates);
    EXPECT_FALSE(parts.strict);

    InvariantDecomposer two;
    two.decompose(conj(rate(c, 1), rate(c, 2), RATE_INVARIANT));
    // Both cost equations are counted, so a value above 1 reveals a duplicate. As nothing else was
    // in the tree, the invariant stays empty.
    EXPECT_EQ(two.cost_rate_count, 2);
    EXPECT_TRUE(two.invariant.empty());

    InvariantDecomposer plain;
    plain.decompose(strict);
    EXPECT_TRUE(plain.strict);
    // Without a cost equation the rate reads 1. The single conjunct is kept as it is, with no
    // conjunction around it.
    EXPECT_EQ(plain.cost_rate.str(), "1");
    EXPECT_EQ(plain.invariant, strict);

    // A quantified rate equation stays whole; only the flags are taken from inside it.
    const symbol_t k = frame.add_symbol("k", type_t::create_range(prim(INT), num(0), num(1)).create_prefix(CONSTANT));
    // The bound variable is the first operand and the body the second.
    const expression_t all = expression_t::create_binary(FORALL, expression_t::create_identifier(k), rate(y, 0), {},
                                                         prim(RATE_INVARIANT));
    InvariantDecomposer quantified;
    quantified.decompose(conj(bound, all, RATE_INVARIANT));
    EXPECT_EQ(quantified.invariant.get_kind(), AND);
    EXPECT_EQ(quantified.invariant[1], all);
    EXPECT_TRUE(quantified.has_rates);
    EXPECT_EQ(quantified.cost_rate_count, 0);

    // A clock bound after a rate equation joins with an INVARIANT conjunction.
    InvariantDecomposer ordered;
    ordered.decompose(conj(rate(y, 0), bound, RATE_INVARIANT));
    // In the first tree the rate equation came last and the result was a RATE_INVARIANT. The type
    // of the joined invariant thus depends on the order of its parts.
    EXPECT_TRUE(ordered.invariant.get_type().is(INVARIANT));
}

}  // namespace
}  // namespace typecheck_test
