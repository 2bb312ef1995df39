// ecall through the external-function table, against the small library of
// the test build.

#include "../fixtures.h"
#include "compiler/ffi_function.h"
#include "machine.h"
#include "model/document/statement.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

namespace {

using namespace bytecodetest;

constexpr int32_t int32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t int32Max = std::numeric_limits<int32_t>::max();

// Reads an argument expression for FFIFunction; an expression that is not a constant counts as 0.
int32_t constantValue(const QUILL::expression_t& e)
{
    return e.get_kind() == QUILL::CONSTANT ? e.get_value() : 0;
}

TEST(Ecall, CallsTheFunctionOfTheEntryVariableAndKeepsTheStack)
{
    auto document = compiler_test::load(compiler_test::withSystem(
        std::string{"import \""} + ZORVEL_FFI_LIBRARY + "\" { int add_int(int x, int y); };\n"));
    const QUILL::function_t& add = document->globals.functions.front();
    const auto* body = dynamic_cast<const QUILL::ExternalBlockStatement*>(add.body.get());
    ASSERT_NE(body, nullptr);

    // Each cell is an unnamed variable that spans the whole int32 range, so no value or variable
    // number stored in it can be out of range.
    Machine m;
    auto cell = [&](int32_t value) {
        auto variable = m.system->makeSystemMetaVariable("", true, int32Min, int32Max, value, false);
        variable->setValue(emptyEvaluationContext, value);
        return variable;
    };
    auto x = cell(40);
    auto y = cell(2);
    auto result = cell(0);
    // The return variable does not receive the sum itself. It holds the number of result, and the
    // call writes through that number, so 42 appears in result.
    auto pointer = cell(result->getId());
    auto* function = new FFIFunction(add.symbol.get_type(), body->function, constantValue);
    function->setParameterVariable(0, x.get());
    function->setParameterVariable(1, y.get());
    function->setReturnVariable(pointer);
    EXPECT_EQ(m.program->addExternalFunction(function), 0);
    auto entry = cell(0);  // the function's entry variable holds its table index

    // The 9 lies beneath the entry variable's number. ecall takes the number and adds nothing, so
    // only the 9 is left at halt.
    const int32_t start = m.emit({{op::push, {9}}, {op::push, {entry->getId()}}, {op::ecall}, {op::halt}});
    EXPECT_EQ(m.run(emptyEvaluationContext, start), stack({9}));
    EXPECT_EQ(result->getValue(emptyEvaluationContext), 42);

    // A second function gets the next index; an index outside the table is refused.
    auto* again = new FFIFunction(add.symbol.get_type(), body->function, constantValue);
    again->setParameterVariable(0, x.get());
    // Both parameters are x, so this function gives 40 + 40 = 80 and cannot be mistaken for the
    // first one's 42.
    again->setParameterVariable(1, x.get());
    again->setReturnVariable(pointer);
    EXPECT_EQ(m.program->addExternalFunction(again), 1);
    // The code at start is unchanged; the new value of the entry variable alone selects the second
    // function.
    ASSERT_TRUE(entry->setValue(emptyEvaluationContext, 1));
    EXPECT_EQ(m.run(emptyEvaluationContext, start), stack({9}));
    EXPECT_EQ(result->getValue(emptyEvaluationContext), 80);
    ASSERT_TRUE(entry->setValue(emptyEvaluationContext, 2));
    // Two functions fill indices 0 and 1, so 2 is the first index outside. The error's position 2
    // is that of ecall, the third instruction.
    EXPECT_EQ(m.run(emptyEvaluationContext, start), error("No external function 2", 2));
}

}  // namespace
