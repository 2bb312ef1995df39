// Calls per second of an external function through its libffi interface,
// with scalar arguments and with an array passed by reference.

#include "compiler/ffi_function.h"
#include "system/evaluation_context.h"
#include "system/system.h"
#include "system/variable.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <vector>

extern "C" {
// Native functions of this program, called the way a model's library function is.
int bench_add(int x, int y) { return x + y; }
// Changes the caller's array in place and returns nothing. The bound 10 has to agree with the
// index range 0 to 9 declared for the parameter in the array benchmark.
void bench_add_index(int* a)
{
    for (int j = 0; j < 10; ++j)
        a[j] += j;
}
}

namespace {

using QUILL::expression_t;
using QUILL::type_t;

constexpr int32_t int32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t int32Max = std::numeric_limits<int32_t>::max();

// Turns an array bound into a number for FFIFunction. Reading the value directly is enough because
// the bounds here are constant expressions.
int32_t constantBound(const expression_t& e) { return e.get_value(); }

// Makes an unnamed variable with the full int32 range and sets it. The raw pointer returned does
// not own the variable, so it must not be used after the system is gone.
Variable* cell(System& system, int32_t value)
{
    auto variable = system.makeSystemMetaVariable("", true, int32Min, int32Max, 0, false);
    variable->setValue(emptyEvaluationContext, value);
    return variable.get();
}

void BM_ExternalCallScalars(benchmark::State& state)
{
    auto system = std::make_shared<System>();
    const type_t integer = type_t::create_primitive(QUILL::INT);
    // The cast to void* drops the function's signature, so the declared type has to repeat it by
    // hand: two integers in, one integer out.
    FFIFunction ffi{type_t::create_external_function(integer, {integer, integer}, {"x", "y"}),
                    reinterpret_cast<void*>(&bench_add), constantBound};
    Variable* result = cell(*system, 0);
    // The result goes through an indirection: this variable holds the id of the result cell, and
    // the loop reads the sum, 20 + 22 = 42, from that cell.
    auto pointer = system->makeSystemMetaVariable("return", true, int32Min, int32Max, 0, false);
    pointer->setValue(emptyEvaluationContext, result->getId());
    ffi.setReturnVariable(pointer);
    ffi.setParameterVariable(0, cell(*system, 20));
    ffi.setParameterVariable(1, cell(*system, 22));
    for (auto _ : state) {
        ffi.call(emptyEvaluationContext, *system, {});
        benchmark::DoNotOptimize(result->getValue(emptyEvaluationContext));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ExternalCallScalars);

void BM_ExternalCallArrayReference(benchmark::State& state)
{
    auto system = std::make_shared<System>();
    const type_t integer = type_t::create_primitive(QUILL::INT);
    const type_t size = type_t::create_range(integer, expression_t::create_constant(0), expression_t::create_constant(9));
    const type_t array = type_t::create_array(integer, size).create_prefix(QUILL::REF);
    FFIFunction ffi{type_t::create_external_function(type_t::create_primitive(QUILL::VOID_TYPE), {array}, {"a"}),
                    reinterpret_cast<void*>(&bench_add_index), constantBound};
    std::vector<Variable*> cells;
    // The ten cells are made one after another, with no other variable between them, to stand for
    // the elements of one array.
    for (int j = 0; j < 10; ++j)
        cells.push_back(cell(*system, 0));
    // By reference, the parameter holds the id of the first cell rather than a value; the other
    // nine are not passed and are found by their position after it.
    ffi.setParameterVariable(0, cell(*system, cells[0]->getId()));
    for (auto _ : state)
        ffi.call(emptyEvaluationContext, *system, {});
    benchmark::DoNotOptimize(cells[9]->getValue(emptyEvaluationContext));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ExternalCallArrayReference);

}  // namespace
