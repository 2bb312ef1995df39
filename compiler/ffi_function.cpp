/*
 * Calls a native function through libffi on behalf of a model whose values live in system
 * variables. The constructor turns the model's function type into libffi types and fixed argument
 * slots, and refuses types it cannot pass. On each call, marshal copies variable values into those
 * slots, ffi_call runs, storeResult puts the result in the cell named by returnVariable, and
 * writeBack copies referenced data into the model. Parameter variables, and returnVariable for a
 * non-void function, must be set before the call.
 */
#include "compiler/ffi_function.h"

#include "base/exceptions.h"
#include "system/basic_expressions.h"
#include "system/evaluation_context.h"
#include "system/evaluation_errors.h"
#include "system/system.h"
#include "system/variable.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace QUILL;

namespace {

// The Variable::getKind() value for which writeBack still stores array elements even when the
// variable reports itself constant.
constexpr int32_t clockVariableKind = 2;
const char* const unsupportedPassing = "Passing to external function of this type is not supported";
const char* const unsupportedWriteBack = "Passing of such type to external function passing is not supported";

/// The type under its const and label wrappers.
type_t unwrapped(type_t type)
{
    // The size test ends the walk at a wrapper without a child, so get_sub(0) is not asked for
    // something absent.
    while ((type.get_kind() == CONSTANT || type.get_kind() == LABEL) && type.size() > 0)
        type = type.get_sub(0);
    return type;
}

/// The kind a parameter of the type is handled as: channels behind their
/// urgent and broadcast prefixes count as channels.
kind_t handledKind(const type_t& type)
{
    const type_t inner = unwrapped(type);
    // References are ruled out first, so a reference to a channel stays REF and is passed by
    // pointer.
    if (inner.get_kind() != REF && inner.is(CHANNEL))
        return CHANNEL;
    return inner.get_kind();
}

// Chooses the libffi type for a parameter or result, or throws at the type's own position. The
// shared ffi_type addresses double as markers: the constructor compares against &ffi_type_sint8 to
// refuse text and channel results, and writeBack compares against &ffi_type_pointer to find
// arguments that may carry data back.
ffi_type* mapType(const type_t& type)
{
    const type_t inner = unwrapped(type);
    const position_t& at = type.get_position();
    switch (handledKind(type)) {
    case VOID_TYPE: return &ffi_type_void;
    case INT:
    case RANGE: return &ffi_type_sint32;
    case DOUBLE:
    case CLOCK: return &ffi_type_double;
    case BOOL: return &ffi_type_uint8;
    case STRING:
    case CHANNEL: return &ffi_type_sint8;
    case REF: {
        const type_t referenced = unwrapped(inner.size() > 0 ? inner.get_sub(0) : type_t{});
        if (referenced.get_kind() == ARRAY || referenced.get_kind() == STRING)
            return &ffi_type_pointer;
        // The recursion checks what is referenced. A reference to an int maps to sint32 inside and
        // is accepted; a reference to a record or to another reference maps to a pointer inside
        // and is refused.
        if (mapType(referenced) == &ffi_type_pointer)
            throw CompileError{unsupportedPassing, at};
        return &ffi_type_pointer;
    }
    case RECORD:
        // A record stands for a native pointer carried in two 32-bit fields;
        // any other shape would read cells that are not the record's.
        if (inner.size() != 2)
            throw CompileError{"Records are currently used for external pointers - thus must have one integer-field "
                               "for 32 bit platform, two for a 64 bit platform.",
                               at};
        return &ffi_type_pointer;
    case ARRAY: throw CompileError{"Array must be sent as reference", at};
    default: throw CompileError{unsupportedPassing, at};
    }
}

// Bytes one array element takes in the native buffer, with 0 meaning the kind cannot be an
// element. A record takes 8 because it is two 32-bit halves. The offsets in marshal and writeBack
// repeat these sizes by hand, so change them together.
size_t elementBytes(int32_t kind)
{
    switch (kind) {
    case DOUBLE:
    case CLOCK:
    case RECORD: return 8;
    case INT:
    case RANGE: return 4;
    case BOOL: return 1;
    default: return 0;
    }
}

// Resolves a variable id that came from model data or from id arithmetic. The id is 64-bit so that
// a sum such as first + j can pass the 32-bit limit and be rejected here instead of wrapping to
// some other variable.
Variable& cellAt(System& system, int64_t id, const position_t& position)
{
    Variable* cell = id >= 0 && id <= std::numeric_limits<int32_t>::max() ? system.getVariable(static_cast<int32_t>(id))
                                                                           : nullptr;
    if (cell == nullptr)
        throw CompileError{unsupportedWriteBack, position};
    return *cell;
}

// Turns a refused assignment into an evaluation error, so a native value outside the variable's
// range stops the evaluation instead of being dropped.
void store(Variable& variable, EvaluationContext& context, int32_t value, const position_t& position)
{
    if (!variable.setValue(context, value, position))
        throw CannotEvaluateExpression{"Assignment of value '" + std::to_string(value) + "' to variable '" +
                                           variable.getName() + "' is out of range",
                                       position};
}

}  // namespace

// Sub-type 0 is the result and sub-types 1 to n are the parameters, so a type with three sub-types
// describes a function of two arguments. An empty type counts as void without parameters, and the
// size test keeps the subtraction from wrapping below zero.
FFIFunction::FFIFunction(const type_t& functionType, void* function, const BoundEvaluator& evaluate):
    function{function}, position{functionType.get_position()}
{
    const size_t count = functionType.size() > 0 ? functionType.size() - 1 : 0;
    // All three vectors get their final size here because argumentValues will hold addresses
    // inside parameters, and libffi keeps the address of the argumentTypes data. Growing either
    // one later would leave those pointers dangling.
    parameters.resize(count);
    argumentTypes.resize(count);
    argumentValues.resize(count);

    const type_t result = functionType.size() > 0 ? functionType.get_sub(0) : type_t::create_primitive(VOID_TYPE);
    ffi_type* mappedResult = mapType(result);
    // Needs its own check because mapType accepts references and gives them the same pointer type
    // as records. After it, a pointer result can be taken to be a record, which storeResult splits
    // over two cells.
    if (handledKind(result) == REF)
        throw CompileError{"Return of reference-type from external function is not supported", position};
    // Checked here, before any call: a text or channel result has no cell to go to.
    if (mappedResult == &ffi_type_sint8)
        throw CompileError{"Return type from external function is not supported", position};
    // This is a copy, so later code tests returnType.type rather than comparing addresses with the
    // libffi globals.
    returnType = *mappedResult;

    for (size_t i = 0; i < count; ++i) {
        const type_t type = functionType.get_sub(i + 1);
        Parameter& parameter = parameters[i];
        parameter.position = type.get_position();
        argumentTypes[i] = mapType(type);
        const type_t inner = unwrapped(type);
        if (inner.get_kind() == REF) {
            const type_t referenced = unwrapped(inner.get_sub(0));
            if (referenced.get_kind() == ARRAY) {
                parameter.kind = ARRAY;
                const auto [lower, upper] = referenced.get_array_size().get_range();
                // Bounds are inclusive: 0 to 9 gives 9 - 0 + 1 = 10 elements. The arithmetic is
                // 64-bit so the subtraction cannot overflow, and an upper bound below the lower
                // one ends up as zero elements.
                const int64_t elements = int64_t{evaluate(upper)} - evaluate(lower) + 1;
                parameter.elementCount = static_cast<uint32_t>(std::max<int64_t>(elements, 0));
                parameter.elementKind = unwrapped(referenced.get_element_type()).get_kind();
                const size_t bytes = elementBytes(parameter.elementKind);
                if (bytes == 0)
                    throw CompileError{"Array type not supported for FFI", position};
                // The extra byte keeps the buffer non-empty for an array of zero elements, so
                // data() still yields a usable address. Ten ints take 4 * 10 + 1 = 41 bytes.
                parameter.buffer.assign(bytes * parameter.elementCount + 1, 0);
                parameter.pointer = parameter.buffer.data();
            } else {
                parameter.kind = REF;
                parameter.referencedKind = handledKind(referenced);
            }
            // libffi wants the address of each argument's value, and here the value is itself a
            // pointer. Storing the address of the pointer field lets marshal aim it elsewhere on
            // each call without touching argumentValues.
            argumentValues[i] = &parameter.pointer;
        } else {
            parameter.kind = handledKind(type);
            argumentValues[i] = &parameter.value;
        }
    }

    // The prepared cif refers to returnType and argumentTypes instead of copying them, which is
    // why both are members that live as long as it does.
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(count), &returnType, argumentTypes.data()) != FFI_OK)
        throw CompileError{"Failed to prepare the external function", position};
}

FFIFunction::~FFIFunction() = default;

// An index past the last parameter is ignored. A parameter left without a variable makes marshal
// throw before the native function runs.
void FFIFunction::setParameterVariable(size_t i, Variable* variable)
{
    if (i < parameters.size())
        parameters[i].variable = variable;
}

// Fills the slots that argumentValues already points to. By-value parameters take the variable's
// own value, while for arrays and references the variable holds the id of the first or referenced
// cell, which cellAt looks up.
void FFIFunction::marshal(EvaluationContext& context, System& system, const position_t& at)
{
    for (Parameter& parameter : parameters) {
        if (parameter.variable == nullptr)
            throw CompileError{unsupportedWriteBack, at};
        Variable& variable = *parameter.variable;
        parameter.referenced = nullptr;
        switch (parameter.kind) {
        case INT:
        case RANGE: parameter.value.integer = variable.getValue(context, at); break;
        case BOOL: parameter.value.byte = variable.getValue(context, at) != 0 ? 1 : 0; break;
        case DOUBLE:
        case CLOCK: parameter.value.real = variable.getDoubleValue(context, at); break;
        case RECORD:
            // The parameter's variable is the second half of the record, and the first half sits
            // in the cell just before it: with id 7, the halves come from cells 6 and 7.
            parameter.value.halves[0] = cellAt(system, int64_t{variable.getId()} - 1, at).getValue(context, at);
            parameter.value.halves[1] = variable.getValue(context, at);
            break;
        case ARRAY: {
            const int64_t first = variable.getValue(context, at);
            unsigned char* out = parameter.buffer.data();
            for (uint32_t j = 0; j < parameter.elementCount; ++j) {
                switch (parameter.elementKind) {
                case DOUBLE:
                case CLOCK: {
                    const double v = cellAt(system, first + j, at).getDoubleValue(context, at);
                    std::memcpy(out + 8 * j, &v, 8);
                    break;
                }
                case INT:
                case RANGE: {
                    const int32_t v = cellAt(system, first + j, at).getValue(context, at);
                    std::memcpy(out + 4 * j, &v, 4);
                    break;
                }
                case BOOL: out[j] = cellAt(system, first + j, at).getValue(context, at) != 0 ? 1 : 0; break;
                // Records are the remaining element kind, since the constructor refused kinds of
                // size 0. Each takes two neighbouring cells, so element 3 of an array starting at
                // cell 10 is read from cells 16 and 17.
                default: {
                    const int32_t halves[2] = {cellAt(system, first + 2 * j, at).getValue(context, at),
                                               cellAt(system, first + 2 * j + 1, at).getValue(context, at)};
                    std::memcpy(out + 8 * j, halves, 8);
                    break;
                }
                }
            }
            parameter.pointer = parameter.buffer.data();
            break;
        }
        case REF: {
            Variable& cell = cellAt(system, variable.getValue(context, at), at);
            switch (parameter.referencedKind) {
            case CHANNEL:
            case STRING: {
                // A copy, so the library cannot change the model's own texts.
                const int32_t value = cell.getValue(context, at);
                std::string text;
                if (parameter.referencedKind == CHANNEL) {
                    // A negative value names the same channel as its positive counterpart, so -3
                    // gives channel 3. Widening before the negation keeps the smallest 32-bit
                    // value from overflowing. Channel ids start at 1 while string indexes start at
                    // 0; one out of range yields an empty text.
                    const int64_t id = value < 0 ? -int64_t{value} : value;
                    if (id >= 1 && static_cast<size_t>(id) <= system.channelCount())
                        text = system.channel(static_cast<int32_t>(id)).name;
                } else if (value >= 0 && static_cast<size_t>(value) < system.documentStrings.size()) {
                    text = system.documentStrings[static_cast<size_t>(value)];
                }
                parameter.buffer.assign(text.begin(), text.end());
                // Terminates the text for C. The buffer is refilled on the next call, so the
                // library must not keep the pointer after it returns.
                parameter.buffer.push_back(0);
                parameter.pointer = parameter.buffer.data();
                break;
            }
            case INT:
            case RANGE:
                parameter.temporary.integer = cell.getValue(context, at);
                // The library works on this temporary rather than on the cell, so its changes
                // reach the model through writeBack, where integers and booleans pass the range
                // check in store.
                parameter.pointer = &parameter.temporary;
                parameter.referenced = &cell;
                break;
            case BOOL:
                parameter.temporary.integer = 0;
                parameter.temporary.byte = cell.getValue(context, at) != 0 ? 1 : 0;
                parameter.pointer = &parameter.temporary;
                parameter.referenced = &cell;
                break;
            case DOUBLE:
            case CLOCK:
                parameter.temporary.real = cell.getDoubleValue(context, at);
                parameter.pointer = &parameter.temporary;
                parameter.referenced = &cell;
                break;
            default: parameter.pointer = nullptr; break;
            }
            break;
        }
        default: break;
        }
    }
}

// returnVariable holds the id of the destination cell, not the result itself. The layout behind
// the result pointer must match what call allocated for the same returnType.type.
void FFIFunction::storeResult(EvaluationContext& context, System& system, const position_t& at, void* result)
{
    Variable& cell = cellAt(system, returnVariable->getValue(context, at), at);
    switch (returnType.type) {
    case FFI_TYPE_DOUBLE: {
        const double value = *static_cast<double*>(result);
        // The integer form goes first, so a result outside the cell's range throws before the
        // double is written.
        store(cell, context, truncateToInt32(value), at);
        cell.setDoubleValue(context, value, at);
        break;
    }
    case FFI_TYPE_POINTER: {
        uint64_t bits = 0;
        std::memcpy(&bits, result, sizeof bits);
        // The low 32 bits go to the cell and the high 32 bits to the next one: 0x0000000500000002
        // stores 2, then 5.
        store(cell, context, static_cast<int32_t>(static_cast<uint32_t>(bits)), at);
        store(cellAt(system, int64_t{cell.getId()} + 1, at), context, static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)), at);
        break;
    }
    default: {
        // libffi widens small integer results to a whole ffi_arg, so the slot is read at that
        // width and cut to 32 bits. A returned -1 has all bits set and is still -1 after the cut.
        ffi_arg slot = 0;
        std::memcpy(&slot, result, sizeof slot);
        store(cell, context, static_cast<int32_t>(static_cast<uint32_t>(slot)), at);
        break;
    }
    }
}

// Copies what the library left in array buffers and temporaries into the model. By-value arguments
// are skipped, including records, which share the pointer type but were passed as plain values.
void FFIFunction::writeBack(EvaluationContext& context, System& system, const position_t& at)
{
    for (size_t i = 0; i < parameters.size(); ++i) {
        Parameter& parameter = parameters[i];
        if (argumentTypes[i] != &ffi_type_pointer || parameter.variable == nullptr)
            continue;
        if (parameter.kind == RECORD)
            continue;
        if (parameter.kind == ARRAY) {
            const int64_t first = parameter.variable->getValue(context, at);
            const unsigned char* in = parameter.buffer.data();
            // Never more than the declared elements, whatever the library did.
            for (uint32_t j = 0; j < parameter.elementCount; ++j) {
                const bool pairs = parameter.elementKind == RECORD;
                Variable& cell = cellAt(system, first + (pairs ? 2 * int64_t{j} : j), at);
                // Leaves the element loop, not just this element: the first constant cell ends the
                // write-back of the array.
                if (cell.isConstant() && cell.getKind() != clockVariableKind)
                    break;
                switch (parameter.elementKind) {
                case DOUBLE:
                case CLOCK: {
                    double v = 0;
                    std::memcpy(&v, in + 8 * j, 8);
                    cell.setDoubleValue(context, v, at);
                    break;
                }
                case INT:
                case RANGE: {
                    int32_t v = 0;
                    std::memcpy(&v, in + 4 * j, 4);
                    store(cell, context, v, at);
                    break;
                }
                case BOOL: store(cell, context, in[j] != 0 ? 1 : 0, at); break;
                case RECORD: {
                    int32_t halves[2] = {0, 0};
                    std::memcpy(halves, in + 8 * j, 8);
                    store(cell, context, halves[0], at);
                    store(cellAt(system, first + 2 * int64_t{j} + 1, at), context, halves[1], at);
                    break;
                }
                default: throw CompileError{unsupportedWriteBack, parameter.variable->getPosition()};
                }
            }
            continue;
        }
        if (parameter.variable->isConstant())
            continue;
        switch (parameter.referencedKind) {
        // The library was given a copy of the text, so there is nothing to bring back.
        case STRING:
        case CHANNEL: break;
        case INT:
        case RANGE: store(*parameter.referenced, context, parameter.temporary.integer, at); break;
        case BOOL: store(*parameter.referenced, context, parameter.temporary.byte != 0 ? 1 : 0, at); break;
        case DOUBLE:
        case CLOCK: parameter.referenced->setDoubleValue(context, parameter.temporary.real, at); break;
        default: throw CompileError{unsupportedWriteBack, parameter.variable->getPosition()};
        }
    }
}

// The order matters: marshal must fill the slots before ffi_call reads them, and writeBack needs
// the buffers as the library left them. Since the result is stored before writeBack runs, a cell
// that is both result and referenced argument ends with the written-back value.
void FFIFunction::call(EvaluationContext& context, System& system, const position_t& at)
{
    marshal(context, system, at);
    switch (returnType.type) {
    case FFI_TYPE_VOID: ffi_call(&cif, FFI_FN(function), nullptr, argumentValues.data()); break;
    case FFI_TYPE_DOUBLE: {
        double result = 0;
        ffi_call(&cif, FFI_FN(function), &result, argumentValues.data());
        storeResult(context, system, at, &result);
        break;
    }
    case FFI_TYPE_POINTER: {
        // storeResult reads eight bytes, so the buffer has at least that many even where a pointer
        // or ffi_arg is four bytes wide; the zero fill then supplies the high half.
        alignas(ffi_arg) unsigned char result[sizeof(ffi_arg) > 8 ? sizeof(ffi_arg) : 8] = {};
        ffi_call(&cif, FFI_FN(function), result, argumentValues.data());
        storeResult(context, system, at, result);
        break;
    }
    default: {
        // Must be a full ffi_arg, because libffi may write that many bytes even for a bool or a
        // 32-bit int, and a narrower variable would be overrun.
        ffi_arg result = 0;
        ffi_call(&cif, FFI_FN(function), &result, argumentValues.data());
        storeResult(context, system, at, &result);
        break;
    }
    }
    writeBack(context, system, at);
}
