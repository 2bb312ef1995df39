/*
 * Turns a model document into a run-time System and its Program. compile first replaces the
 * objects of the previous run, then declares the globals as a Symbol tree, compiles them in order,
 * and only then instantiates the processes, whose parameter ranges decide how many locations are
 * reserved. Measures, charts, update expressions and channel priorities follow. The steps share
 * the system, the program, the current scope and the queue of pending initial values, so their
 * order cannot be changed freely.
 */
#include "compiler/system_compiler.h"

#include "base/exceptions.h"
#include "compiler/bytecode/expression_analyser.h"
#include "compiler/bytecode/program.h"
#include "compiler/bytecode/switches.h"
#include "compiler/compiled_model_dump.h"
#include "system/evaluation_context.h"
#include "system/evaluation_errors.h"
#include "system/expression.h"
#include "system/process.h"
#include "system/symmetry.h"
#include "system/system.h"
#include "system/variable.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

namespace {

constexpr uint64_t locationLimit = 16777216;  // 2^24, the location table's capacity

}  // namespace

int32_t InitialValue::asInteger() const
{
    if (isInteger)
        return integer;
    // The test is written as a negation so that NaN fails it too; NaN and values outside the
    // 32-bit range give the smallest integer. Inside the range the fraction is cut towards zero,
    // so -3.7 becomes -3.
    if (!(real >= -2147483648.0 && real < 2147483648.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::trunc(real));
}

SystemCompiler::SystemCompiler(QUILL::Document& document): document{document} {}

SystemCompiler::~SystemCompiler()
{
    // The Program's back-pointer must not outlive the compiler.
    if (program)
        program->setCompiler(nullptr);
}

bool SystemCompiler::hasScalarsets() const { return scalarsets && !scalarsets->empty(); }

void SystemCompiler::setCurrentScope(Symbol* scope)
{
    // shared_from_this needs a node that is already owned by a shared pointer. The analyser is
    // moved along with the compiler so that both resolve names from the same scope, and it must
    // exist before the first call.
    currentScope = scope->shared_from_this();
    analyser->setScope(scope);
}

int32_t SystemCompiler::registryCount() const
{
    // Dynamic variables are counted after the static ones, and only while a dynamic template is
    // being compiled.
    const auto count = system->variables.size() + (compilingDynamic ? system->dynamicVariables.size() : 0);
    return static_cast<int32_t>(count);
}

Variable* SystemCompiler::getVariable(int32_t id) const { return system->getVariable(id); }

void SystemCompiler::declareBuiltinClock(std::shared_ptr<Symbol>& slot, const char* name)
{
    // The initial value 0 is queued before the declaration is compiled. The node is not a child of
    // the layout root, so the loop over the global declarations does not meet it again.
    initialValues.push_back(makeIntInitialValue(0, {}));
    slot = std::make_shared<Symbol>(name, QUILL::type_t::create_primitive(QUILL::CLOCK));
    compileDeclaration(nullptr, "", slot.get(), false);
}

std::shared_ptr<System> SystemCompiler::compile(uint64_t clockIndexLimit)
{
    try {
        // 1-5: fresh objects; nothing of a previous compilation is reused.
        scalarsets = std::make_unique<ScalarsetCollector>(
            [this](const QUILL::expression_t& e) { return evaluateConstant(e); });
        initialValues.clear();
        // Others may still hold the previous Program, so its back-pointer is cleared before a new
        // one takes its place.
        if (program)
            program->setCompiler(nullptr);
        system = std::make_shared<System>();
        system->setClockIndexLimit(clockIndexLimit);
        program = std::make_shared<Program>(system);
        program->setCompiler(this);
        // Created before setCurrentScope below, which uses it. The callbacks capture this, so the
        // analyser must not be used after the compiler is gone.
        analyser = std::make_unique<ExpressionAnalyser>(ExpressionAnalyser::Services{
            [this](const QUILL::expression_t& e) { return evaluateConstant(e); },
            [this](int32_t id) { return getVariable(id); },
            [this](const std::string& name) { return functionReads(name); },
            [this](const std::string& name) { return functionWrites(name); }});
        layoutRoot = std::make_shared<Symbol>();
        setCurrentScope(layoutRoot.get());
        compilingDynamic = false;
        largestClockConstant = 0;
        largestClockConstantAt = {};
        largestClockInitial = 0;
        largestClockInitialAt = {};
        clocksKnown = false;
        currentDynamicProcess = nullptr;
        currentLocation = nullptr;
        dynamicBindings.clear();
        compiled_model_dump::clear();

        // 6-7
        for (QUILL::template_t* dynamicTemplate : document.get_dynamic_templates())
            system->dynamicTemplates.push_back(dynamicTemplate);
        for (const std::string& text : document.strings)
            system->documentStrings.push_back(text);

        // 8: the reference clock and the time clock take the indices 0 and 1.
        declareBuiltinClock(referenceClock, "#t(0)");
        declareBuiltinClock(timeClock, "#time");

        // 9-10
        layoutRoot->declareFrame(document.globals.frame, {});
        std::vector<Symbol*> processNodes;
        for (const QUILL::instance_t& process : document.processes)
            processNodes.push_back(currentScope->lookup(process.symbol));

        // 11: global declarations.
        for (Symbol* node = layoutRoot->firstChild().get(); node != nullptr; node = node->nextSibling().get()) {
            // The size is computed first, then the initial values are queued, then the declaration
            // is compiled; each step works on what the one before left in the node or the queue.
            computeLayoutSize(node);
            prepareInitialiser(node);
            compileDeclaration(nullptr, "", node, false);
            // Values still queued after a variable is compiled mean that its initialiser did not
            // fit. The error points at the initialiser, or at the variable when there is none.
            if (!initialValues.empty() && node->hasValue)
                throw CompileError{"$Incomplete_initialiser", node->initialiser.empty()
                                                                  ? valuePosition(node)
                                                                  : node->initialiser.get_position()};
        }

        // 12: one reservation for every location of every static process.
        // Checked here in 64 bits, so a huge product of parameter ranges is
        // refused before anything is allocated.
        uint64_t total = 0;
        auto processIt = document.processes.begin();
        for (Symbol* node : processNodes) {
            const QUILL::instance_t& instance = *processIt++;
            if (node == nullptr || instance.template_ptr == nullptr)
                continue;
            uint64_t product = instance.template_ptr->locations.size();
            const Symbol* level = node;
            // Stopping once the limit is passed keeps the product in range: at most 2^24 times a
            // range of at most 2^32 gives 2^56. A template with 3 locations and parameter ranges
            // of 10 and 20 needs 600.
            for (uint64_t i = 0; i < instance.unbound_count && level != nullptr && product <= locationLimit; ++i) {
                const int64_t range = int64_t{level->arrayHigh} - level->arrayLow + 1;
                // An empty range, with its high bound below its low bound, counts as 0 and so adds
                // no locations.
                product *= static_cast<uint64_t>(std::max<int64_t>(range, 0));
                level = level->firstChild().get();
            }
            // Capped at one above the limit, which is enough to fail the test below and keeps the
            // sum small however large the product was.
            total += std::min(product, locationLimit + 1);
            if (total > locationLimit)
                throw LogicError{"Cannot handle systems with more than 16777216 locations"};
        }
        system->reserveLocations(total);

        // 13
        for (size_t i = 0; i < processNodes.size(); ++i) {
            const QUILL::instance_t& instance = *std::next(document.processes.begin(), static_cast<long>(i));
            std::string name = instance.symbol.get_name();
            std::vector<int32_t> arguments;
            // Runs after the reservation, since this is the step that creates the instances; a
            // process without a node is left out.
            if (processNodes[i] != nullptr)
                instantiateProcess(name, processNodes[i], arguments, false);
        }

        // 14: the counter is not reset between compilations, so the kept
        // System's count is one higher than the first one's.
        ++actionCounter;
        system->actionCount = actionCounter;
        system->initActionNames(actionNames);

        // 15-18
        compileIODeclarations(document.globals.io_decls);
        system->syncMode = document.sync_mode;
        compileProgressMeasures(document.globals.progress);
        compileGanttCharts(document.globals.gantt_charts);
        if (!document.get_before_update().empty())
            system->addBeforeUpdate(compileToExpression(document.get_before_update()));
        if (!document.get_after_update().empty())
            system->addAfterUpdate(compileToExpression(document.get_after_update()));

        // 19-20
        if (document.has_priorities)
            compileChannelPriorities();
        system->hasClockRates = document.has_clock_rates;
        system->urgentClockGuard = document.has_clock_guard_on_urgent_edge;
        system->urgentClockGuardAt = document.clock_guard_on_urgent_edge_at;
        system->broadcastClockGuard = document.has_guarded_broadcast_receivers;
        checkClockConstants();
    } catch (const CannotEvaluateExpression& failure) {
        // Callers thus see a constant that cannot be evaluated as an ordinary compile error, with
        // the position in the model kept.
        throw CompileError{failure.what(), failure.getPosition()};
    }

    // 21
    if (switches::debugVM) {
        printDebugListing();
    } else if (compiled_model_dump::exitAfterPrinting()) {
        // No destructors run: the front end never sees this compilation.
        compiled_model_dump::print(std::cout, *system, *program);
        // _Exit does not flush the streams, so without this the end of the dump could be lost.
        std::cout.flush();
        std::_Exit(0);
    }
    return system;
}

void SystemCompiler::printDebugListing()
{
    currentScope->dump("");
    system->printVariables(std::cout);
    std::cout << std::endl;
    program->disassemble(std::cout);
    std::cout << std::endl;
}

void SystemCompiler::compileChannelPriorities()
{
    system->hasPriorities = true;
    system->resetPriorityMatrix();
    const size_t indexCount = system->priorityIndexCount();
    // Shared by all the declarations, so that the steps after the loop see what the whole set of
    // priorities named.
    std::vector<bool> mentioned(indexCount, false);
    for (const QUILL::chan_priority_t& declaration : document.chan_priorities) {
        std::vector<int32_t> lower;
        std::vector<int32_t> current;
        evaluateChannelPriorityEntry(declaration.head, current, mentioned);
        for (const auto& [separator, channel] : declaration.tail) {
            // The separator < closes a group, and any other separator adds to the current one. For
            // a, b < c < d the calls are a and b over nothing, c over a and b, then d over c; each
            // group is paired only with the one directly below it.
            if (separator == '<') {
                system->addChannelPriorities(current, lower);
                lower = std::move(current);
                // A moved-from vector has unspecified contents, so it is emptied before the next
                // group is collected.
                current.clear();
            }
            evaluateChannelPriorityEntry(channel, current, mentioned);
        }
        // The last group has no separator after it and is added here; a declaration without <
        // reaches only this call, with an empty lower list.
        system->addChannelPriorities(current, lower);
    }
    // Where the declaration stands, for the errors about the order as a whole.
    QUILL::position_t where;
    // An empty head stands for an entry without an expression, so the position is then taken from
    // the first tail entry. With neither, it stays at its default.
    if (!document.chan_priorities.empty()) {
        const QUILL::chan_priority_t& first = document.chan_priorities.front();
        if (!first.head.empty())
            where = first.head.get_position();
        else if (!first.tail.empty() && !first.tail.front().second.empty())
            where = first.tail.front().second.get_position();
    }
    if (switches::forceFullPriorityOrder) {
        if (document.chan_priorities.size() > 1)
            throw CompileError{"$Priority_declaration_must_be_on_single_line"};
        // When no declaration named index 0, the head of the first one is evaluated again and
        // placed above it, and the mark makes the group step below run as well.
        if (!mentioned[0] && !document.chan_priorities.empty()) {
            std::vector<int32_t> head;
            evaluateChannelPriorityEntry(document.chan_priorities.front().head, head, mentioned);
            system->addChannelPriorities(head, {0});
            mentioned[0] = true;
        }
    }
    if (mentioned[0])
        system->addChannelPriorityGroup(mentioned);
    std::string message;
    // Checked after all relations are in, since a conflict can come from two declarations that are
    // each fine alone.
    if (!system->checkChannelPriorities(message))
        throw CompileError{message};
    // An order that is not total is a property of the user's model.
    if (switches::forceFullPriorityOrder && !system->prioritiesTotal)
        throw CompileError{"Priority-order not total", where};
}
