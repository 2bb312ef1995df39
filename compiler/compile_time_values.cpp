// Values the compiler needs while it compiles: computed by compiling the
// expression into a throw-away fragment and running the interpreter on it, so
// that compile time and run time share one semantics. Also the sizing of the
// layout tree, default initialisers, hidden variables of function parameters
// and results, select expansion and the I/O declarations.

#include "compiler/system_compiler.h"

#include "base/exceptions.h"
#include "compiler/bytecode/expression_analyser.h"
#include "compiler/bytecode/program.h"
#include "compiler/element_names.h"
#include "system/evaluation_context.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <sstream>

using namespace QUILL;

namespace {

using compiler_names::elementName;
using compiler_names::int32Max;
using compiler_names::int32Min;

}  // namespace

// ---- Compile-time evaluation ----

int32_t SystemCompiler::evaluateConstant(const expression_t& e)
{
    // The expression goes into a fragment that ends in halt, is run from its start with the empty
    // evaluation context, and leaves its result on the integer stack at the position run returns.
    // The fragment and any variables registered on the way are then dropped, on success as on
    // failure.
    const int32_t start = program->beginFragment();
    const int32_t registry = registryCount();
    int32_t top = 0;
    try {
        compileRvalue(e);
        program->emit(e.get_position(), op::halt);
        top = program->run(emptyEvaluationContext, start);
    } catch (...) {
        // A compiler kept for queries goes on after a failed evaluation, so
        // the scratch code and variables never stay behind.
        program->endFragment(start);
        if (registryCount() != registry)
            system->truncateVariables(registry);
        throw;
    }
    // The result is read before the fragment ends, so that discarding the scratch code cannot
    // disturb it.
    const int32_t value = program->intStackAt(top);
    program->endFragment(start);
    if (registryCount() != registry)
        system->truncateVariables(registry);
    return value;
}

// Works as evaluateConstant does, but takes the answer from the program's double result, so the
// stack position returned by run is not needed.
double SystemCompiler::evaluateDoubleConstant(const expression_t& e)
{
    const int32_t start = program->beginFragment();
    const int32_t registry = registryCount();
    try {
        compileDouble(e, true);
        program->emit(e.get_position(), op::halt);
        program->run(emptyEvaluationContext, start);
    } catch (...) {
        program->endFragment(start);
        if (registryCount() != registry)
            system->truncateVariables(registry);
        throw;
    }
    const double value = program->doubleResultValue();
    program->endFragment(start);
    if (registryCount() != registry)
        system->truncateVariables(registry);
    return value;
}

// A type with a missing bound gets the whole int32 range instead of an error. Equal bounds are
// accepted: int[3,3] gives {3, 3}, while int[4,3] throws. Callers can therefore count on low <=
// high.
std::pair<int32_t, int32_t> SystemCompiler::evaluateRange(const type_t& type, const position_t& position)
{
    const auto [lower, upper] = type.get_range();
    if (lower.empty() || upper.empty())
        return {int32Min, int32Max};
    const int32_t low = evaluateConstant(lower);
    const int32_t high = evaluateConstant(upper);
    if (high < low)
        throw CompileError{"$Upper_bound_must_be_larger_than_lower_bound", position};
    return {low, high};
}

// ---- Layout sizes ----

void SystemCompiler::sizeProcessSet(Symbol* node)
{
    const auto* instance = static_cast<const instance_t*>(node->data);
    if (instance == nullptr)
        return;
    // Each unbound parameter is one level of the set, outermost first. For the ranges int[0,2] and
    // int[1,4] the node itself gets 0..2 and its first child 1..4. The walk also stops when the
    // tree has fewer levels than the instance has unbound parameters.
    Symbol* level = node;
    for (uint64_t k = 0; k < instance->unbound_count && level != nullptr; ++k) {
        const type_t type = instance->parameters[static_cast<uint32_t>(k)].get_type();
        const auto [low, high] = evaluateRange(type, type.get_position());
        level->arrayLow = low;
        level->arrayHigh = high;
        level = level->firstChild().get();
    }
}

// Sizes the tree from the leaves up, because a record adds up its fields and an array multiplies
// its element. Sizes and offsets count cells, and the offsets set here are relative to the
// enclosing node. Array bounds are stored on the way.
void SystemCompiler::computeLayoutSize(Symbol* node)
{
    const type_t& type = node->type;
    if (node->reference) {
        if (Symbol* referenced = node->firstChild().get())
            computeLayoutSize(referenced);
        // A reference takes one cell whatever it refers to; the node behind it is sized only for
        // its own sake.
        node->size = 1;
    } else if (type.is(RECORD)) {
        int32_t sum = 0;
        // Fields lie one after another in the order of the child nodes: sizes 1, 3 and 2 give
        // offsets 0, 1 and 4 and a record of 6 cells.
        for (Symbol* field = node->firstChild().get(); field != nullptr; field = field->nextSibling().get()) {
            computeLayoutSize(field);
            field->offset = sum;
            // Tested in 64 bits before the addition, so that the 32-bit sum cannot overflow.
            if (int64_t{sum} + field->size > cellLimit)
                throw CompileError{"Cannot handle records with more than 16777216 cells", type.get_position()};
            sum += field->size;
        }
        node->size = sum;
    } else if (type.is(ARRAY)) {
        Symbol* element = node->firstChild().get();
        if (element != nullptr)
            computeLayoutSize(element);
        const type_t size = type.get_array_size();
        const auto [low, high] = evaluateRange(size, type.get_position());
        node->arrayLow = low;
        node->arrayHigh = high;
        if (element != nullptr)
            element->offset = 0;
        // Computed in 64 bits, since a range without bounds already spans 2^32 values. Five
        // elements of 3 cells make 15; without an element node each index counts as one cell.
        const int64_t cells = int64_t{element != nullptr ? element->size : 1} * (int64_t{high} - low + 1);
        if (cells > cellLimit)
            throw CompileError{"Cannot handle arrays with more than 16777216 cells", type.get_position()};
        // A clock array too large for one zone is refused before its
        // initialiser is built.
        const Symbol* leaf = element;
        // Nested arrays are followed down to the innermost element type, so for a 3 by 4 clock
        // array the outer level is checked with all 12 clocks.
        while (leaf != nullptr && leaf->type.is(ARRAY))
            leaf = leaf->firstChild().get();
        if (!compilingDynamic && leaf != nullptr && leaf->type.is(CLOCK) && !leaf->type.is(HYBRID) && !type.is(HYBRID))
            checkZoneClockCount(cells, type.get_position());
        node->size = static_cast<int32_t>(std::max<int64_t>(cells, 0));
    } else if (type.is(PROCESS_SET)) {
        sizeProcessSet(node);
    } else if (node->firstChild() == nullptr) {
        // A node that has children but matches none of the types above keeps the size it had.
        node->size = 1;
    }
}

// ---- Default initialisers ----

expression_t SystemCompiler::defaultInitialiserOf(Symbol* node, const type_t& type)
{
    // Zero is preferred when the range admits it, otherwise the lower bound: int[-3,5] starts at
    // 0, int[2,7] at 2 and int[-5,-1] at -5.
    if (type.is(INT) || type.is(SCALAR)) {
        const auto [low, high] = evaluateRange(type, type.get_position());
        return expression_t::create_constant(low <= 0 && 0 <= high ? 0 : low);
    }
    if (type.is(RECORD)) {
        std::vector<expression_t> fields;
        // The list follows the order of the field nodes, the same order in which computeLayoutSize
        // assigns offsets, so list positions and cells agree.
        for (Symbol* field = node->firstChild().get(); field != nullptr; field = field->nextSibling().get())
            fields.push_back(defaultInitialiserOf(field, field->type));
        return expression_t::create_nary(LIST, std::move(fields), type.get_position(), type);
    }
    if (type.is(ARRAY)) {
        Symbol* element = node->firstChild().get();
        const auto [low, high] = evaluateRange(type.get_array_size(), type.get_position());
        // Every cell starts alike: one default, shared by all of them.
        std::vector<expression_t> elements;
        if (low <= high) {
            const expression_t first = element != nullptr ? defaultInitialiserOf(element, element->type)
                                                          : expression_t::create_constant(0);
            elements.assign(static_cast<std::size_t>(int64_t{high} - low + 1), first);
        }
        return expression_t::create_nary(LIST, std::move(elements), type.get_position(), type);
    }
    if (type.is(DOUBLE) || type.is(CLOCK))
        return expression_t::create_double(0.0);
    return expression_t::create_constant(0);
}

expression_t SystemCompiler::defaultInitialiser(Symbol* node) { return defaultInitialiserOf(node, node->type); }

// ---- Initial values ----

InitialValue SystemCompiler::makeIntInitialValue(int32_t value, const position_t& position) const
{
    // An initial value has room for an integer and a double, and the flag is true when the integer
    // counts. The other one gets a filler: NaN here, int32Min for a double.
    return {position, value, true, std::numeric_limits<double>::quiet_NaN()};
}

InitialValue SystemCompiler::makeDoubleInitialValue(double value, const position_t& position) const
{
    return {position, int32Min, false, value};
}

// Takes values from the front of the queue and removes them, so callers must ask in the order in
// which the values were queued. Asking once more than there are values is an error at the given
// position.
InitialValue SystemCompiler::takeInitialValue(const position_t& position)
{
    if (initialValues.empty())
        throw CompileError{"$Incomplete_initialiser", position};
    InitialValue value = initialValues.front();
    initialValues.pop_front();
    return value;
}

void SystemCompiler::storeInitialiser(Symbol* node, const expression_t& e)
{
    const position_t& position = e.get_position();
    // The target address goes on the stack before the value, and the store then covers size cells.
    // The node must therefore have its absolute offset and its size before this is called.
    program->emit(position, op::push, node->absoluteOffset());
    if (node->type.strip_array().is(DOUBLE)) {
        compileDouble(e, true);
        program->emit(position, op::doubleStoreN, node->size);
    } else {
        compileRvalue(e);
        // A bool is stored as 0 or 1, so an initialiser of another type is negated twice: 5
        // becomes 0 and then 1.
        if (node->type.is(BOOL) && !e.get_type().is(BOOL)) {
            program->emit(position, op::not_);
            program->emit(position, op::not_);
        }
        program->emit(position, op::storeN, node->size);
    }
    program->emit(position, op::pop);
}

// ---- Hidden variables of parameters and results ----

namespace {

/// The registry count as the dynamic flag sees it.
int32_t countFor(const System& system, bool dynamic)
{
    // With 40 ordinary and 6 dynamic variables this gives 46 when the flag is set and 40
    // otherwise.
    return static_cast<int32_t>(system.variables.size() + (dynamic ? system.dynamicVariables.size() : 0));
}

}  // namespace

// Registers the variables below a node by recursing through arrays and records. The node's offset
// is the count before this and its size is the growth of the count, so no unrelated variable may
// be registered in between. Evaluating a range keeps to this, since evaluateConstant cuts the
// registry back.
void SystemCompiler::allocateHiddenVariables(const std::string& prefix, Symbol* node, bool dynamic)
{
    const std::string name = prefix + node->name;
    node->setAbsoluteOffset(countFor(*system, dynamic));
    const type_t& type = node->type;
    const position_t& typePosition = type.get_position();
    if (node->reference) {
        // One variable stands for the reference itself. The node behind it gets no variables here,
        // only its layout size.
        system->makeSystemMetaVariable(name, true, 0, int32Max, 0, dynamic);
        if (Symbol* referenced = node->firstChild().get())
            computeLayoutSize(referenced);
    } else if (type.is(ARRAY)) {
        const auto [low, high] = evaluateRange(type.get_array_size(), typePosition);
        node->arrayLow = low;
        node->arrayHigh = high;
        Symbol* element = node->firstChild().get();
        // The single element node serves every index in turn: it borrows the full name of the
        // cell, registers its variables and gets its own name back. The prefix is empty because
        // that name is already complete. The 64-bit counter lets the loop end even when high is
        // the largest int32.
        for (int64_t i = low; element != nullptr && i <= high; ++i) {
            const std::string saved = element->name;
            element->name = elementName(name, static_cast<int32_t>(i));
            allocateHiddenVariables("", element, dynamic);
            element->name = saved;
        }
        // The passes moved the shared element node along to the last index; its offset is set back
        // to the start of the array, as in computeLayoutSize.
        if (element != nullptr)
            element->offset = 0;
    } else if (type.is(RECORD)) {
        // Fields are named by their path, so field b of p becomes p.b, and deeper records extend
        // it further.
        for (Symbol* field = node->firstChild().get(); field != nullptr; field = field->nextSibling().get())
            allocateHiddenVariables(name + ".", field, dynamic);
    } else if (type.is(INT) || type.is(SCALAR)) {
        const auto [low, high] = evaluateRange(type, typePosition);
        system->makeSystemMetaVariable(name, true, low, high, low, dynamic);
    } else if (type.is(BOOL)) {
        system->makeSystemMetaVariable(name, true, 0, 1, 0, dynamic);
    } else if (type.is(DOUBLE)) {
        // With the integer cells: the node's offset counts the dynamic part.
        system->makeSystemMetaFPVariable(name, true, 0.0, dynamic);
    } else if (type.is(STRING)) {
        // The recursion comes through here for elements and fields too, so a string, clock or
        // channel inside an array or record is refused like a plain one.
        throw CompileError{"$String_type_not_allowed,_please_use_a_reference", typePosition};
    } else if (type.is(CLOCK)) {
        throw CompileError{"$Clock_type_not_allowed,_please_use_a_reference", typePosition};
    } else if (type.is(CHANNEL)) {
        throw CompileError{"$Channel_type_not_allowed,_please_use_a_reference", typePosition};
    } else {
        throw Bug{"Cannot add variable"};
    }
    node->size = countFor(*system, dynamic) - node->absoluteOffset();
}

// ---- Select bindings ----

std::deque<edge_t> SystemCompiler::expandSelects(const edge_t& edge)
{
    std::deque<edge_t> instances;
    // An edge without selects yields itself as the only instance. With selects there is one
    // instance for each combination of values, and none when a range is empty, so callers must
    // cope with an empty result.
    const uint32_t count = edge.select.is_null() ? 0 : edge.select.get_size();
    if (count == 0) {
        instances.push_back(edge);
        return instances;
    }
    std::vector<symbol_t> symbols;
    std::vector<std::pair<int32_t, int32_t>> ranges;
    for (uint32_t i = 0; i < count; ++i) {
        const symbol_t symbol = edge.select[i];
        const type_t type = symbol.get_type();
        // The bounds are evaluated directly and not through evaluateRange, because an empty range
        // is only a warning here and would throw there.
        const auto [lower, upper] = type.get_range();
        const int32_t low = evaluateConstant(lower);
        const int32_t high = evaluateConstant(upper);
        if (high < low) {
            // No value to choose: the edge has no instance at all.
            document.add_warning(symbol.get_position(), "$Empty_select_range");
            return instances;
        }
        symbols.push_back(symbol);
        ranges.emplace_back(low, high);
    }
    int64_t combinations = 1;
    for (const auto& [low, high] : ranges) {
        // Testing the limit after each factor keeps the product within 64 bits: at most 1048576
        // times 2^32 before the next test.
        combinations *= int64_t{high} - low + 1;
        if (combinations > instanceLimit)
            throw CompileError{"Cannot handle edges with more than 1048576 select combinations", edge.select[0].get_position()};
    }
    std::vector<int32_t> values(count);
    for (uint32_t i = 0; i < count; ++i)
        values[i] = ranges[i].first;
    for (;;) {
        // Every instance starts from the untouched edge, so values of one combination cannot leak
        // into the next. The chosen values are recorded in the order of the selects.
        edge_t instance = edge;
        for (uint32_t i = 0; i < count; ++i) {
            instance.select_values.push_back(values[i]);
            instance.guard = substituteConstant(instance.guard, symbols[i], values[i]);
            instance.sync = substituteConstant(instance.sync, symbols[i], values[i]);
            instance.assign = substituteConstant(instance.assign, symbols[i], values[i]);
            instance.probability = substituteConstant(instance.probability, symbols[i], values[i]);
        }
        instances.push_back(std::move(instance));
        // Counts like an odometer whose first wheel turns fastest: a select at its upper bound
        // returns to its lower one and passes the step on. Ranges 0..1 and 5..6 give (0,5), (1,5),
        // (0,6) and (1,6). Once all have wrapped, the work is done.
        uint32_t i = 0;
        while (i < count && values[i] == ranges[i].second) {
            values[i] = ranges[i].first;
            ++i;
        }
        if (i == count)
            break;
        ++values[i];
    }
    return instances;
}

// ---- Channel cells, I/O declarations ----

int32_t SystemCompiler::collectCells(int32_t id, const type_t& type, std::vector<int32_t>& ids,
                                     std::vector<bool>& bits)
{
    // Numbers the cells consecutively from id and returns the next free number. A 2 by 3 array
    // starting at 10 appends 10 to 15 and returns 16, with each inner array finished before the
    // outer index moves on.
    if (type.is(ARRAY)) {
        const auto [low, high] = evaluateRange(type.get_array_size(), type.get_position());
        const type_t element = type.get_element_type();
        for (int64_t i = low; i <= high; ++i)
            id = collectCells(id, element, ids, bits);
        return id;
    }
    // A negative id cannot index the bits, so it is listed in ids only.
    if (id >= 0) {
        if (static_cast<size_t>(id) >= bits.size())
            bits.resize(static_cast<size_t>(id) + 1, false);
        bits[static_cast<size_t>(id)] = true;
    }
    ids.push_back(id);
    return id + 1;
}

void SystemCompiler::compileIODeclarations(const std::list<iodecl_t>& declarations)
{
    for (const iodecl_t& declaration : declarations) {
        // Processes are matched by their full name, so the arguments are evaluated and joined
        // without spaces: P with 1 and 2+1 becomes P(1,3).
        std::string name = declaration.name;
        if (!declaration.arguments.empty()) {
            name += '(';
            for (size_t i = 0; i < declaration.arguments.size(); ++i) {
                if (i > 0)
                    name += ',';
                name += std::to_string(evaluateConstant(declaration.arguments[i]));
            }
            name += ')';
        }
        // Only the first process of that name receives the channels. A declaration that matches no
        // process is passed over without an error.
        for (const std::shared_ptr<Process>& process : system->processes) {
            if (process->name != name)
                continue;
            for (const expression_t& channel : declaration.inputs)
                process->addInputChannel(*system, static_cast<uint32_t>(evaluateConstant(channel)));
            for (const expression_t& channel : declaration.outputs)
                process->addOutputChannel(*system, static_cast<uint32_t>(evaluateConstant(channel)));
            for (const expression_t& channel : declaration.csp)
                process->addCspChannel(*system, static_cast<uint32_t>(evaluateConstant(channel)));
            break;
        }
    }
}

// ---- Expression rewritings ----

expression_t SystemCompiler::clockConjuncts(const expression_t& guard) const
{
    // Keeps the conjuncts that are guards over clocks: (x <= 5 && i == 2) && x >= 3 becomes x <= 5
    // && x >= 3. Only AND is taken apart; anything else is kept or dropped whole. An empty result
    // means that nothing was kept.
    if (guard.empty())
        return guard;
    if (guard.get_kind() == AND) {
        const expression_t left = clockConjuncts(guard[0]);
        const expression_t right = clockConjuncts(guard[1]);
        if (left.empty())
            return right;
        if (right.empty())
            return left;
        auto constrained = [](const type_t& t) { return t.is(CONSTRAINT) || t.is_guard(); };
        const kind_t kind = constrained(left.get_type()) || constrained(right.get_type()) ? CONSTRAINT : INVARIANT;
        return expression_t::create_binary(AND, left, right, {}, type_t::create_primitive(kind));
    }
    if (guard.get_type().is_guard() && guard.uses_clock())
        return guard;
    return {};
}

namespace {

/// The innermost layout node of a process made from the template, or null.
Symbol* processNodeOf(Symbol* root, const QUILL::Document& document, const template_t& tmpl)
{
    // Each unbound parameter adds one level above the process node, so the walk descends that many
    // first children. If a level is missing, the next process of the same template is tried.
    for (const instance_t& process : document.processes) {
        if (process.template_ptr != &tmpl)
            continue;
        Symbol* node = root->lookup(process.symbol);
        for (uint64_t i = 0; node != nullptr && i < process.unbound_count; ++i)
            node = node->firstChild().get();
        if (node != nullptr)
            return node;
    }
    return nullptr;
}

}  // namespace

bool SystemCompiler::hasNonZeroClockReset()
{
    Symbol* const previous = currentScope.get();
    std::function<bool(const expression_t&)> search = [&](const expression_t& e) -> bool {
        if (e.empty())
            return false;
        // Errs towards true: a double, or a value whose range cannot be determined, counts as
        // non-zero. An integer passes only with the range 0..0, so x = i with i in 0..3 counts.
        // Copying another clock does not count by itself.
        if (e.get_kind() == ASSIGN && e[0].get_type().is(CLOCK)) {
            const expression_t& value = e[1];
            if (value.get_type().is(DOUBLE))
                return true;
            if (!value.get_type().is(CLOCK)) {
                try {
                    const auto range = analyser->getRange(value);
                    if (range.lo != 0 || range.hi != 0)
                        return true;
                } catch (const UndefinedRangeException&) {
                    return true;
                }
            }
        }
        // Operands are searched as well, which finds assignments nested inside larger update
        // expressions.
        for (size_t i = 0; i < e.get_size(); ++i)
            if (search(e[i]))
                return true;
        return false;
    };
    bool found = false;
    auto visit = [&](const std::list<template_t>& templates) {
        for (const template_t& tmpl : templates) {
            if (found)
                return;
            // The edges are analysed in the scope of a process made from the template, or in the
            // root scope if there is none. The earlier scope is put back after each template, also
            // when the search stops early.
            Symbol* node = processNodeOf(layoutRoot.get(), document, tmpl);
            setCurrentScope(node != nullptr ? node : layoutRoot.get());
            for (const edge_t& edge : tmpl.edges) {
                if (search(edge.assign)) {
                    found = true;
                    break;
                }
            }
            setCurrentScope(previous);
        }
    };
    visit(document.templates);
    visit(document.dynamic_templates);
    return found;
}

std::string SystemCompiler::doubleToText(double value)
{
    // Sixteen significant digits without trailing zeros: 0.1 stays 0.1, where seventeen would give
    // 0.10000000000000001, and 3.0 becomes 3.
    std::ostringstream text;
    text.precision(16);
    text << value;
    return text.str();
}
