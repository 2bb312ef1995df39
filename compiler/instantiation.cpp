// One process of the system line into one or more Processes: unbound
// parameters are enumerated (the first one outermost), each instance is
// named after its argument values, its parameters, locals and locations are
// declared and its edges compiled.

#include "compiler/system_compiler.h"

#include "base/exceptions.h"
#include "compiler/bytecode/program.h"
#include "compiler/compiled_model_dump.h"
#include "system/edge.h"
#include "system/evaluation_context.h"
#include "system/process.h"
#include "system/symmetry.h"
#include "system/system.h"
#include "system/variable.h"

using namespace QUILL;

// The text shown for a parameter of an instance: a reference gives the name of what it refers to,
// a constant of a basic type its value, and everything else the initialiser as written. It reads
// the registry, so the parameter must already be declared.
std::string SystemCompiler::parameterText(Symbol* parameter)
{
    Variable* entry = getVariable(parameter->absoluteOffset());
    if (entry == nullptr)
        return parameter->initialiser.empty() ? std::string{} : parameter->initialiser.str();
    const type_t& type = parameter->type;
    if (parameter->reference) {
        // The cell of a reference holds the registry id of the referred variable, so it takes one
        // evaluation to reach that variable.
        Variable* referred = getVariable(entry->evaluate(emptyEvaluationContext));
        if (referred == nullptr)
            return {};
        std::string text;
        if (type.strip_array().is(CHANNEL)) {
            // A channel variable holds a channel number whose sign is ignored here: 3 and -3 both
            // name channel 3. Numbers start at 1; zero or a number above the channel count leaves
            // the text empty.
            const int32_t id = referred->evaluate(emptyEvaluationContext);
            const int32_t channel = id < 0 ? -id : id;
            if (channel >= 1 && static_cast<size_t>(channel) <= system->channelCount())
                text = system->channel(channel).name;
        } else {
            text = referred->getName();
        }
        // The referred variable of an array is its first element: drop "[0]".
        if (type.strip().is(ARRAY) && text.size() >= 3)
            text.resize(text.size() - 3);
        return text;
    }
    // A parameter that is not constant has no fixed value to print, so it falls through to its
    // initialiser.
    if (type.is(CONSTANT)) {
        if (type.is(INT) || type.is(BOOL) || type.is(PROCESS_VAR) || type.is(LOCATION) || type.is(LOCATION_EXPR))
            return std::to_string(entry->evaluate(emptyEvaluationContext));
        if (type.is(DOUBLE))
            return doubleToText(entry->getDoubleValue(emptyEvaluationContext));
    }
    return parameter->initialiser.empty() ? std::string{} : parameter->initialiser.str();
}

// Recursive: each level binds one unbound parameter, and the level with all of them bound builds
// the process. Enumerating levels return null because they stand for several processes. At the
// building level, name is also an output and gains the argument list. The arguments vector is
// shared by all levels and is restored after each value.
std::shared_ptr<Process> SystemCompiler::instantiateProcess(std::string& name, Symbol* node,
                                                            std::vector<int32_t>& arguments, bool dynamic)
{
    auto registrySize = [&] {
        return static_cast<int32_t>(system->variables.size() + (dynamic ? system->dynamicVariables.size() : 0));
    };
    // Set before anything is registered, since the size computed at the end is the registry's
    // growth from this offset.
    node->setAbsoluteOffset(registrySize());
    const auto* instance = static_cast<const instance_t*>(node->data);

    // Unbound parameters: one instance per value, the first parameter outermost.
    if (!dynamic && arguments.size() < instance->unbound_count) {
        // The number of bound arguments is the recursion depth. With two unbound parameters,
        // depths 0 and 1 enumerate and depth 2 builds.
        const symbol_t parameter = instance->parameters[static_cast<uint32_t>(arguments.size())];
        const int32_t lower = node->arrayLow;
        const int32_t upper = node->arrayHigh;
        // An empty range is an error here. It is reported at the parameter's type, or at the
        // node's type if that position is unknown.
        if (lower > upper) {
            const position_t at = parameter.get_type().get_position().isUnknown() ? node->type.get_position()
                                                                                  : parameter.get_type().get_position();
            throw CompileError{"$Upper_bound_must_be_larger_than_lower_bound", at};
        }
        // All values share this child node, so each instantiation overwrites the offset and size
        // left by the one before.
        Symbol* next = node->firstChild().get();
        scalarsets->pushScope(parameter.get_type());
        // The 64-bit counter lets the loop end when upper is the largest int32_t. The index pushed
        // to scalarsets must mirror the argument for the whole recursive call, so both are pushed
        // and popped together.
        for (int64_t v = lower; v <= upper; ++v) {
            arguments.push_back(static_cast<int32_t>(v));
            scalarsets->pushIndex(static_cast<int32_t>(v));
            // A copy for each value: the callee appends to its name, and a shared string would
            // grow from "P(0)" to "P(0)(1)".
            std::string instanceName = name;
            instantiateProcess(instanceName, next, arguments, dynamic);
            scalarsets->popIndex();
            arguments.pop_back();
        }
        scalarsets->popScope();
        currentDynamicProcess = nullptr;
        // The enumerating node spans the variables of all its instances.
        node->size = static_cast<int32_t>(system->variables.size()) - node->absoluteOffset();
        return nullptr;
    }

    setCurrentScope(node);
    // Kept without the argument list, because the priority is looked up under this name and is
    // therefore the same for all instances.
    const std::string baseName = name;
    if (!arguments.empty()) {
        name += '(';
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (i > 0)
                name += ',';
            name += std::to_string(arguments[i]);
        }
        name += ')';
    }

    template_t& tmpl = *instance->template_ptr;
    auto process = std::make_shared<Process>(tmpl.locations.size());
    process->name = name;
    process->templateName = tmpl.symbol.get_name();
    if (dynamic) {
        process->dynamicTemplateIndex = tmpl.dynamic_index;
        currentDynamicProcess = process.get();
    }
    // Comes before the location code, which embeds the index of the process.
    system->addProcess(process, dynamic);

    // The address is taken first so that the expression starts at the loadL below. The two
    // instructions form a complete piece of code, and the empty lists record no variable access
    // for it.
    const int32_t locationAddress = program->getAddress();
    program->emit({}, op::loadL, process->getIndex());
    program->emit({}, op::halt);
    process->locationExpression = program->makeExpression(locationAddress, IntervalList{}, IntervalList{});

    process->priority = dynamic ? -1 : document.get_proc_priority(baseName);

    // The argument values become initialisers before the declaration loop compiles them. A
    // reference gets a plain value and any other parameter a constant.
    for (size_t i = 0; i < arguments.size() && i < instance->parameters.get_size(); ++i) {
        Symbol* parameter = node->lookup(instance->parameters[static_cast<uint32_t>(i)]);
        if (parameter == nullptr)
            continue;
        parameter->initialiser = parameter->reference ? expression_t::create_value(arguments[i])
                                                      : expression_t::create_constant(arguments[i]);
    }

    const std::string prefix = name + ".";
    std::vector<ProcessParameter> parameters;
    for (Symbol* child = node->firstChild().get(); child != nullptr; child = child->nextSibling().get()) {
        // The order within an iteration matters: layout size and initialiser are prepared before
        // the declaration uses them, and parameterText afterwards reads the variable that was
        // declared.
        computeLayoutSize(child);
        prepareInitialiser(child);
        compileDeclaration(process.get(), prefix, child, dynamic);
        if (child->parameter)
            parameters.push_back({child->name, parameterText(child), child->reference, child->type.is(CONSTANT)});
    }
    process->parameters = std::move(parameters);

    // Edges follow the declarations, since their expressions may use the parameters, locals and
    // locations of the process.
    std::vector<std::shared_ptr<Edge>> edges;
    for (edge_t& edge : tmpl.edges) {
        if (edge.source_location == nullptr)
            continue;  // edges out of a branchpoint are compiled with the edge into it
        if (edge.target_location != nullptr) {
            // One edge is compiled for each combination of select values; the values are kept in
            // the bindings under the edge's number.
            for (edge_t& selected : expandSelects(edge)) {
                std::shared_ptr<Edge> compiled = compileEdge(*process, selected);
                compiled->bindings.push_front({edge.number, {selected.select_values.begin(),
                                                             selected.select_values.end()}});
                compiled->branch = 0;
                edges.push_back(std::move(compiled));
            }
        } else if (edge.target_branchpoint != nullptr) {
            // Each way in is paired with each way out: 2 select combinations on the incoming edge
            // and 3 on one outgoing edge give 6 compiled edges.
            std::deque<edge_t> incoming = expandSelects(edge);
            for (edge_t& out : tmpl.edges) {
                if (out.source_branchpoint != edge.target_branchpoint)
                    continue;
                std::deque<edge_t> leaving = expandSelects(out);
                for (const edge_t& in : incoming) {
                    for (const edge_t& away : leaving) {
                        std::shared_ptr<Edge> compiled = compileBranchEdge(*process, in, away);
                        // The bindings are rebuilt from scratch. Both pushes go to the front, so
                        // the outgoing edge ends up before the incoming one.
                        compiled->bindings.clear();
                        compiled->bindings.push_front({edge.number, {in.select_values.begin(),
                                                                     in.select_values.end()}});
                        compiled->bindings.push_front({out.number, {away.select_values.begin(),
                                                                    away.select_values.end()}});
                        // Adding one keeps 0 free for edges without a branchpoint: incoming edge 0
                        // yields branch 1.
                        compiled->branch = edge.number + 1;
                        edges.push_back(std::move(compiled));
                    }
                }
            }
        }
    }
    process->setEdges(std::move(edges));

    if (!tmpl.initial_location.empty()) {
        // The location's number doubles as its index in the process's location list, which was
        // sized from the template's locations.
        const auto* initial = static_cast<const location_t*>(tmpl.initial_location.get_data());
        if (initial != nullptr)
            process->initialLocation = process->locations[static_cast<size_t>(initial->number)];
        if (compiled_model_dump::active()) {
            // In the dump, -1 stands for an initial location that has no node in this scope.
            const Symbol* initialNode = node->lookup(tmpl.initial_location);
            compiled_model_dump::addInitialLocation(initialNode != nullptr ? initialNode->absoluteOffset() : -1);
        }
    }

    // The scope goes back to the parent node, not to whatever was current on entry.
    if (node->parent() != nullptr)
        setCurrentScope(node->parent());
    scalarsets->addProcess(static_cast<int32_t>(system->processes.size()) - 1);
    currentDynamicProcess = nullptr;
    // Measured last, so that everything registered for this instance is included; dynamic
    // variables count only for a dynamic one.
    node->size = registrySize() - node->absoluteOffset();
    return process;
}
