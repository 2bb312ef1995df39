// Code shapes of the expression compiler, read off the program with the
// peephole optimiser switched off.

#include "compiler_fixture.h"

#include "compiler/bytecode/switches.h"
#include "model/parser/model_loading.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace compiler_test {
namespace {

// Compiles single expressions against a small fixed set of declarations and compares the emitted
// stack code with expected listings, while other cases run the code and check its value. A text
// goes through parse, compileExpression appends its code to the model's one program, and the
// stretch from the remembered start address to codeSize becomes the listing. Program, variable
// registry and the values of meta variables are shared by everything inside one test, so the start
// has to be taken before compiling, and side effects carry over to the next expression. The
// listings hold only while the optimiser is off.
const std::string declarations = "clock x, y; int i; int j; bool b; double d; int a[4]; typedef int[2,5] r_t; "
                                 "int w[r_t]; chan c[3]; meta int m = 5; meta double nan; int f(int p) { return p + 1; }";

class ExpressionCode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The switch is global, so its old value is kept for TearDown. It must be set before
        // compileModel, which already compiles the function f.
        saved = switches::disableOptimiser;
        switches::disableOptimiser = true;
        model = compileModel(withSystem(declarations));
        // Arrays are registered cell by cell, so an array is found through its first cell: a[0]
        // for a, but w[2] for w, whose index type runs from 2 to 5. The id of that cell is what
        // the code pushes as the array's address.
        for (const char* name : {"x", "y", "i", "j", "b", "d", "a", "w", "m"})
            addresses[variableNamed(*model.system, std::string{name} == "a"   ? "a[0]"
                                                   : std::string{name} == "w" ? "w[2]"
                                                                              : name)
                          ->getId()] = name;
    }
    // Without this, tests run later in the same process would inherit the disabled optimiser.
    void TearDown() override { switches::disableOptimiser = saved; }

    QUILL::expression_t parse(const std::string& text)
    {
        // Errors of earlier parses stay in the document, so only an increase counts as a failure.
        // The last message is read only when the check fails. The expression is returned even
        // then, since EXPECT does not end the test.
        const size_t errors = model.document->errors.size();
        QUILL::expression_t e = parseSingleExpression(text.c_str(), model.document.get(), true);
        EXPECT_EQ(model.document->errors.size(), errors) << text << ": " << model.document->errors.back().message;
        return e;
    }

    /// The code of one expression, with the addresses of the test's variables written "&name".
    std::vector<std::string> codeOf(const std::string& text)
    {
        const QUILL::expression_t e = parse(text);
        Program& program = model.program();
        // The program already holds code, at least that of f. Remembering the address here limits
        // the listing to what the next call appends.
        const int32_t start = program.getAddress();
        model.compiler->compileExpression(e);
        std::vector<std::string> lines = code(program, start, program.codeSize());
        for (std::string& line : lines) {
            // A doublePush line does not start with "push " and is skipped, so std::stoi sees only
            // the single integer operand of a push.
            if (line.rfind("push ", 0) != 0)
                continue;
            const int32_t value = std::stoi(line.substr(5));
            const auto named = addresses.find(value);
            // A pushed constant and a pushed id look the same in the listing. Values up to 10 stay
            // numbers, so "push 5" cannot turn into a name. In return, the variables named in the
            // listings need ids above 10, and a new case should not use a larger constant that may
            // equal one of those ids.
            if (named != addresses.end() && value > 10)
                line = "push &" + named->second;
        }
        return lines;
    }

    bool saved = false;
    CompiledModel model;
    std::map<int32_t, std::string> addresses;
};

// Clock comparisons become a difference of two clocks against a bound, with cexpr 0 for "at most"
// and cexpr 1 for "less than". A pushed 0 stands in where only one clock is named. So x + 2 <= y
// is x - y <= -2, and 4 < x is 0 - x < -4. Equality needs two constraints: x == 5 is x - 0 <= 5
// and 0 - x <= -5, joined by "and".
TEST_F(ExpressionCode, Shapes)
{
    using Lines = std::vector<std::string>;
    // Integer >= is the negation of lt, but for doubles both operands change sign instead: d >=
    // 1.0 becomes -d <= -1.0. Negating "less than" would answer true when d is NaN. Assigning an
    // int to a bool applies "not" twice, which turns a value such as 7 into 1.
    const struct
    {
        // Quantifiers over a constant range are unrolled. The range int[3,2] is empty, which
        // leaves the neutral value: 1 for forall, 0 for exists and sum. Over int[4,4] the variable
        // k is replaced by the literal 4. An index is shifted by the lower bound first: with i =
        // 5, w[i] computes 5 + -2 = 3, the last of four cells.
        const char* text;
        // Jump targets count from the start of the expression, one cell per instruction and one
        // per operand. In i && b the "and" sits in cell 11, so @12 lies just behind it, and a zero
        // i, kept by "copy", is the result. In i || b the target @14 is the final "not", which
        // both paths need. The operands of doublePush are the low and high 32 bits of the IEEE 754
        // value: 1.0 gives 0 and 0x3FF00000, which is 1072693248.
        Lines code;
    } cases[] = {
        {"forall (k : int[3,2]) a[k] > 0", {"push 1"}},
        {"exists (k : int[3,2]) a[k] > 0", {"push 0"}},
        {"sum (k : int[3,2]) a[k]", {"push 0"}},
        {"forall (k : int[4,4]) i == k", {"push &i", "loadN 1", "push 4", "eq", "jmp @11", "push 0"}},
        {"w[i]", {"push &w", "push &i", "loadN 1", "push -2", "plus", "array 4 1 2"}},
        {"x == 5",
         {"push &x", "loadN 1", "push 0", "push 5", "cexpr 0", "push 0", "push &x", "loadN 1", "push 5", "uminus",
          "cexpr 0", "and"}},
        {"x - y < 3", {"push &x", "loadN 1", "push &y", "loadN 1", "push 3", "cexpr 1"}},
        {"x + 2 <= y", {"push &x", "loadN 1", "push &y", "loadN 1", "push 2", "uminus", "cexpr 0"}},
        {"x >= 2", {"push 0", "push &x", "loadN 1", "push 2", "uminus", "cexpr 0"}},
        {"4 < x", {"push 0", "push &x", "loadN 1", "push 4", "uminus", "cexpr 1"}},
        {"i && b", {"push &i", "loadN 1", "copy", "jmpz @12", "push &b", "loadN 1", "and"}},
        {"i || b", {"push &i", "loadN 1", "not", "copy", "jmpz @14", "push &b", "loadN 1", "not", "and", "not"}},
        {"i >= j", {"push &i", "loadN 1", "push &j", "loadN 1", "lt", "not"}},
        {"i > j", {"push &i", "loadN 1", "push &j", "loadN 1", "le", "not"}},
        {"d >= 1.0", {"push &d", "doubleLoadN 1", "doubleNeg", "doublePush 0 1072693248", "doubleNeg", "doubleLE"}},
        {"d > i", {"push &d", "doubleLoadN 1", "doubleNeg", "push &i", "loadN 1", "int2Double", "doubleNeg",
                   "doubleLT"}},
        {"i = j", {"push &i", "push &j", "loadN 1", "store"}},
        {"b = i", {"push &b", "push &i", "loadN 1", "not", "not", "store"}},
        {"i += 2", {"push &i", "push 2", "increment"}},
        {"i -= 2", {"push &i", "push 2", "uminus", "increment"}},
        {"i *= 2", {"push &i", "copy", "load", "push 2", "mult", "store"}},
        {"++i", {"push &i", "copy", "load", "push 1", "plus", "store"}},
        {"i--", {"push &i", "copy", "load", "swap", "copy", "load", "push -1", "plus", "store", "pop"}},
        {"x = 0", {"push &x", "push 0", "store"}},
        {"x = y", {"push &x", "push &y", "loadN 1", "clockCopy"}},
        {"-i", {"push &i", "loadN 1", "uminus"}},
        {"i % 3", {"push &i", "loadN 1", "push 3", "mod"}},
        {"i << j", {"push &i", "loadN 1", "push &j", "loadN 1", "blsh"}},
        {"i != j", {"push &i", "loadN 1", "push &j", "loadN 1", "eq", "not"}},
        {"a == a", {"push &a", "push &a", "compareN 4"}},
        {"pow(2.0, 3)", {"doublePush 0 1073741824", "push 3", "doublePowInt"}},
        {"pow(2.0, 0.5)", {"doublePush 0 1073741824", "doublePush 0 1071644672", "doublePow"}},
        {"isnan(d)", {"push &d", "doubleLoadN 1", "doubleIsNaN"}},
        {"isunordered(d)", {"push &d", "doubleLoadN 1", "doubleIsUnordered"}},
        {"abs(i)", {"push &i", "loadN 1", "abs"}},
        {"d - 1.5", {"push &d", "doubleLoadN 1", "doublePush 0 1073217536", "doubleMinus"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codeOf(c.text), c.code) << c.text;
}

// The left operand's value has to be dropped before the right one is compiled. An integer or an
// address gets a "pop", whereas a double operand gets none, because "pop" would take a cell from
// the integer stack, where the double never was.
TEST_F(ExpressionCode, CommasPopOnlyTheIntegerStack)
{
    using QUILL::expression_t;
    // A bare variable compiles to its address without loadN, which is why the listings show only
    // "push &i" and "push &j".
    const expression_t i = parse("i");
    const expression_t j = parse("j");
    const expression_t sum = parse("d + 1.0");
    Program& program = model.program();
    const struct
    {
        expression_t first;
        std::vector<std::string> code;
    } cases[] = {
        {i, {"push &i", "pop", "push &j"}},
        {sum, {"push &d", "doubleLoadN 1", "doublePush 0 1072693248", "doublePlus", "push &j"}},
    };
    for (const auto& c : cases) {
        const expression_t comma = expression_t::create_binary(QUILL::COMMA, c.first, j, {}, j.get_type());
        const int32_t start = program.getAddress();
        model.compiler->compileExpression(comma);
        std::vector<std::string> lines = code(program, start, program.codeSize());
        // Whole lines are compared here, without the limit of 10 that codeOf applies. That is
        // enough because neither case pushes an integer constant.
        for (std::string& line : lines)
            for (const auto& [id, name] : addresses)
                if (line == "push " + std::to_string(id))
                    line = "push &" + name;
        EXPECT_EQ(lines, c.code) << comma.str();
    }
}

// A receiving synchronisation evaluates to the channel's id with a minus sign. This works because
// ids start at 1: an id of 0 would have no distinct negative.
TEST_F(ExpressionCode, ReceivingNegatesTheChannel)
{
    Program& program = model.program();
    const QUILL::expression_t channel = parse("c[2]");
    const QUILL::expression_t sync = QUILL::expression_t::create_sync(channel, 0, channel.get_position());
    const int32_t start = program.getAddress();
    model.compiler->compileExpression(sync);
    const auto lines = code(program, start, program.codeSize());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "uminus");
    int32_t id = 0;
    // The array c[3] is registered as single channels, so the id is looked up under the element's
    // full name. If no name matched, id would stay 0 and the last check would demand 0.
    for (size_t k = 1; k <= model.system->channelCount(); ++k)
        if (model.system->channel(static_cast<int32_t>(k)).name == "c[2]")
            id = static_cast<int32_t>(k);
    EXPECT_EQ(model.compiler->evaluateConstant(sync), -id);
}

// The rows with m depend on their order, since each evaluation changes the variable for the next.
// From 5, m++ yields 5 and leaves 6, ++m yields 7, and (m = 2) + 1 yields 3 and leaves 2. Then m--
// + m is 2 + 1 = 3, which also fixes evaluation from left to right.
TEST_F(ExpressionCode, ValuesOfIncrementsAndComparisonsWithNaN)
{
    const struct
    {
        const char* text;
        int32_t value;
    } cases[] = {
        {"m++", 5},       {"m", 6},          {"++m", 7},        {"(m = 2) + 1", 3},
        {"m-- + m", 3},   {"nan >= 1.0", 0}, {"nan > 1.0", 0}, {"nan != nan", 1}, {"nan == nan", 0},
        {"1.0 >= nan", 0}, {"1.0 > nan", 0}, {"nan <= 1.0", 0}, {"nan < 1.0", 0},
        {"2.0 >= 2.0", 1}, {"2.0 > 2.0", 0},   {"isnan(nan)", 1}, {"f(f(1))", 3}, {"f(3) * f(2)", 12},
    };
    // Stored before the loop because the comparison rows rely on nan really being NaN. Every
    // comparison with it must then give 0, except !=, which gives 1.
    variableNamed(*model.system, "nan")->setDoubleValue(emptyEvaluationContext, std::nan(""));
    for (const auto& c : cases)
        EXPECT_EQ(model.compiler->evaluateConstant(parse(c.text)), c.value) << c.text;
}

TEST_F(ExpressionCode, InlineIfLoadsClockValuesInADoubleContext)
{
    const QUILL::expression_t clocks = parse("b ? x : y");
    const QUILL::expression_t integers = parse("b ? i : j");
    Program& program = model.program();
    int32_t start = program.getAddress();
    // For branches that are variables, compileExpression returns the symbol of the first one;
    // index 0 is the condition, so integers[1] is i.
    EXPECT_EQ(model.compiler->compileExpression(integers), variableNamed(*model.system, "i") != nullptr
                                                               ? model.compiler->getCurrentScope()->lookup(
                                                                     integers[1].get_symbol())
                                                               : nullptr);
    // A double-typed conditional over two clocks.
    QUILL::expression_t real = clocks.clone();
    // Only the clone gets the double type. The branches below it are still clocks, so the compiler
    // has to turn each into a value itself.
    real.set_type(QUILL::type_t::create_primitive(QUILL::DOUBLE));
    start = program.getAddress();
    // A null result tells the caller that the code leaves a value and not a reference to a
    // variable.
    EXPECT_EQ(model.compiler->compileExpression(real), nullptr);
    const auto lines = code(program, start, program.codeSize());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "clockLoad"), 2) << ::testing::PrintToString(lines);
}

TEST_F(ExpressionCode, ArrayListsMustHaveOneElementPerIndex)
{
    // Supplies both the array type with its four elements and the position that the lists carry
    // and the error must report.
    const QUILL::expression_t array = parse("a");
    const auto list = [&](int n) {
        std::vector<QUILL::expression_t> elements;
        for (int k = 0; k < n; ++k)
            elements.push_back(QUILL::expression_t::create_constant(k));
        return QUILL::expression_t::create_nary(QUILL::LIST, elements, array.get_position(), array.get_type());
    };
    EXPECT_NO_THROW(model.compiler->compileExpression(list(4)));
    // One element too few and one too many, so a check in only one direction would be noticed.
    for (int n : {3, 5}) {
        try {
            model.compiler->compileExpression(list(n));
            ADD_FAILURE() << n;
        } catch (const CompileError& failure) {
            EXPECT_STREQ(failure.what(), "$Wrong_number_of_elements_in_array_initialiser");
            EXPECT_EQ(failure.position(), array.get_position());
        }
    }
}

// The inner call is compiled while the outer one is under construction. If both used one result
// cell, the inner call would redirect the outer result.
TEST_F(ExpressionCode, NestedCallsKeepTheirOwnResultCells)
{
    Program& program = model.program();
    // Taken before compiling, this size is also the id of the next new variable. The outer call
    // makes its cell first, so that cell gets exactly this id, and the inner call gets the one
    // after it.
    const size_t registry = model.system->variables.size();
    const QUILL::expression_t call = parse("f(f(1))");
    const int32_t start = program.getAddress();
    Symbol* result = model.compiler->compileExpression(call);
    ASSERT_NE(result, nullptr);
    // Two calls, each with its own result cell.
    EXPECT_EQ(model.system->variables.size(), registry + 2);
    const auto lines = code(program, start, program.codeSize());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "call"), 2);
    // The outer call's result reference is stored again after its argument.
    const std::string outerId = "push " + std::to_string(registry);
    EXPECT_GE(std::count(lines.begin(), lines.end(), outerId), 3);
    // compileExpression leaves the two result cells in the registry, so the test removes them
    // itself.
    model.system->truncateVariables(static_cast<int32_t>(registry));
}

TEST_F(ExpressionCode, InsideAFunctionClockComparisonsAreValues)
{
    // No constraint instruction: the clock's value is loaded and compared.
    auto compiled = compileModel(
        withSystem("clock x; bool g() { if (x == 5) return true; if (x >= 7) return true; if (x < 2) return true; "
                   "if (x != 3) return true; return false; }"));
    // The listing starts at address 0, because the body of g was compiled with the model and not
    // by a call in this test.
    const auto lines = code(compiled.program(), 0, compiled.program().codeSize());
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("cexpr", 0), std::string::npos) << line;
    // Both x == 5 and x != 3 use doubleEQ. The doubleLE comes from x >= 7 with negated operands,
    // and the doubleLT from x < 2. Each of the four comparisons loads the clock once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "doubleEQ"), 2) << ::testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "doubleLE"), 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "doubleLT"), 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "clockLoad"), 4) << ::testing::PrintToString(lines);
}


}  // namespace
}  // namespace compiler_test
