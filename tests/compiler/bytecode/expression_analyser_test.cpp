/*
 * Checks what ExpressionAnalyser derives from an expression: the range of its value and the
 * variable ids it may read or write. Each test builds an Analysis from model source, which parses
 * it, assigns ids to the globals, collects the statements of a function as probes and sets the
 * analyser's scope. The analyser calls back into Analysis for constants and for the read and write
 * sets of functions, so a test can alter those maps between queries.
 */
#include "compiler/bytecode/expression_analyser.h"

#include "../fixtures.h"
#include "base/exceptions.h"
#include "compiler/symbol.h"
#include "model/document/declarations.h"
#include "model/document/exceptions.h"
#include "model/document/statement.h"
#include "system/system.h"
#include "system/variable.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using QUILL::expression_t;
using Range = ExpressionAnalyser::Range;

/// Compile-time value of the bound expressions that the models below use.
int32_t boundValue(const expression_t& e)
{
    // A bound such as -3 is the unary minus of the constant 3, hence the recursion. Another kind
    // of expression is reported as a test failure and counts as 0, so the caller carries on.
    switch (e.get_kind()) {
    case QUILL::CONSTANT: return e.get_value();
    case QUILL::UNARY_MINUS: return -boundValue(e[0]);
    case QUILL::PLUS: return boundValue(e[0]) + boundValue(e[1]);
    case QUILL::MINUS: return boundValue(e[0]) - boundValue(e[1]);
    default: ADD_FAILURE() << "cannot evaluate " << e.str(); return 0;
    }
}

/// A model whose global declarations are laid out from registry id 10 on
/// (what the compiler would do: scalars one id, arrays and records their
/// elements in order), and a function "probe" whose statements are the
/// expressions under test: "s = e" stands for e (s is an int of the model),
/// any other statement for itself. Constants get ConstantVariables at their
/// ids.
struct Analysis
{
    std::unique_ptr<QUILL::Document> document;
    std::shared_ptr<Symbol> root = std::make_shared<Symbol>();
    std::shared_ptr<System> system = std::make_shared<System>();
    // Holds integer constants with an initialiser only; for another id the lookup below returns
    // nullptr.
    std::map<int32_t, std::shared_ptr<Variable>> variables;
    std::map<std::string, IntervalList> functionReads;
    std::map<std::string, IntervalList> functionWrites;
    std::vector<expression_t> probes;
    // The lookups capture this and search the maps at each call. Entries added after construction
    // are therefore seen, and an Analysis has to stay where it was built, since a moved one would
    // still refer to the old object.
    ExpressionAnalyser analyser{ExpressionAnalyser::Services{
        boundValue,
        [this](int32_t id) -> Variable* {
            auto it = variables.find(id);
            return it == variables.end() ? nullptr : it->second.get();
        },
        [this](const std::string& name) -> const IntervalList* {
            auto it = functionReads.find(name);
            return it == functionReads.end() ? nullptr : &it->second;
        },
        [this](const std::string& name) -> const IntervalList* {
            auto it = functionWrites.find(name);
            return it == functionWrites.end() ? nullptr : &it->second;
        },
    }};

    Analysis(const std::string& declarations, const std::string& statements)
    {
        document = compiler_test::load(
            compiler_test::withSystem(declarations + " int s;\nvoid probe() {\n" + statements + "\n}\n"));
        root->declareFrame(document->globals.frame, {});
        int32_t next = 10;
        for (Symbol* node = root->firstChild().get(); node != nullptr; node = node->nextSibling().get()) {
            layOut(node, next);
        }
        // Runs after the layout, since constants are stored under their absolute ids.
        for (const QUILL::variable_t& v : document->globals.variables) {
            Symbol* node = root->find(v.symbol);
            if (node != nullptr && v.symbol.get_type().is(QUILL::CONSTANT) && v.symbol.get_type().is(QUILL::INT) &&
                !v.initialiser.empty()) {
                variables[node->absoluteOffset()] = system->makeConstant(boundValue(v.initialiser), false);
            }
        }
        // The probe function is appended after the declarations, so it comes last even when the
        // model defines a function of its own.
        const QUILL::function_t& probe = document->globals.functions.back();
        for (const auto& statement : probe.body->statements) {
            auto* expression = dynamic_cast<QUILL::ExprStatement*>(statement.get());
            if (expression == nullptr) {
                continue;
            }
            const expression_t& e = expression->expr;
            // Only a plain assignment to s is unwrapped. Others, such as c = 0, stay whole, and a
            // test reaches their target as operand 0.
            const bool sink = e.get_kind() == QUILL::ASSIGN && e[0].get_kind() == QUILL::IDENTIFIER &&
                              e[0].get_symbol().get_name() == "s";
            probes.push_back(sink ? e[1] : e);
        }
        analyser.setScope(root.get());
    }

    /// Gives the node its absolute offset and size; arrays get their bounds.
    void layOut(Symbol* node, int32_t& next)
    {
        // Functions get the current id without using it up, so the next variable follows with no
        // gap.
        node->setAbsoluteOffset(next);
        const QUILL::type_t type = node->type.strip();
        if (node->isFunction() || type.get_kind() == QUILL::PROCESS || type.get_kind() == QUILL::FUNCTION) {
            return;
        }
        if (type.get_kind() == QUILL::ARRAY) {
            const auto [lower, upper] = node->type.get_array_size().get_range();
            node->arrayLow = boundValue(lower);
            node->arrayHigh = boundValue(upper);
            Symbol* element = node->firstChild().get();
            // One child stands for the elements. It is laid out from a copy of next, so the
            // counter advances only by the full size: m[2][3] has rows of 3 ids and takes 6.
            int32_t inner = next;
            layOut(element, inner);
            const int32_t count = node->arrayHigh - node->arrayLow + 1;
            node->size = element->size * count;
            next += node->size;
            return;
        }
        if (node->firstChild()) {
            const int32_t start = next;
            for (Symbol* field = node->firstChild().get(); field != nullptr; field = field->nextSibling().get()) {
                layOut(field, next);
            }
            node->size = next - start;
            return;
        }
        node->size = 1;
        ++next;
    }

    const expression_t& probe(std::size_t k) const { return probes.at(k); }
    int32_t offsetOf(const std::string& name)
    {
        QUILL::symbol_t symbol;
        EXPECT_TRUE(document->globals.frame.resolve(name, symbol)) << name;
        return root->find(symbol)->absoluteOffset();
    }
};

TEST(ExpressionAnalyser, RangesOfExpressions)
{
    Analysis a("int[0,10] x; int[1,10] p; int[0,5] y; int[0,4] u; int[0,3] v; const int C = 5; bool b;\n"
               "int[0,1] w; int i;",
               "s = x + 1; s = x * -2; s = !x; s = !p; s = !0; x = 20; s = y & y; s = u & v; s = u & u;\n"
               "s = sum(k : int[1,3]) 2; s = 1 ? x : y; s = 0 ? x : y; s = w ? p : y; s = C; s = C + x; s = b;\n"
               "s = i; s = -x; s = x++; s = ++x; s = abs(x - 20); s = x < 11; s = p == 0; x += 20; s = x % 3;\n"
               "s = x / 2;");
    // An empty range has its lower bound above the upper: x = 20 meets the declared [0,10] at
    // max(20, 0) = 20 and min(20, 10) = 10. The result of & is bounded by the bits of the larger
    // operand, so 0 to 4 needs three bits and gives 7. A known condition picks one branch, while w
    // ? p : y joins [1,10] and [0,5]. ++x is not clipped to the declaration and yields [1,11].
    const std::vector<Range> expected = {
        {1, 11}, {-20, 0}, {0, 1}, {0, 0}, {1, 1}, {20, 10}, {0, 7}, {0, 7}, {0, 7}, {4, 6}, {0, 10},
        {0, 5}, {0, 10}, {5, 5}, {5, 15}, {0, 1}, {-32768, 32767}, {-10, 0}, {0, 10}, {1, 11}, {10, 20},
        {1, 1}, {0, 0}, {20, 10}, {0, 3}, {0, 5},
    };
    ASSERT_EQ(a.probes.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(a.analyser.getRange(a.probe(k)), expected[k]) << a.probe(k).str();
    }
}

TEST(ExpressionAnalyser, RangesOfTypesAndTheirRefusals)
{
    Analysis a("int[-3,8] x; bool b; clock c; double d; int n;",
               "s = x; s = b; c = 0; d = 1.5; s = n; s = forall (k : int[0,1]) x > k;");
    EXPECT_EQ(a.analyser.getRange(a.probe(0).get_type()), (Range{-3, 8}));
    EXPECT_EQ(a.analyser.getRange(a.probe(1).get_type()), (Range{0, 1}));
    // Clocks and doubles report the full 32-bit range, unlike the plain int below with its default
    // of -32768 to 32767.
    EXPECT_EQ(a.analyser.getRange(a.probe(2)[0].get_type()), (Range{INT32_MIN, INT32_MAX}));
    EXPECT_EQ(a.analyser.getRange(a.probe(3)[0].get_type()), (Range{INT32_MIN, INT32_MAX}));
    EXPECT_EQ(a.analyser.getRange(a.probe(4).get_type()), (Range{-32768, 32767}));
    const QUILL::type_t channel = QUILL::type_t::create_primitive(QUILL::CHANNEL);
    try {
        a.analyser.getRange(channel);
        ADD_FAILURE();
    } catch (const UndefinedRangeException& e) {
        EXPECT_EQ(std::string{e.what()}, "ExpressionAnalyser::getRange(type_t): " + channel.str());
    }
    try {
        // A forall expression has no range here. This overload reports the text of the expression,
        // the one above that of the type.
        a.analyser.getRange(a.probe(5));
        ADD_FAILURE();
    } catch (const UndefinedRangeException& e) {
        EXPECT_EQ(std::string{e.what()}, "getRange: " + a.probe(5).str());
    }
}

TEST(ExpressionAnalyser, ArrayElementsAndRecordFields)
{
    Analysis a("int a[10]; int[5,20] i; int[10,20] j; int[0,1] k; struct { int[0,3] f; int[5,6] g; } r[3];\n"
               "int m[2][3];",
               "s = a[i]; s = a[j]; s = r[k].g; s = r[2].f; s = m[k][2]; a[i] = 1;");
    const int32_t A = a.offsetOf("a");
    const int32_t R = a.offsetOf("r");
    const int32_t M = a.offsetOf("m");
    // The index range is cut to the array's bounds: i is 5 to 20 and a has indexes 0 to 9, which
    // leaves 5 to 9. For j, 10 to 20, nothing is left, so the next query is an error placed at the
    // index.
    EXPECT_EQ(a.analyser.collectVariables(a.probe(0)), (IntervalList{{A + 5, A + 9}}));
    try {
        a.analyser.collectVariables(a.probe(1));
        ADD_FAILURE();
    } catch (const CompileError& e) {
        EXPECT_STREQ(e.what(), "Array index out of bounds");
        EXPECT_EQ(e.position(), a.probe(1)[1].get_position());
    }
    // Records of two ids: element k of r starts at R + 2k.
    EXPECT_EQ(a.analyser.collectVariables(a.probe(2)), (IntervalList{{R + 1, R + 1}, {R + 3, R + 3}}));
    EXPECT_EQ(a.analyser.getDeclaredRange(a.probe(2)), (Range{5, 6}));
    EXPECT_EQ(a.analyser.collectVariables(a.probe(3)), (IntervalList{{R + 4, R + 4}}));
    // Rows of three: m[k][2] is m[0][2] or m[1][2].
    EXPECT_EQ(a.analyser.collectVariables(a.probe(4)), (IntervalList{{M + 2, M + 2}, {M + 5, M + 5}}));
    IntervalList firsts;
    // Both subscripts are used up, so the symbol returned is a single element and not a row of
    // size 3.
    Symbol* row = a.analyser.collectPossibleIndex(a.probe(4), firsts);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->size, 1);
    IntervalList writes;
    a.analyser.collectWrites(a.probe(5), writes);
    EXPECT_EQ(writes, (IntervalList{{A + 5, A + 9}}));
}

TEST(ExpressionAnalyser, ReadAndWriteSets)
{
    Analysis a("int x; int y; int a[4]; int[0,3] i; bool c; int z;\nint f() { return z; }",
               "x = y + a[i]; x += 1; s = c ? x : y; s = c && (x = 1); s = f(); y++; x = c ? y : z; x = f(); "
               "x = f() + y;");
    const int32_t X = a.offsetOf("x");
    const int32_t Y = a.offsetOf("y");
    const int32_t A = a.offsetOf("a");
    const int32_t I = a.offsetOf("i");
    const int32_t C = a.offsetOf("c");
    const int32_t Z = a.offsetOf("z");
    // The sets come from these maps, not from the body of f: the body writes nothing, yet y is
    // listed as written and the cases with a call expect it.
    a.functionReads["f"] = IntervalList{{Z, Z}};
    a.functionWrites["f"] = IntervalList{{Y, Y}};
    auto ids = [](std::initializer_list<int32_t> values) {
        IntervalList list;
        for (int32_t v : values) {
            list.insert(v);
        }
        return list;
    };
    struct Case
    {
        std::size_t probe;
        IntervalList reads;
        IntervalList writes;
    };
    // A subscript is read along with the elements it can reach: i is 0 to 3, so a[i] reads four
    // ids of a and i itself. The target of a plain assignment is only written, but in c && (x = 1)
    // the assignment is used as a value and x is read too. A conditional reads its condition and
    // both branches.
    const Case cases[] = {
        {0, ids({Y, A, A + 1, A + 2, A + 3, I}), ids({X})},
        {1, ids({X}), ids({X})},  // a compound assignment reads its target
        {2, ids({C, X, Y}), {}},
        {3, ids({C, X}), ids({X})},  // the right operand's writes count
        {4, ids({Z}), ids({Y})},
        {5, ids({Y}), ids({Y})},
        {6, ids({C, Y, Z}), ids({X})},
        // A call's value is held in no variable: only what f reads.
        {7, ids({Z}), ids({X, Y})},
        {8, ids({Y, Z}), ids({X, Y})},
    };
    for (const Case& c : cases) {
        IntervalList reads;
        IntervalList writes;
        a.analyser.collectReads(a.probe(c.probe), reads);
        a.analyser.collectWrites(a.probe(c.probe), writes);
        EXPECT_EQ(reads, c.reads) << a.probe(c.probe).str();
        EXPECT_EQ(writes, c.writes) << a.probe(c.probe).str();
    }
}

TEST(ExpressionAnalyser, ConstantsAreReadThroughTheirVariables)
{
    Analysis a("const int C = 5; const int D = -2; int[0,9] x;", "s = C; s = D * x; s = C - D;");
    EXPECT_EQ(a.analyser.getRange(a.probe(0)), (Range{5, 5}));
    // D * x is -2 times 0 to 9, hence -18 to 0; C - D below is 5 + 2.
    EXPECT_EQ(a.analyser.getRange(a.probe(1)), (Range{-18, 0}));
    EXPECT_EQ(a.analyser.getRange(a.probe(2)), (Range{7, 7}));
    // A constant id whose variable is missing is an internal error.
    a.variables.clear();
    // The id still belongs to a constant, but the lookup now returns nullptr. The analyser must
    // throw and not fall back on the range of int.
    EXPECT_THROW(a.analyser.getRange(a.probe(0)), Bug);
}

}  // namespace
