#ifndef ZORVEL_COMPILER_FFI_FUNCTION_H
#define ZORVEL_COMPILER_FFI_FUNCTION_H

// The call interface of one external function that a model declares from a
// dynamic library. The model reader opened the library and looked the symbol
// up; here the declared function type is mapped onto libffi types once, and
// each call reads the arguments from the function's parameter variables,
// calls the native function and writes the result (and what the function
// wrote through reference parameters) back into variables.
//
// Construction refuses every parameter and result type that has no mapping
// (CompileError at the type's position), so a call never starts with an
// interface it cannot complete. Arrays passed by reference travel in buffers
// of the declared element count; strings and channel names are handed over
// as copies, so a library writing into them cannot change the model. One
// object serves one call at a time: buffers and temporaries are reused.

#include "model/document/position.h"
#include "model/document/type.h"

#include <ffi.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class EvaluationContext;
class System;
class Variable;

class FFIFunction
{
public:
    /// Computes a bound expression of an array parameter type at compile time.
    using BoundEvaluator = std::function<int32_t(const QUILL::expression_t&)>;

    /// `functionType` is the external function's type (child 0 the result,
    /// then the parameters); array bounds are evaluated with `evaluate` (the
    /// compiler's compile-time evaluation).
    FFIFunction(const QUILL::type_t& functionType, void* function, const BoundEvaluator& evaluate);
    FFIFunction(const FFIFunction&) = delete;
    FFIFunction& operator=(const FFIFunction&) = delete;
    virtual ~FFIFunction();

    size_t parameterCount() const { return parameters.size(); }
    /// The "return" variable, whose value is the registry id of the current
    /// call's result cells.
    void setReturnVariable(std::shared_ptr<Variable> variable) { returnVariable = std::move(variable); }
    /// The variable of parameter i that a call reads: a scalar's value, a
    /// reference's address holder, a record's second field.
    void setParameterVariable(size_t i, Variable* variable);

    /// One call with the arguments found in the parameter variables.
    void call(EvaluationContext& context, System& system, const QUILL::position_t& position);

private:
    struct Parameter
    {
        int32_t kind{0};  ///< ARRAY by reference, REF for another reference, else the type's kind
        union {
            int32_t integer;
            uint8_t byte;
            double real;
            int32_t halves[2];
        } value{};  ///< by-value argument
        int32_t elementKind{0};     ///< arrays by reference
        int32_t referencedKind{0};  ///< other references
        uint32_t elementCount{0};   ///< arrays by reference
        std::vector<unsigned char> buffer;  ///< array elements, or the text of a string or channel name
        void* pointer{nullptr};     ///< what a pointer argument passes
        union {
            int32_t integer;
            uint8_t byte;
            double real;
        } temporary{};  ///< what a scalar reference points at
        Variable* variable{nullptr};
        Variable* referenced{nullptr};  ///< the cell a scalar reference stands for, written back after the call
        QUILL::position_t position;     ///< of the parameter's type
    };

    void marshal(EvaluationContext& context, System& system, const QUILL::position_t& position);
    void storeResult(EvaluationContext& context, System& system, const QUILL::position_t& position, void* result);
    void writeBack(EvaluationContext& context, System& system, const QUILL::position_t& position);

    void* function;
    ffi_cif cif{};
    ffi_type returnType{};
    std::vector<ffi_type*> argumentTypes;
    std::vector<void*> argumentValues;
    std::vector<Parameter> parameters;
    std::shared_ptr<Variable> returnVariable;
    QUILL::position_t position;  ///< of the function type
};

#endif
