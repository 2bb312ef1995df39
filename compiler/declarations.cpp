// Declarations into registry entries, and the compile-time values of their
// initialisers. An initialiser (or the default one) is evaluated into a
// queue of values before its declaration is compiled; the declaration then
// takes values from the front of the queue in the order of its cells.

#include "compiler/system_compiler.h"

#include "base/exceptions.h"
#include "dbm/dimension.h"
#include "compiler/bytecode/program.h"
#include "compiler/element_names.h"
#include "system/evaluation_context.h"
#include "system/process.h"
#include "system/symmetry.h"
#include "system/system.h"
#include "system/variable.h"

#include <cmath>
#include <cstdio>
#include <limits>

using namespace QUILL;

namespace {

using compiler_names::elementName;
using compiler_names::int32Max;
using compiler_names::int32Min;

bool isCall(const expression_t& e) { return e.get_kind() == FUNCALL || e.get_kind() == FUNCALL_EXT; }

bool isValueType(const type_t& type)
{
    // An expression of one of these types is evaluated as a whole even when it has operands, so 2
    // + 3 yields one value and is not split into two.
    return type.is(INT) || type.is(BOOL) || type.is(PROCESS_VAR) || type.is(LOCATION) || type.is(LOCATION_EXPR) ||
           type.is(DOUBLE) || type.is(CHANNEL) || type.is(CLOCK);
}

/// A clock value that a zone cannot hold: not a whole number in the int32 range.
bool isFractional(double value)
{
    if (value == 0.0)
        return false;
    // The range is tested first and in negated form, so NaN counts as fractional too. 3.0 gives
    // false, while 2.5 and 3000000000.0 give true.
    return !(value >= -2147483648.0 && value <= 2147483647.0) || std::trunc(value) != value;
}

}  // namespace

position_t SystemCompiler::valuePosition(Symbol* node) const
{
    // Without an initialiser of its own, a declaration has its errors reported at its type.
    return node->initialiser.empty() ? node->type.get_position() : node->initialiser.get_position();
}

// ---- Initialisers ----

bool SystemCompiler::prepareInitialiser(Symbol* node)
{
    // Values left over from an earlier declaration would shift into the cells of this one, so the
    // queue starts empty.
    initialValues.clear();
    const expression_t e = node->initialiser.empty() ? defaultInitialiser(node) : node->initialiser;
    const bool reference = evaluateInitialiser(e, node->reference);
    // A bound dynamic argument of a reference parameter is the referenced
    // variable's registry id as a value node.
    if (node->reference && !reference && e.get_kind() != VALUE)
        throw CompileError{"Expression does not evaluate to a reference", e.get_position()};
    return reference;
}

bool SystemCompiler::evaluateInitialiser(const expression_t& e, bool asReference)
{
    // Aggregates are flattened depth first, so {{1, 2}, {3, 4}} queues 1, 2, 3, 4. A call is
    // excluded even when it returns an aggregate, because its operands are arguments and not
    // cells.
    if (e.get_size() > 0 && !isValueType(e.get_type()) && !isCall(e)) {
        bool reference = false;
        // The recursive call stands to the left of the ||, so elements after the first reference
        // are still evaluated and queued.
        for (size_t i = 0; i < e.get_size(); ++i)
            reference = evaluateInitialiser(e[i], asReference) || reference;
        return reference;
    }
    return queueInitialValues(e, asReference);
}

bool SystemCompiler::queueInitialValues(const expression_t& e, bool asReference)
{
    const position_t& position = e.get_position();
    // The code emitted here is temporary: it is run once and discarded by endFragment. The
    // registry count is noted as well, so that variables created during compilation can be removed
    // again.
    const int32_t start = program->beginFragment();
    const int32_t registry = registryCount();
    bool reference = false;
    int32_t intBase = 0;
    int32_t intTop = 0;
    size_t doubleBase = 0;
    size_t doubleTop = 0;
    try {
        // A bare halt first: its run tells where this run's stacks begin (a
        // run nested in a suspended one starts above it).
        program->emit(position, op::halt);
        if (asReference) {
            // A null result is not an error yet; prepareInitialiser decides that, as it also
            // accepts a plain value node.
            reference = compileExpression(e) != nullptr;
        } else if (isDoubleValued(e)) {
            compileDouble(e, true);
        } else {
            compileRvalue(e);
        }
        program->emit(position, op::halt);
        // The run from start executes only the leading halt and gives the stack levels before
        // evaluation. The run from start + 1 skips that halt and leaves the values above those
        // levels, so the differences are the numbers of results.
        intBase = program->run(emptyEvaluationContext, start);
        doubleBase = static_cast<size_t>(program->getDoubleResult() - program->getDoubleStack().data());
        intTop = program->run(emptyEvaluationContext, start + 1);
        doubleTop = static_cast<size_t>(program->getDoubleResult() - program->getDoubleStack().data());
    } catch (...) {
        // A failed evaluation must leave neither code nor variables behind, as later offsets are
        // computed from the size of the registry.
        program->endFragment(start);
        if (registryCount() != registry)
            system->truncateVariables(registry);
        throw;
    }
    program->endFragment(start);
    // A reference may denote one of the variables registered during compilation, so they are kept
    // in that case and dropped otherwise.
    if (!reference && registryCount() != registry)
        system->truncateVariables(registry);
    const int32_t integers = intTop - intBase;
    const size_t doubles = doubleTop - doubleBase;
    // Exactly one of the two stacks must have grown. Three integers and no doubles pass; no result
    // at all, or a mix of both, is rejected.
    if ((integers == 0) == (doubles == 0))
        throw CompileError{"$Cannot_build_expression", position};
    // The integer levels are indices of the top element and the double levels are counts, so the
    // loops differ. From 4 to 6, this one reads cells 5 and 6, while the one for doubles reads
    // cells 4 and 5.
    for (int32_t i = intBase + 1; i <= intTop; ++i)
        initialValues.push_back(makeIntInitialValue(program->intStackAt(i), position));
    for (size_t i = doubleBase; i < doubleTop; ++i)
        initialValues.push_back(makeDoubleInitialValue(program->getDoubleStack()[i], position));
    return reference;
}

void SystemCompiler::evaluateChannelPriorityEntry(const expression_t& e, std::vector<int32_t>& ids,
                                                  std::vector<bool>& mentioned)
{
    // An empty entry is recorded as id 0. The vector may still be empty at this point, so it is
    // given its first element before that is marked.
    if (e.empty()) {
        ids.push_back(0);
        if (mentioned.empty())
            mentioned.resize(1, false);
        mentioned[0] = true;
        return;
    }
    // The queue is cleared on both sides of the evaluation: before, so that the first value
    // belongs to this entry, and after, so that no remaining value reaches a later declaration.
    initialValues.clear();
    queueInitialValues(e, false);
    const InitialValue first = takeInitialValue(e.get_position());
    initialValues.clear();
    collectCells(first.asInteger(), e.get_type(), ids, mentioned);
}

// ---- Declarations ----

void SystemCompiler::recordVariable(Process* process, Symbol* node, int32_t id)
{
    // Global declarations have no process and are not recorded. Otherwise parameters and locals go
    // into separate sets.
    if (process == nullptr)
        return;
    (node->parameter ? process->parameterVariables : process->localVariables).insert(id);
}

void SystemCompiler::checkZoneClockCount(int64_t added, const position_t& position) const
{
    // The reference clock and the time clock take two of the dimensions.
    if (int64_t(system->zoneClockCount()) + added > int64_t{dbm::MAX_DIMENSION})
        throw CompileError{"Cannot handle systems with more than " + std::to_string(dbm::MAX_DIMENSION - 2) + " clocks",
                           position};
}

std::pair<int32_t, int32_t> SystemCompiler::checkedRange(Symbol* node)
{
    // Only the symbol that compileArray has placed in the cache can hit it; for any other symbol
    // the range is evaluated on each call.
    if (node == rangeCache.node && rangeCache.known)
        return rangeCache.range;
    const std::pair<int32_t, int32_t> range = evaluateCheckedRange(node);
    // The cache is filled only after the evaluation has succeeded, so an exception never leaves a
    // half-set range marked as known.
    if (node == rangeCache.node) {
        rangeCache.range = range;
        rangeCache.known = true;
    }
    return range;
}

std::pair<int32_t, int32_t> SystemCompiler::evaluateCheckedRange(Symbol* node)
{
    // A type without a range, or with either bound missing, gets the full int32 range, so the
    // value check in compileDeclaration then accepts every integer.
    if (!node->type.is(RANGE))
        return {int32Min, int32Max};
    const auto [lower, upper] = node->type.get_range();
    if (lower.empty() || upper.empty())
        return {int32Min, int32Max};
    const int32_t low = evaluateConstant(lower);
    const int32_t high = evaluateConstant(upper);
    // Equal bounds are allowed and give a range with a single value.
    if (high < low)
        throw CompileError{"$Upper_bound_must_be_larger_than_lower_bound", node->type.get_position()};
    return {low, high};
}

void SystemCompiler::compileDeclaration(Process* process, const std::string& prefix, Symbol* node, bool dynamic)
{
    const std::string name = prefix + node->name;
    // Dynamic variables are numbered after all static ones, so their offset is the sum of both
    // counts. It has to be taken before any cell is created, since the size is computed from it at
    // the end.
    const int32_t registry = static_cast<int32_t>(system->variables.size() +
                                                  (dynamic ? system->dynamicVariables.size() : 0));
    node->setAbsoluteOffset(registry);
    const type_t& type = node->type;
    const position_t at = valuePosition(node);

    auto take = [&] { return takeInitialValue(at); };
    auto checkValue = [&](const InitialValue& value, const std::pair<int32_t, int32_t>& range) {
        const int32_t v = value.asInteger();
        if (v < range.first || v > range.second)
            throw CompileError{"$Initial_value_out_of_range", value.position};
        return v;
    };

    // Tested before the type, so a reference of any type is handled here. The queued value is the
    // registry id of the target, and a constant holding that id takes the place of the variable.
    if (node->reference) {
        const auto variable = system->makeConstant(take().asInteger(), dynamic);
        recordVariable(process, node, variable->getId());
    } else if (type.is(CLOCK)) {
        // Dynamic and hybrid clocks take no zone dimension, so neither this limit nor the check of
        // the initial value below applies to them.
        if (!dynamic && !type.is(HYBRID))
            checkZoneClockCount(1, type.get_position());
        const InitialValue value = take();
        if (!value.isInteger && isFractional(value.real))
            system->fractionalValues = true;
        if (!dynamic && !type.is(HYBRID)) {
            const double initial = value.asDouble();
            // Written as a negated comparison so that NaN is refused along with negative values.
            if (!(initial >= 0))
                throw CompileError{"$Initial_value_out_of_range", value.position};
            // How large an initial value may be depends on the final clock count, so the largest
            // is remembered here and compared in checkClockConstants.
            if (initial > largestClockInitial) {
                largestClockInitial = initial;
                largestClockInitialAt = value.position;
            }
        }
        const auto clock = system->makeClock(name, value.asDouble(), dynamic, type.is(HYBRID));
        if (process != nullptr)
            process->clocks.insert(clock->getId());
        // The clock's own index, which for hybrid clocks is not the zone count.
        scalarsets->addClock(clock->evaluate(emptyEvaluationContext));
    } else if (type.is(CHANNEL)) {
        // A channel takes nothing from the queue: its registry entry is a constant that holds the
        // new channel id.
        const int32_t id = system->addChannel(type.is(URGENT), type.is(BROADCAST), name);
        system->makeConstant(id, dynamic);
    } else if (type.is(DOUBLE)) {
        const double value = take().asDouble();
        std::shared_ptr<Variable> variable;
        if (type.is(CONSTANT))
            variable = system->makeConstantFP(value, dynamic);
        else if (type.is(META))
            variable = system->makeSystemMetaFPVariable(name, false, value, dynamic);
        else
            variable = system->makeFPVariable(name, value, dynamic);
        if (process != nullptr)
            process->doubleVariables.insert(variable->getId());
    } else if (type.is(STRING)) {
        if (!type.is(CONSTANT))
            throw CompileError{"$Strings_should_always_be_const", type.get_position()};
        const auto variable = system->makeConstant(take().asInteger(), dynamic);
        recordVariable(process, node, variable->getId());
    } else if (type.is(INT) || type.is(SCALAR)) {
        const InitialValue value = take();
        const auto range = checkedRange(node);
        const int32_t v = checkValue(value, range);
        std::shared_ptr<Variable> variable;
        if (type.is(CONSTANT)) {
            variable = system->makeConstant(v, dynamic);
        } else if (type.is(META)) {
            variable = system->makeSystemMetaVariable(name, false, range.first, range.second, v, dynamic);
            variable->setValue(emptyEvaluationContext, v);
        } else {
            variable = system->makeStateVariable(name, range.first, range.second, v, dynamic);
            // Only state variables are reported to scalarsets; constants and meta variables are
            // not.
            scalarsets->addVariable(type, variable.get());
        }
        recordVariable(process, node, variable->getId());
    } else if (type.is(BOOL)) {
        // Any nonzero value becomes 1, so an initialiser of 5 fits the range 0 to 1 used below.
        const int32_t v = take().asInteger() != 0 ? 1 : 0;
        std::shared_ptr<Variable> variable;
        if (type.is(CONSTANT)) {
            variable = system->makeConstant(v, dynamic);
        } else if (type.is(META)) {
            variable = system->makeSystemMetaVariable(name, false, 0, 1, v, dynamic);
            variable->setValue(emptyEvaluationContext, v);
        } else {
            variable = system->makeStateVariable(name, 0, 1, v, dynamic);
            scalarsets->addVariable(type, variable.get());
        }
        recordVariable(process, node, variable->getId());
    } else if (type.is(RECORD)) {
        // Fields are compiled in declaration order, which must match the order in which
        // evaluateInitialiser queued their values. The prefix grows with the nesting, giving names
        // such as r.a.
        for (Symbol* field = node->firstChild().get(); field != nullptr; field = field->nextSibling().get())
            compileDeclaration(process, name + ".", field, dynamic);
    } else if (type.is(ARRAY)) {
        compileArray(process, name, node, dynamic);
    } else if (type.is(LOCATION)) {
        compileLocation(node, dynamic, process);
    } else if (type.is(FUNCTION) || type.is(FUNCTION_EXTERNAL)) {
        compileFunction(node, dynamic, prefix);
    }
    const int32_t now = static_cast<int32_t>(system->variables.size() +
                                             (dynamic ? system->dynamicVariables.size() : 0));
    // The size counts all entries created since the offset was taken, nested ones included: a
    // static record with an int and an array of three ints has size 4.
    node->size = now - node->absoluteOffset();
}

void SystemCompiler::compileArray(Process* process, const std::string& name, Symbol* node, bool dynamic)
{
    const type_t& type = node->type;
    const int32_t low = node->arrayLow;
    const int32_t high = node->arrayHigh;
    if (high < low)
        throw CompileError{"$Upper_bound_must_be_larger_than_lower_bound", type.get_position()};
    // One child symbol serves for all elements, so after the loop below its offset and size are
    // those of the last element compiled.
    Symbol* element = node->firstChild().get();
    const type_t elementType = type.get_element_type();
    const type_t sizeType = type.get_array_size();

    // Booleans pack into bits of integer slots; those slots are static only,
    // so a dynamic instance keeps one variable per element.
    if (elementType.is(BOOL) && !elementType.is(ARRAY) && !type.is(CONSTANT) && !dynamic) {
        // All values are taken from the queue in index order before any slot exists, because the
        // bits are handed over together.
        std::vector<bool> bits;
        for (int64_t i = low; i <= high; ++i) {
            checkStop();
            bits.push_back(takeInitialValue(valuePosition(node)).asInteger() != 0);
        }
        const bool meta = elementType.is(META);
        const auto variables = meta ? system->makeSystemMetaVariables(name, false, low, bits)
                                    : system->makeStateBitVariable(name, low, bits);
        // Entry k of variables and entry k of bits both belong to the array index low + k.
        for (size_t k = 0; k < variables.size(); ++k) {
            if (process != nullptr)
                process->localVariables.insert(variables[k]->getId());
            // System-meta cells start at their lower bound: set them to the
            // initial values so they read what the declaration says.
            if (meta)
                variables[k]->setValue(emptyEvaluationContext, bits[k] ? 1 : 0);
        }
        if (!meta) {
            scalarsets->pushScope(sizeType);
            for (size_t k = 0; k < variables.size(); ++k) {
                scalarsets->pushIndex(low + static_cast<int32_t>(k));
                scalarsets->addVariable(elementType, variables[k].get());
                scalarsets->popIndex();
            }
            scalarsets->popScope();
        }
        return;
    }

    // The cells share the element's type, so its range is evaluated once.
    struct CachedRange
    {
        RangeCache& cache;
        RangeCache saved;
        // The outer entry is saved because array elements can be arrays themselves. The destructor
        // puts it back even when an element throws, so the cache does not keep pointing at an
        // inner element.
        CachedRange(RangeCache& cache, Symbol* element): cache{cache}, saved{cache} { cache = RangeCache{element}; }
        ~CachedRange() { cache = saved; }
    } cached{rangeCache, element};
    scalarsets->pushScope(sizeType);
    // The 64-bit counter lets the loop end even when high is 2147483647.
    for (int64_t i = low; i <= high && element != nullptr; ++i) {
        checkStop();
        scalarsets->pushIndex(static_cast<int32_t>(i));
        // Each call takes the values for one element from the queue, so nested arrays are filled
        // with the last index running fastest: a[0][0], a[0][1], a[1][0], a[1][1].
        compileDeclaration(process, elementName(name, static_cast<int32_t>(i)), element, dynamic);
        scalarsets->popIndex();
    }
    scalarsets->popScope();
}
