// External function calls against the small library the test build makes:
// the marshalling of each supported type, the write-back of references and
// arrays, and the refusals of unsupported types at construction.

#include "compiler/ffi_function.h"
#include "fixtures.h"

#include "base/exceptions.h"
#include "system/evaluation_context.h"
#include "system/system.h"
#include "system/variable.h"

#include <limits>

namespace compiler_test {
namespace {

using QUILL::expression_t;

// Calls functions of a native library through FFIFunction and checks how arguments and results
// cross over. SetUp parses the imports into a document and makes a separate System that holds the
// variables. A test builds an FFIFunction with make, hands it cells as parameter variables, names
// a result cell with expectResultIn if there is a result, and only then calls. By-value scalars
// sit in the parameter cell itself, while references, arrays and texts are passed as the id of the
// variable meant. The last test calls nothing: it builds function types by hand and watches which
// ones the constructor refuses.
constexpr int32_t int32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t int32Max = std::numeric_limits<int32_t>::max();

// The signatures decide how each argument is converted, so they must agree with the library's own
// functions. The line with "channel_length =" binds a second model name to text_length, so the
// same native function is reached once with a string and once with a channel. The explicit
// std::string at the front is needed because two literals cannot be joined with +.
const std::string imports = std::string{"typedef struct { int lo; int hi; } pair_t;\n"} + "import \"" +
                            ZORVEL_FFI_LIBRARY +
                            "\" {\n"
                            "  int add_int(int x, int y); double mix(int x, double y); bool negate(bool b);\n"
                            "  int is_true(bool b); void twice_plus_one(int &r); void add_half(double &d);\n"
                            "  void set_flag(bool &b); void add_index(int &a[10]); void double_all(double &d[3]);\n"
                            "  void invert_all(bool &b[4]); int text_length(const string &s);\n"
                            "  int scribble(const string &s); int low_half(pair_t p); int high_half(pair_t p);\n"
                            "  pair_t make_pointer(int lo, int hi); void count_call(); int call_count();\n"
                            "  channel_length = int text_length(chan &c);\n"
                            "};\n"
                            "chan named_channel;\n";

/// Bounds as the type checker leaves them: constants and sums of constants.
int32_t constantValue(const expression_t& e)
{
    // The tree is folded recursively: 10 - 1 is a MINUS over two constants and gives 9. Any other
    // kind marks the test as failed but still returns 0, so the caller carries on with that bound.
    switch (e.get_kind()) {
    case QUILL::CONSTANT: return e.get_value();
    case QUILL::MINUS: return constantValue(e[0]) - constantValue(e[1]);
    case QUILL::PLUS: return constantValue(e[0]) + constantValue(e[1]);
    case QUILL::UNARY_MINUS: return -constantValue(e[0]);
    default: ADD_FAILURE() << "bound " << e.str(); return 0;
    }
}

// Cells made one after another get consecutive ids, and the array and record tests build on that.
// Making another variable in between would shift the elements.
class ExternalCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        document = load(withSystem(imports));
        system = std::make_shared<System>();
        // The first channel of this system, with id 1, which the text test later stores in a cell.
        // The document's own channel declaration does not create it, since nothing is compiled
        // here.
        system->addChannel(false, false, "named_channel");
        // This is a copy, so a string added to the document later is not seen until the list is
        // assigned again.
        system->documentStrings = document->strings;
    }

    const QUILL::function_t& function(const std::string& name)
    {
        // Names are compared one by one, and a misspelt name ends in an exception that shows it,
        // so no test continues with a wrong function.
        for (const QUILL::function_t& f : document->globals.functions)
            if (f.symbol.get_name() == name)
                return f;
        throw std::logic_error{"no function " + name};
    }

    std::unique_ptr<FFIFunction> make(const std::string& name)
    {
        const QUILL::function_t& f = function(name);
        // Only imported functions have a body of this kind, so name has to be one from the import
        // block. The statement carries the native function pointer, the symbol's type tells how to
        // convert, and constantValue works out the array bounds.
        const auto* block = dynamic_cast<const QUILL::ExternalBlockStatement*>(f.body.get());
        return std::make_unique<FFIFunction>(f.symbol.get_type(), block->function, constantValue);
    }

    /// An integer cell as the compiler makes them for parameters and results.
    Variable* cell(int32_t value = 0)
    {
        // The local handle ends with this method, so the returned raw pointer relies on the system
        // keeping the variable. It can be used as long as the fixture's system lives.
        auto variable = system->makeSystemMetaVariable("", true, int32Min, int32Max, 0, false);
        variable->setValue(emptyEvaluationContext, value);
        return variable.get();
    }
    Variable* realCell(double value = 0)
    {
        auto variable = system->makeSystemMetaFPVariable("", true, value, false);
        return variable.get();
    }
    /// The result cell and the "return" variable that points at it.
    void expectResultIn(FFIFunction& ffi, Variable* result)
    {
        // The result is reached in two steps: "return" holds the id of the result cell, and the
        // call writes to the variable with that id. This helper makes a variable of its own, so a
        // result of several cells must be complete before it is called.
        auto pointer = system->makeSystemMetaVariable("return", true, int32Min, int32Max, 0, false);
        pointer->setValue(emptyEvaluationContext, result->getId());
        ffi.setReturnVariable(pointer);
    }
    int32_t value(Variable* v) { return v->getValue(emptyEvaluationContext); }
    double real(Variable* v) { return v->getDoubleValue(emptyEvaluationContext); }
    void call(FFIFunction& ffi) { ffi.call(emptyEvaluationContext, *system, {}); }

    // Must outlive the calls, because function returns references into it and make reads the
    // function pointers from its statements.
    std::unique_ptr<QUILL::Document> document;
    std::shared_ptr<System> system;
};

TEST_F(ExternalCalls, ScalarsByValue)
{
    auto add = make("add_int");
    Variable* sum = cell();
    expectResultIn(*add, sum);
    add->setParameterVariable(0, cell(40));
    add->setParameterVariable(1, cell(2));
    call(*add);
    EXPECT_EQ(value(sum), 42);

    auto mix = make("mix");
    Variable* mixed = realCell();
    expectResultIn(*mix, mixed);
    mix->setParameterVariable(0, cell(1));
    mix->setParameterVariable(1, realCell(2.5));
    call(*mix);
    EXPECT_EQ(real(mixed), 12.5);

    auto negate = make("negate");
    auto truth = make("is_true");
    Variable* flag = cell();
    Variable* seven = cell();
    expectResultIn(*negate, flag);
    expectResultIn(*truth, seven);
    negate->setParameterVariable(0, cell(0));
    // The bool argument is stored as 5, so the call is tried with a true value other than 1. The
    // result is a plain int, and its 7 must arrive unchanged.
    truth->setParameterVariable(0, cell(5));
    call(*negate);
    call(*truth);
    EXPECT_EQ(value(flag), 1);
    EXPECT_EQ(value(seven), 7);
}

// The parameter cell holds the id of the target, not its value. The call reads the target through
// that id and stores the changed value back: 3 becomes 2 * 3 + 1 = 7, and 1.25 becomes 1.75. The
// bool goes from 1 to 0.
TEST_F(ExternalCalls, ScalarReferencesAreWrittenBack)
{
    Variable* r = cell(3);
    auto twice = make("twice_plus_one");
    twice->setParameterVariable(0, cell(r->getId()));
    call(*twice);
    EXPECT_EQ(value(r), 7);

    Variable* d = realCell(1.25);
    auto half = make("add_half");
    half->setParameterVariable(0, cell(d->getId()));
    call(*half);
    EXPECT_EQ(real(d), 1.75);

    Variable* b = cell(1);
    auto flip = make("set_flag");
    flip->setParameterVariable(0, cell(b->getId()));
    call(*flip);
    EXPECT_EQ(value(b), 0);
}

TEST_F(ExternalCalls, ArraysTravelInBuffersOfTheDeclaredCount)
{
    // Only the id of the first element is passed, so the ten cells must be made in one run. The
    // library adds the index to each element: a[3] goes from 300 to 303, which is 101 * 3.
    std::vector<Variable*> a;
    for (int j = 0; j < 10; ++j)
        a.push_back(cell(100 * j));
    // Made right after the tenth element so that it takes the next id. Writing back one element
    // too many would replace its -1.
    Variable* after = cell(-1);
    auto add = make("add_index");
    add->setParameterVariable(0, cell(a[0]->getId()));
    call(*add);
    for (int j = 0; j < 10; ++j)
        EXPECT_EQ(value(a[static_cast<size_t>(j)]), 101 * j);
    EXPECT_EQ(value(after), -1) << "nothing past the declared elements";

    std::vector<Variable*> d;
    for (int j = 0; j < 3; ++j)
        d.push_back(realCell(0.5 + j));
    // The same route with doubles: the last element starts as 0.5 + 2 = 2.5 and comes back as 5.0.
    auto doubled = make("double_all");
    doubled->setParameterVariable(0, cell(d[0]->getId()));
    call(*doubled);
    EXPECT_EQ(real(d[2]), 5.0);

    std::vector<Variable*> b;
    for (int j = 0; j < 4; ++j)
        b.push_back(cell(j % 2));
    // The cells start as 0, 1, 0, 1, so each one must change, and a missing write-back shows at
    // any position.
    auto inverted = make("invert_all");
    inverted->setParameterVariable(0, cell(b[0]->getId()));
    call(*inverted);
    EXPECT_EQ((std::vector<int32_t>{value(b[0]), value(b[1]), value(b[2]), value(b[3])}),
              (std::vector<int32_t>{1, 0, 1, 0}));
}

TEST_F(ExternalCalls, TextsArePassedAsCopies)
{
    document->strings.push_back("four");
    // The system took its list in SetUp, so it has to be assigned again before an index to the new
    // string is valid.
    system->documentStrings = document->strings;
    const auto index = static_cast<int32_t>(system->documentStrings.size() - 1);
    // Two steps lead to the text: the parameter holds the id of this variable, and this variable
    // holds the index into documentStrings.
    Variable* text = cell(index);
    auto scribble = make("scribble");
    Variable* length = cell();
    expectResultIn(*scribble, length);
    scribble->setParameterVariable(0, cell(text->getId()));
    call(*scribble);
    EXPECT_EQ(value(length), 4);
    // The function changes the characters it receives, so an unchanged list entry shows that it
    // worked on a buffer of its own.
    EXPECT_EQ(system->documentStrings.back(), "four") << "the library wrote into a copy";

    // The variable holds channel id 1, and the library receives that channel's name as text. The
    // expected length is that of "named_channel", 13.
    Variable* channel = cell(1);
    auto named = make("channel_length");
    Variable* nameLength = cell();
    expectResultIn(*named, nameLength);
    named->setParameterVariable(0, cell(channel->getId()));
    call(*named);
    EXPECT_EQ(value(nameLength), static_cast<int32_t>(std::string{"named_channel"}.size()));
}

TEST_F(ExternalCalls, RecordsArePointersInTwoHalves)
{
    // The two halves must be made directly after each other, low half first. Both values have a
    // clear top bit, so they read back as the same positive int32_t.
    Variable* lo = cell(0x12345678);
    Variable* hi = cell(0x0badf00d);
    auto low = make("low_half");
    auto high = make("high_half");
    Variable* lowResult = cell();
    Variable* highResult = cell();
    expectResultIn(*low, lowResult);
    expectResultIn(*high, highResult);
    // The record's variable is its second field; the first lies just before it.
    low->setParameterVariable(0, hi);
    // Both functions get the same record, and each returns one half, so swapped halves would fail
    // both checks.
    high->setParameterVariable(0, hi);
    call(*low);
    call(*high);
    EXPECT_EQ(value(lowResult), 0x12345678);
    EXPECT_EQ(value(highResult), 0x0badf00d);
    (void)lo;

    auto make_pointer = make("make_pointer");
    Variable* first = cell();
    // Has to be made before expectResultIn, whose own variable would otherwise take the id right
    // after first. A record result is named by its first field, unlike a record parameter, which
    // is named by its second.
    Variable* second = cell();
    expectResultIn(*make_pointer, first);
    // A negative low half sets all its upper bits. If they spread when the halves are joined, the
    // high half would not come back as 9.
    make_pointer->setParameterVariable(0, cell(-2));
    make_pointer->setParameterVariable(1, cell(9));
    call(*make_pointer);
    EXPECT_EQ(value(first), -2);
    EXPECT_EQ(value(second), 9);
}

TEST_F(ExternalCalls, VoidFunctionsStoreNothing)
{
    auto counted = make("count_call");
    auto count = make("call_count");
    Variable* calls = cell();
    expectResultIn(*count, calls);
    call(*count);
    // The counter lives in the library and may already have been raised, so only the difference is
    // checked. No result variable is set for counted, because a void function has nothing to
    // store.
    const int32_t before = value(calls);
    call(*counted);
    call(*counted);
    call(*count);
    EXPECT_EQ(value(calls), before + 2);
}

TEST(ExternalFunctionTypes, UnsupportedTypesAreRefusedAtConstruction)
{
    using QUILL::type_t;
    const auto integer = type_t::create_primitive(QUILL::INT);
    const auto real = type_t::create_primitive(QUILL::DOUBLE);
    // The bounds 0 and 2 describe three elements and are plain constants, which constantValue can
    // fold.
    const auto size = type_t::create_range(integer, expression_t::create_constant(0), expression_t::create_constant(2));
    const auto array = type_t::create_array(integer, size);
    const auto nestedArray = type_t::create_array(array, size);
    const auto triple = type_t::create_record({integer, integer, integer}, {"a", "b", "c"});
    const auto pair = type_t::create_record({integer, integer}, {"a", "b"});
    const auto text = type_t::create_primitive(QUILL::STRING);
    const auto nothing = type_t::create_primitive(QUILL::VOID_TYPE);
    const auto ref = [](const type_t& t) { return t.create_prefix(QUILL::REF); };
    const struct
    {
        const char* name;
        type_t result;
        std::vector<type_t> parameters;
        // An empty message marks a type that must be accepted. The accepted row combines the forms
        // allowed together: a scalar, an array by reference, a two-field record by value and a
        // string by reference.
        const char* message;
    } cases[] = {
        {"array by value", nothing, {array}, "Array must be sent as reference"},
        {"reference result", ref(integer), {}, "Return of reference-type from external function is not supported"},
        {"text result", text, {}, "Return type from external function is not supported"},
        {"three-field record", nothing, {triple},
         "Records are currently used for external pointers - thus must have one integer-field for 32 bit platform, "
         "two for a 64 bit platform."},
        {"reference to a record", nothing, {ref(pair)}, "Passing to external function of this type is not supported"},
        {"array of arrays", nothing, {ref(nestedArray)}, "Array type not supported for FFI"},
        {"clock array by value", nothing, {type_t::create_array(type_t::create_primitive(QUILL::CLOCK), size)},
         "Array must be sent as reference"},
        {"supported", real, {integer, ref(array), pair, ref(text)}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names(c.parameters.size(), "p");
        const type_t function = type_t::create_external_function(c.result, c.parameters, names);
        try {
            // The null function pointer is enough because the types are examined in the
            // constructor and the object is never called.
            FFIFunction ffi{function, nullptr, constantValue};
            // Reached only when nothing was thrown, so a row that expects a refusal fails here by
            // comparing its message with the empty one.
            EXPECT_STREQ("", c.message) << c.name;
            EXPECT_EQ(ffi.parameterCount(), c.parameters.size());
        } catch (const CompileError& failure) {
            EXPECT_STREQ(failure.what(), c.message) << c.name;
        }
    }
}

}  // namespace
}  // namespace compiler_test
