/*
 * Checks how types are built, queried, rewritten and printed. A type is a tree of kinds with child
 * types, labels and, for range bounds, expressions; factories and wrappers put a new node around
 * existing children. Queries walk down through wrappers to the node that can answer, while rename
 * and subst return a new tree and leave the source as it was. Printing has a structural form, a
 * short declaration, and a declaration that puts a name where the model's syntax wants it.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

using namespace QUILL;
using namespace fixtures;

TEST(Type, NullHandleIsTheUnknownType)
{
    // A default-constructed handle has no node, but these queries still answer on it, as for a
    // type of kind UNKNOWN without children.
    const type_t t;
    EXPECT_EQ(t.get_kind(), UNKNOWN);
    EXPECT_TRUE(t.unknown());
    EXPECT_TRUE(t.is(UNKNOWN));
    EXPECT_FALSE(t.is(INT));
    EXPECT_FALSE(t.is_prefix());
    EXPECT_EQ(t.size(), 0u);
    // This index is answered with "location" even on the null type, so the answer does not depend
    // on the fields a type has.
    EXPECT_EQ(t.get_record_label(0x7fffffff), "location");
    EXPECT_TRUE(prim(UNKNOWN).unknown());
    EXPECT_FALSE(prim(INT).unknown());
}

TEST(Type, IsLooksThroughWrappers)
{
    // Three layers, constant over range over int, and is answers true for each of them.
    const type_t const_range = ranged(0, 5).create_prefix(CONSTANT);
    // The walk ends at an array or record: it answers for its own kind but not for its element,
    // index or fields, so an array of int is not INT.
    const type_t array = type_t::create_array(prim(INT), ranged(0, 2));
    const type_t record = type_t::create_record({prim(INT), prim(BOOL)}, {"a", "b"}).create_label("R");
    const type_t ref = prim(CLOCK).create_prefix(HYBRID).create_prefix(REF);
    const type_t pvar = prim(PROCESS_VAR);
    // RATE is no prefix kind, and its single empty child does not make the type answer UNKNOWN.
    const type_t rate = type_t{RATE, {}, 1};

    struct Case { const type_t& type; kind_t kind; bool expected; };
    const Case cases[] = {
        {const_range, CONSTANT, true}, {const_range, RANGE, true}, {const_range, INT, true},
        {const_range, BOOL, false},    {array, ARRAY, true},       {array, INT, false},
        {array, RANGE, false},         {record, LABEL, true},      {record, RECORD, true},
        {record, INT, false},          {ref, REF, true},           {ref, HYBRID, true},
        {ref, CLOCK, true},            {pvar, PROCESS_VAR, true},  {pvar, INT, false},
        {pvar, UNKNOWN, false},        {rate, RATE, true},         {rate, UNKNOWN, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.type.is(c.kind), c.expected) << c.type.str() << " is " << c.kind;

    // These two accept more than one kind: PROCESS_VAR counts as integral although it does not
    // answer to INT, and an invariant or an int passes as a guard where a clock does not.
    EXPECT_TRUE(pvar.is_integral());
    EXPECT_TRUE(boolean(true).get_type().is_integral());
    EXPECT_TRUE(prim(INVARIANT).is_guard());
    EXPECT_TRUE(prim(GUARD).is_guard());
    EXPECT_TRUE(plain_int().is_guard());
    EXPECT_FALSE(prim(CLOCK).is_guard());
    // A prefix over nothing answers for its own kind only.
    EXPECT_TRUE(type_t{}.create_prefix(CONSTANT).is(UNKNOWN));
}

TEST(Type, PrefixClass)
{
    // Being a prefix kind is a matter of the kind alone, not of having a child: PROCESS_VAR and
    // DYNAMIC_SUM_TYPE belong to the class but also occur without one, whereas REF and LABEL wrap
    // a type and do not belong.
    for (kind_t k : {CONSTANT, RESERVED_PREFIX, URGENT, COMMITTED, BROADCAST, HYBRID, META, PLUS, MITL_ATOM,
                     PROCESS_VAR, DYNAMIC_SUM_TYPE, DEADLOCK})
        EXPECT_TRUE(is_prefix_kind(k)) << k;
    for (kind_t k : {RATE, FRACTION, ARRAY, UNKNOWN, BRANCHPOINT, INSTANCE_LINE, RANGE, LABEL, RECORD, REF, TYPEDEF,
                     PROCESS, PROCESS_SET, INSTANCE, FUNCTION, FUNCTION_EXTERNAL, LSC_INSTANCE})
        EXPECT_FALSE(is_prefix_kind(k)) << k;
}

TEST(Type, WalksThroughWrappers)
{
    const type_t record = type_t::create_record({plain_int(), prim(BOOL)}, {"a", "b"});
    // The record now lies under a label and a constant prefix; strip takes off both, and the
    // record queries reach through both.
    const type_t t = record.create_label("T").create_prefix(CONSTANT);
    EXPECT_EQ(t.strip(), record);
    EXPECT_EQ(t.get_record_size(), 2u);
    EXPECT_EQ(t.get_record_label(1), "b");
    EXPECT_EQ(t.get_record_label(0x7fffffff), "location");
    EXPECT_EQ(t.find_index_of("b"), 1u);
    EXPECT_EQ(t.find_index_of("c"), std::nullopt);
    // The whole label is compared and case matters, so neither "B" nor "bb" finds field b.
    EXPECT_EQ(t.find_index_of("B"), std::nullopt);
    EXPECT_EQ(t.find_index_of("bb"), std::nullopt);

    // Fields of a labelled record come back as they are, under a prefix re-wrapped.
    EXPECT_EQ(record.create_label("T").get_field_type(1), record.get_sub(1));
    const type_t field = t.get_field_type(1);
    EXPECT_EQ(field.get_kind(), CONSTANT);
    EXPECT_EQ(field.get_sub(0), record.get_sub(1));

    const type_t element = prim(CHANNEL);
    // The prefix has position {1, 2}, but the one put around the element is a new node and gets
    // the default position.
    const type_t urgent_array = array_of(element, 3).create_prefix(URGENT, {1, 2});
    const type_t e = urgent_array.get_element_type();
    EXPECT_EQ(e.get_kind(), URGENT);
    EXPECT_EQ(e.get_sub(0), element);
    EXPECT_EQ(e.get_position(), position_t{});
    const type_t int_node = prim(INT);
    // A reference is not carried over to the element as urgent is: the element of a referenced
    // array is the bare int.
    EXPECT_EQ(array_of(int_node, 2).create_prefix(REF).get_element_type(), int_node);
    // The prefix stays off the size too, which comes back as a plain range and not as a constant.
    EXPECT_EQ(array_of(element, 3).create_prefix(CONSTANT).get_array_size().get_kind(), RANGE);

    // The walk passes meta, the outer array, the inner array, constant and the range before it
    // arrives at INT.
    const type_t nested = array_of(array_of(plain_int().create_prefix(CONSTANT), 2), 3).create_prefix(META);
    EXPECT_EQ(nested.strip_array().get_kind(), INT);

    // The bounds lie below the constant prefix, and get_range goes down to them.
    const auto [lo, hi] = ranged(0, 5).create_prefix(CONSTANT).get_range();
    EXPECT_EQ(lo.get_value(), 0);
    EXPECT_EQ(hi.get_value(), 5);
}

TEST(Type, WalksStopAtChildlessPrefixKinds)
{
    // Both are prefix kinds without a child here, so a walk that went on into the first child of a
    // prefix would run into nothing. Each query must stop at the node itself.
    for (kind_t k : {PROCESS_VAR, DYNAMIC_SUM_TYPE}) {
        const type_t t = prim(k);
        EXPECT_EQ(t.strip(), t);
        EXPECT_EQ(t.strip_array(), t);
        EXPECT_EQ(t.get_record_size(), 0u);
        EXPECT_EQ(t.get_field_type(0), type_t{});
        // With no child to find a constant in, the type counts as non-constant.
        EXPECT_FALSE(t.is_constant());
        EXPECT_TRUE(t.is_non_constant());
        EXPECT_EQ(t.find_index_of("x"), std::nullopt);
        const auto [lo, hi] = t.get_range();
        EXPECT_TRUE(lo.empty() && hi.empty());
        // With constant on top the walk still ends at the childless node. The field type is then a
        // constant prefix around the unknown type, not the bare unknown type.
        const type_t wrapped = t.create_prefix(CONSTANT);
        EXPECT_EQ(wrapped.strip(), t);
        EXPECT_EQ(wrapped.get_field_type(0).get_sub(0), type_t{});
    }
}

TEST(Type, Constancy)
{
    const type_t c_int = prim(INT).create_prefix(CONSTANT);
    struct Case { type_t type; bool constant; bool non_constant; };
    // The two answers are not opposites. A record is constant if all its fields are and
    // non-constant if none is, so an empty record is both and a record of a constant and a plain
    // int is neither; a function is neither too. An array follows its element, and a reference
    // follows what it refers to.
    const Case cases[] = {
        {c_int, true, false},
        {prim(INT), false, true},
        {plain_int(), false, true},
        {array_of(c_int, 3), true, false},
        {array_of(prim(INT), 3), false, true},
        {type_t::create_record({}, {}), true, true},
        {type_t::create_record({c_int, c_int}, {"a", "b"}), true, false},
        {type_t::create_record({c_int, prim(INT)}, {"a", "b"}), false, false},
        {type_t::create_record({prim(INT), prim(BOOL)}, {"a", "b"}), false, true},
        {type_t::create_function(prim(INT), {}, {}), false, false},
        {prim(CLOCK).create_prefix(REF), false, true},
        {c_int.create_prefix(REF), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.type.is_constant(), c.constant) << c.type.str();
        EXPECT_EQ(c.type.is_non_constant(), c.non_constant) << c.type.str();
    }
}

TEST(Type, FactoriesShareChildren)
{
    const type_t element = prim(INT);
    const type_t size = ranged(0, 2);
    const type_t array = type_t::create_array(element, size, {3, 9});
    // Child 0 is the element and child 1 the index type, both the handles that were passed in.
    EXPECT_EQ(array.get_sub(0), element);
    EXPECT_EQ(array.get_sub(1), size);
    EXPECT_EQ(array.get_position(), (position_t{3, 9}));

    // Child 0 is the return type and has no label, so parameters start at 1: two of them make
    // three children, with "b" at 2.
    const type_t fn = type_t::create_external_function(prim(VOID_TYPE), {prim(INT), prim(BOOL)}, {"a", "b"});
    EXPECT_EQ(fn.get_kind(), FUNCTION_EXTERNAL);
    ASSERT_EQ(fn.size(), 3u);
    EXPECT_EQ(fn.get_label(0), "");
    EXPECT_EQ(fn.get_label(2), "b");

    const type_t range = ranged(1, 4);
    // Child 1 of a range holds the lower bound: a node of kind UNKNOWN that is there for its
    // expression, here 1.
    EXPECT_EQ(range.get_sub(1).get_kind(), UNKNOWN);
    EXPECT_EQ(range.get_sub(1).get_expression().get_value(), 1);

    auto frame = frame_t::create();
    frame.add_symbol("x", prim(CLOCK));
    frame.add_symbol("n", plain_int());
    // The process gets one child per symbol, in frame order and labelled with the symbol's name,
    // so n is child 1.
    const type_t process = type_t::create_process(frame);
    ASSERT_EQ(process.size(), 2u);
    EXPECT_EQ(process.get_label(1), "n");
    EXPECT_EQ(process.get_sub(0), frame[0].get_type());
    EXPECT_EQ(process.find_index_of("n"), 1u);
    EXPECT_EQ(type_t::create_instance(frame).get_kind(), INSTANCE);
    EXPECT_EQ(type_t::create_lsc_instance(frame).get_kind(), LSC_INSTANCE);
    // The set takes over the children of the instance instead of holding the instance as a single
    // child, hence size 2 and the label x.
    const type_t set = type_t::create_process_set(type_t::create_instance(frame));
    EXPECT_EQ(set.get_kind(), PROCESS_SET);
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(set.get_label(0), "x");
    EXPECT_EQ(type_t::create_typedef("T", element).get_label(0), "T");
    EXPECT_EQ(element.create_label("L").get_label(0), "L");
}

TEST(Type, RenameCopiesTheTreeAndRenamesLabels)
{
    const type_t inner = prim(INT).create_label("T");
    const type_t t = type_t::create_record({inner, type_t::create_typedef("T", prim(BOOL))}, {"a", "b"})
                         .create_label("T")
                         .create_prefix(CONSTANT);
    // Both labels named T become U, the outer one and the one in field a, but the typedef in field
    // b keeps its T. The names of the fields are not touched here.
    const type_t r = t.rename("T", "U");
    EXPECT_EQ(r.str(), "(const (label U:(struct a:(label U:(int)) b:(def T:(bool)))))");
    EXPECT_EQ(t.str(), "(const (label T:(struct a:(label T:(int)) b:(def T:(bool)))))");
    EXPECT_NE(r.get_sub(0), t.get_sub(0));
    // Range bounds are shared, not copied.
    const type_t range = ranged(0, 3);
    EXPECT_EQ(range.rename("a", "b").get_range().second, range.get_range().second);
}

TEST(Type, SubstReplacesBoundExpressions)
{
    auto frame = frame_t::create();
    const symbol_t n = frame.add_symbol("N", prim(INT).create_prefix(CONSTANT));
    const type_t t = array_of(type_t::create_range(prim(INT), num(0), id(n)), 2);
    // Only the bound that mentions N changes, from N to 7; the array's own size still reads 2 - 1,
    // and t keeps its N.
    const type_t s = t.subst(n, num(7));
    EXPECT_EQ(s.str(), "(array (range (int) \"0\" \"7\") (range (int) \"0\" \"2 - 1\"))");
    EXPECT_EQ(t.str(), "(array (range (int) \"0\" \"N\") (range (int) \"0\" \"2 - 1\"))");
    // Child 1 of the element's range is its lower bound, the literal 0, which stays a constant
    // through the substitution.
    EXPECT_EQ(s.get_sub(0).get_sub(1).get_expression().get_kind(), CONSTANT);
}

TEST(TypeText, GoldenForms)
{
    const type_t record = type_t::create_record({plain_int(), prim(BOOL)}, {"x", "y"});
    // The structural text shows each node in parentheses, labels before their children and bounds
    // in quotes. It does not always tell kinds apart: LOCATION and LOCATION_EXPR both read
    // "(location)", while their declarations differ.
    struct Case { type_t type; const char* structural; const char* declaration; };
    // An int range from -32768 to 32767 is declared as plain int; with 32766 as upper bound the
    // bounds are written out. Kinds without a word of their own print as "type(n)". An array of 3
    // has an index range that ends in the expression 3 - 1, and its declaration shows the 3 from
    // it.
    const Case cases[] = {
        {ranged(0, 5).create_prefix(CONSTANT), "(const (range (int) \"0\" \"5\"))", "const int[0,5]"},
        {record, "(struct x:(range (int) \"-32768\" \"32767\") y:(bool))", "struct x:int y:bool"},
        {prim(CLOCK).create_prefix(HYBRID), "(type(192) (clock))", "type(192) clock"},
        {type_t{}, "unknown", "unknown"},
        {plain_int(), "(range (int) \"-32768\" \"32767\")", "int"},
        {prim(INT).create_prefix(CONSTANT), "(const (int))", "const int"},
        {ranged(0, 5), "(range (int) \"0\" \"5\")", "int[0,5]"},
        {ranged(-32768, 32766), "(range (int) \"-32768\" \"32766\")", "int[-32768,32766]"},
        {prim(CHANNEL).create_prefix(URGENT).create_prefix(BROADCAST), "(broadcast (urgent (channel)))",
         "broadcast urgent chan"},
        {array_of(plain_int(), 3), "(array (range (int) \"-32768\" \"32767\") (range (int) \"0\" \"3 - 1\"))",
         "int[3]"},
        {type_t::create_typedef("T", ranged(0, 3)), "(def T:(range (int) \"0\" \"3\"))", "typedef int[0,3] T"},
        {record.create_label("T"), "(label T:(struct x:(range (int) \"-32768\" \"32767\") y:(bool)))", "T"},
        {type_t::create_function(plain_int(), {prim(BOOL)}, {"b"}),
         "(function (range (int) \"-32768\" \"32767\") b:(bool))", "function int b:bool"},
        {prim(LOCATION), "(location)", "type(169)"},
        {prim(LOCATION_EXPR), "(location)", "type(170)"},
        {prim(BRANCHPOINT), "(branchpoint)", "type(179)"},
        {prim(INSTANCE_LINE), "(instance line)", "type(181)"},
        {prim(PROCESS_VAR), "(process_var)", "type(218)"},
        {prim(DYNAMIC_SUM_TYPE), "(type(219))", "type(219)"},
        {prim(RATE_INVARIANT), "(type(174))", "type(174)"},
        {plain_int().create_prefix(META), "(type(197) (range (int) \"-32768\" \"32767\"))", "type(197) int"},
        {type_t{FRACTION, {}, 0}, "(fraction)", "type(17)"},
        {prim(DOUBLE).create_prefix(REF), "(ref (double))", "ref double"},
        {prim(VOID_TYPE), "(void)", "void"},
        {prim(STRING), "(string)", "string"},
        {prim(SCALAR), "(scalar)", "scalar"},
        {prim(CHANNEL).create_prefix(COMMITTED), "(committed (channel))", "committed chan"},
        {prim(FUNCTION_EXTERNAL), "(external_function)", "external_function"},
        {prim(LSC_INSTANCE), "(LSC_instance)", "type(200)"},
        // The element's form, then the outer size: an array of 2 arrays of 3.
        {array_of(array_of(plain_int(), 3), 2),
         "(array (array (range (int) \"-32768\" \"32767\") (range (int) \"0\" \"3 - 1\")) (range (int) \"0\" \"2 - 1\"))",
         "int[3][2]"},
        {scalar_set(3), "(label #scalarset0:(range (scalar) \"0\" \"3 - 1\"))", "#scalarset0"},
        {type_t::create_range(prim(SCALAR), num(0), bin(MINUS, num(3), num(1))), "(range (scalar) \"0\" \"3 - 1\")",
         "scalar[0,3 - 1]"},
        {type_t::create_typedef("S", record), "(def S:(struct x:(range (int) \"-32768\" \"32767\") y:(bool)))",
         "typedef struct x:int y:bool S"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.type.str(), c.structural);
        EXPECT_EQ(c.type.declaration(), c.declaration);
        std::ostringstream declared;
        // The addresses are compared because the call must return the very stream it was given,
        // which allows chaining. Without a name the text equals that of declaration().
        EXPECT_EQ(&c.type.print_declaration(declared), &declared);
        EXPECT_EQ(declared.str(), c.declaration);
        std::ostringstream os;
        // The stream operator writes the structural form, not the declaration.
        os << c.type;
        EXPECT_EQ(os.str(), c.structural);
    }
}

// A declared name goes where the model's syntax puts it, and the text reads
// back to the same type: dimensions outermost first, index types by name.
TEST(TypeText, DeclarationsWithAName)
{
    // The label matters more than the bounds: as an index this type prints as [id_t], not as 4 or
    // a range.
    const type_t id_t = type_t::create_range(prim(INT), num(0), bin(MINUS, num(4), num(1))).create_label("id_t");
    // An empty name leaves out the name and the space before it, as in "int[3]". For a typedef the
    // name comes from the type itself, so "A" lands between int and [3].
    struct Case { type_t type; const char* name; const char* text; };
    // Two arrays of three read b[2][3], whereas declaration() writes the inner size first, as
    // int[3][2]. An upper bound of 3 - 1 gives the size 3, but 3 + 1 is no such form, so the index
    // type is written out as int[0,3 + 1]. Prefixes also differ from the short form: broadcast
    // around urgent reads "urgent broadcast chan". A scalar set prints as scalar[3], also under
    // the label P::, but under the label pid_t it goes by that name.
    const Case cases[] = {
        {plain_int(), "x", "int x"},
        {array_of(plain_int(), 3), "", "int[3]"},
        {array_of(array_of(plain_int(), 3), 2), "b", "int b[2][3]"},
        {type_t::create_array(plain_int(), id_t), "a", "int a[id_t]"},
        {type_t::create_array(array_of(plain_int(), 2), id_t), "grid", "int grid[id_t][2]"},
        {array_of(ranged(0, 10), 3), "v", "int[0,10] v[3]"},
        {type_t::create_array(prim(BOOL), scalar_set(3)), "v", "bool v[scalar[3]]"},
        {type_t::create_array(prim(BOOL), type_t::create_range(prim(INT), num(0), bin(PLUS, num(3), num(1)))), "v",
         "bool v[int[0,3 + 1]]"},
        {plain_int().create_prefix(REF), "r", "int &r"},
        {array_of(plain_int(), 3).create_prefix(REF), "r", "int &r[3]"},
        {id_t.create_prefix(CONSTANT), "p", "const id_t p"},
        {scalar_set(3), "s", "scalar[3] s"},
        {scalar_set(3).create_label("P::"), "s", "scalar[3] s"},
        {scalar_set(3).create_label("pid_t"), "s", "pid_t s"},
        {type_t::create_typedef("A", array_of(plain_int(), 3)), "", "typedef int A[3]"},
        {type_t::create_record({array_of(plain_int(), 3), prim(BOOL)}, {"a", "b"}), "r", "struct { int a[3]; bool b; } r"},
        {type_t::create_record({plain_int(), prim(BOOL)}, {"x", "y"}), "", "struct { int x; bool y; }"},
        {type_t::create_typedef("S", type_t::create_record({plain_int()}, {"x"})), "", "typedef struct { int x; } S"},
        {array_of(type_t::create_record({plain_int()}, {"x"}), 2), "v", "struct { int x; } v[2]"},
        {prim(CLOCK).create_prefix(HYBRID), "h", "hybrid clock h"},
        {plain_int().create_prefix(META), "m", "meta int m"},
        {prim(CHANNEL).create_prefix(URGENT).create_prefix(BROADCAST), "c", "urgent broadcast chan c"},
        {prim(CHANNEL).create_prefix(BROADCAST), "c", "broadcast chan c"},
        {array_of(prim(CHANNEL), 2).create_prefix(URGENT), "c", "urgent chan c[2]"},
        {array_of(array_of(plain_int(), 3), 2).create_prefix(CONSTANT), "k", "const int k[2][3]"},
        {type_t{}, "u", "unknown u"},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        // The name goes into the call because it can stand in the middle of the text: "int &r[3]"
        // has the reference sign before it and the size after it.
        c.type.print_declaration(os, c.name);
        EXPECT_EQ(os.str(), c.text) << c.type.str();
    }
}

TEST(TypeText, ArraySizeWithoutOperandFallsBack)
{
    // An array sized by a bounded type: the upper bound is a literal without operands.
    const type_t by_type = type_t::create_array(prim(BOOL), ranged(0, 4));
    // The size is otherwise taken from the left side of an upper bound such as 3 - 1. The literal
    // 4 has no sides, so the index type itself goes between the brackets.
    EXPECT_EQ(by_type.declaration(), "bool[int[0,4]]");
    // With a label the index type is written by its name, and the bounds 0 and 4 do not show.
    const type_t by_name = type_t::create_array(prim(BOOL), ranged(0, 4).create_label("T"));
    EXPECT_EQ(by_name.declaration(), "bool[T]");
    // Two child slots, both empty: the element and the index type each print as unknown.
    const type_t no_size{ARRAY, {}, 2};
    EXPECT_EQ(no_size.declaration(), "unknown[unknown]");
    // Without child slots there is nothing to print for either part, so only the brackets remain.
    const type_t childless{ARRAY, {}, 0};
    EXPECT_EQ(childless.declaration(), "[]");
}
