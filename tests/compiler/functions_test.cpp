// User functions: hidden variables, the access table, the hooks and their
// checks, and the end of functions with a result.

#include "compiler_fixture.h"

#include "model/parser/model_loading.h"

namespace compiler_test {
namespace {

// Compiles small models with user functions and checks what the compiler leaves behind: the hook
// lists, the table of variables each function reads and writes, the emitted code and the values of
// calls. Most tests get a finished model from compileModel, then parse a call against its document
// and evaluate it. One test instead alters the loaded document and drives SystemCompiler by hand,
// where compile has to run before evaluateConstant. The hook rows show the rules side by side: no
// result, no parameters, and only meta variables for constructors and destructors, while begin
// hooks may write state variables.
TEST(Functions, HooksAreCheckedAndRegistered)
{
    const struct
    {
        const char* declarations;
        // Compared as a whole, with empty text standing for a model that must compile.
        const char* error;
        size_t begin;
        size_t construct;
    } cases[] = {
        {"void __ON_BEGIN__() {}", "", 1, 0},
        {"int __ON_END__() { return 1; }", "$Initializer_and_deinitializers_must_be_void@?", 0, 0},
        {"void __ON_END__(int a) {}", "$Initializer_and_deinitializers_must_not_accept_arguments@?", 0, 0},
        {"int g; void __ON_CONSTRUCT__() { g = 1; }",
         "$Constructor_and_destructor_must_not_read_or_write_state_variables@?", 0, 0},
        {"meta int g; void __ON_CONSTRUCT__() { g = 1; }", "", 0, 1},
        {"int g; void __ON_BEGIN__() { g = 1; }", "", 1, 0},
        {"clock x; void __ON_DESTRUCT__() { x = 0; }",
         "$Constructor_and_destructor_must_not_read_or_write_state_variables@?", 0, 0},
    };
    for (const auto& c : cases) {
        const std::string text = withSystem(c.declarations);
        EXPECT_EQ(compileError(text), c.error) << c.declarations;
        // A refused model has no hooks to count, so the counts in its row are never looked at.
        if (*c.error != '\0')
            continue;
        auto model = compileModel(text);
        EXPECT_EQ(model.system->beginHooks.size(), c.begin) << c.declarations;
        EXPECT_EQ(model.system->constructHooks.size(), c.construct) << c.declarations;
    }
}

TEST(Functions, AHookInATemplateIsRegisteredPerProcess)
{
    // The parameter k is left open in the system line, so T stands for one process per value 0, 1
    // and 2. Each brings its own copy of the hook, hence three entries.
    auto model = compileModel("process T(const int[0,2] k) { void __ON_BEGIN__() {} state s; init s; }\nsystem T;\n");
    EXPECT_EQ(model.system->beginHooks.size(), 3u);
}

TEST(Functions, ParametersAndTheAccessTable)
{
    auto model = compileModel("int g; int h;\nint touch() { g = 1; return h; }\nvoid none() {}\n"
                              "process P() { int f(int[0,3] a) { return a + g; } state s; init s; }\nsystem P;\n");
    const Variable* a = variableNamed(*model.system, "P.f::a");
    ASSERT_NE(a, nullptr);
    // The parameter becomes a hidden variable that keeps its declared range, here 0 to 3 from
    // int[0,3].
    EXPECT_NE(dumpLine(*a).find(":sys_meta:0:3:"), std::string::npos) << dumpLine(*a);
    EXPECT_NE(variableNamed(*model.system, "return"), nullptr);
    const int32_t g = variableNamed(*model.system, "g")->getId();
    const int32_t h = variableNamed(*model.system, "h")->getId();
    // The lookup gives null for a function without an entry, so it is checked before the sets are
    // used.
    ASSERT_NE(model.compiler->functionWrites("touch"), nullptr);
    EXPECT_TRUE(model.compiler->functionWrites("touch")->contains(g));
    EXPECT_TRUE(model.compiler->functionReads("touch")->contains(h));
    EXPECT_EQ(model.compiler->functionReads("none"), nullptr) << "a function touching nothing has no entry";
    ASSERT_NE(model.compiler->functionReads("P.f"), nullptr);
    EXPECT_TRUE(model.compiler->functionReads("P.f")->contains(g));
    // A function local to a process is found under its qualified name and also under its plain
    // one.
    EXPECT_TRUE(model.compiler->functionReads("f")->contains(g));
}

TEST(Functions, VoidFunctionsEndInReturn)
{
    auto model = compileModel(withSystem("void v() {} int r() { return 1; }"));
    const Program& program = model.program();
    const auto lines = code(program, 0, program.codeSize());
    // One "return" comes from the statement in r, the other is added for v, whose body is empty.
    // Without it, execution would run on into whatever code follows.
    EXPECT_GE(std::count(lines.begin(), lines.end(), "return"), 2);
}

TEST(Functions, AFunctionWithAResultNeverRunsOffItsEnd)
{
    // A body the type checker would refuse, given to the compiler directly.
    auto document = load(withSystem("int r(int p) { if (p > 0) return 1; return 2; }"));
    for (QUILL::function_t& function : document->globals.functions) {
        if (function.symbol.get_name() != "r")
            continue;
        // The final "return 2" is removed after type checking, so r(0) skips the if and reaches
        // the end of the body, while r(1) still returns normally.
        function.body->statements.pop_back();
    }
    SystemCompiler compiler{*document};
    compiler.compile(0);
    const QUILL::expression_t call = parseSingleExpression("r(0)", document.get(), true);
    try {
        compiler.evaluateConstant(call);
        ADD_FAILURE() << "ran off the end";
    } catch (const CannotEvaluateExpression& failure) {
        EXPECT_STREQ(failure.what(), "function ended without return");
        // The error must carry a usable position, so that the message can point into the model.
        EXPECT_FALSE(failure.getPosition().isUnknown());
    }
    // Evaluated after the failure on purpose of order: the same compiler must still give the right
    // value once an evaluation has been broken off.
    EXPECT_EQ(compiler.evaluateConstant(parseSingleExpression("r(1)", document.get(), true)), 1);
}

// Several values depend on one detail of a statement. loops(12) is 1209 because do-while runs once
// before testing: b drops from 10 to 9, and 9 > 12 is false. cells() is 4 + 7 + 6 + 5 = 22 only if
// w = v copies the array, so that writing w[1] leaves v[1] at 5. viaReference(3) doubles twice
// through the reference, 3 to 6 to 12.
TEST(Functions, BodiesRunEveryStatementForm)
{
    const std::string declarations =
        "int total(int n) { int s = 0; int k; for (k = 0; k <= n; k++) s += k; return s; }\n"
        "int fact(int n) { int r = 1; while (n > 1) { r = r * n; n--; } return r; }\n"
        "int sign(int x) { if (x < 0) return -1; else if (x == 0) return 0; return 1; }\n"
        "int loops(int n) { int a = 0; int b = 10; while (a < n) a++; do { b--; } while (b > n); return a * 100 + b; }\n"
        "int each() { int t = 0; for (k : int[2,4]) t = t * 10 + k; return t; }\n"
        "int cells() { int v[3] = {4, 5, 6}; int w[3]; w = v; w[1] = 7; return w[0] + w[1] + w[2] + v[1]; }\n"
        "void twice(int &r) { r = 2 * r; }\n"
        "int viaReference(int x) { int y = x; twice(y); twice(y); return y; }\n"
        "double half(double x) { double h = x / 2.0; return h; }\n"
        "bool positive(int x) { bool b = x > 0; return b; }\n"
        "int blocks(int x) { int r = 1; { int r2 = x + 1; r = r2 * 2; } return r; }\n";
    auto model = compileModel(withSystem(declarations));
    const struct
    {
        const char* call;
        double value;
    } cases[] = {
        {"total(0)", 0},      {"total(10)", 55},      {"fact(1)", 1},           {"fact(6)", 720},
        {"loops(3)", 303},    {"loops(0)", 0},      {"loops(12)", 1209},      {"each()", 234},
        {"cells()", 22},      {"viaReference(3)", 12}, {"half(5.0) * 2.0", 5}, {"half(-1.0)", -0.5},
        {"sign(-4)", -1},     {"sign(0)", 0},       {"sign(9)", 1},           {"positive(3)", 1},   {"positive(-3)", 0},  {"blocks(4)", 10},
    };
    for (const auto& c : cases) {
        const QUILL::expression_t call = parseSingleExpression(c.call, model.document.get(), true);
        ASSERT_TRUE(model.document->errors.empty()) << c.call << ": " << model.document->errors.back().message;
        // The type of the call picks the evaluator. Both results fit one double column, since a
        // double holds every 32-bit integer exactly.
        const double value = SystemCompiler::isDouble(call) ? model.compiler->evaluateDoubleConstant(call)
                                                            : model.compiler->evaluateConstant(call);
        EXPECT_EQ(value, c.value) << c.call;
    }
}

TEST(Functions, CompileTimeCallsLeaveNoVariablesBehind)
{
    auto model = compileModel(withSystem("int twice(int v) { return 2 * v; } const int K = twice(3);"));
    // Measured after the model is complete, so the call twice(3) behind K is already done and only
    // the next evaluation can change the sizes.
    const size_t registry = model.system->variables.size();
    const size_t code = static_cast<size_t>(model.program().codeSize());
    EXPECT_EQ(model.compiler->evaluateConstant(parseSingleExpression("twice(4)", model.document.get(), true)), 8);
    // Evaluating a constant needs a result cell and some code for a moment. Both must be gone
    // afterwards, or ids and addresses handed out later would depend on how many constants were
    // evaluated.
    EXPECT_EQ(model.system->variables.size(), registry);
    EXPECT_EQ(static_cast<size_t>(model.program().codeSize()), code);
}

}  // namespace
}  // namespace compiler_test
