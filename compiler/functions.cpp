// User functions: byte code entered at a fixed address, with the result,
// parameters and locals in hidden registry entries; external functions as
// entries of the Program's table. Per function name the compiler records
// which registry ids a call may read and write (the analyser looks calls up
// there). Functions with the four hook names are checked and their calls
// kept in the System's hook lists.

#include "compiler/system_compiler.h"

#include "base/exceptions.h"
#include "compiler/bytecode/compiler_visitor.h"
#include "compiler/bytecode/expression_analyser.h"
#include "compiler/bytecode/program.h"
#include "compiler/ffi_function.h"
#include "system/process.h"
#include "system/read_write.h"
#include "system/system.h"
#include "system/variable.h"

#include <limits>

using namespace QUILL;

namespace {

// A function counts as a hook when its plain name equals one of these exactly. The scope prefix is
// not part of the comparison, so a function declared inside a template qualifies as well.
constexpr const char* constructHook = "__ON_CONSTRUCT__";
constexpr const char* destructHook = "__ON_DESTRUCT__";
constexpr const char* beginHook = "__ON_BEGIN__";
constexpr const char* endHook = "__ON_END__";

bool isHookName(const std::string& name)
{
    return name == constructHook || name == destructHook || name == beginHook || name == endHook;
}

/// Some id of the list lies in the other.
bool meets(const IntervalList& ids, const std::vector<Variable*>& variables)
{
    // Two empty lists never meet, and the search ends at the first shared id.
    for (const Variable* variable : variables)
        if (ids.contains(variable->getId()))
            return true;
    return false;
}

}  // namespace

// Null means that no access is recorded under the name: compileFunction drops entries whose two
// sets are empty. The pointer leads into functionAccess and is valid only as long as that entry
// stays there.
const IntervalList* SystemCompiler::functionReads(const std::string& name) const
{
    const auto found = functionAccess.find(name);
    return found == functionAccess.end() ? nullptr : &found->second.reads;
}

// As for the reads, but a returned list may itself be empty: an entry is kept when either of its
// two sets has an id.
const IntervalList* SystemCompiler::functionWrites(const std::string& name) const
{
    const auto found = functionAccess.find(name);
    return found == functionAccess.end() ? nullptr : &found->second.writes;
}

// Runs while the scope around the function is current, and leaves that scope current. The
// registrations follow a fixed order: entry constant, "return" variable, then parameters and
// locals. The body comes after them because its code refers to those variables.
void SystemCompiler::compileFunction(Symbol* node, bool dynamic, const std::string& prefix)
{
    auto* function = static_cast<function_t*>(node->data);
    const type_t functionType = node->type.strip();
    const bool external = node->type.is(FUNCTION_EXTERNAL);
    // The id the next registered variable will get. Dynamic entries are numbered after the static
    // ones: with 40 static and 5 dynamic variables the result is 45 for a dynamic function, and 40
    // otherwise.
    auto countNow = [&] {
        return static_cast<int32_t>(system->variables.size() + (dynamic ? system->dynamicVariables.size() : 0));
    };

    // 1. Entry: the code address, or the external function's table index.
    FFIFunction* ffi = nullptr;
    int32_t entry = 0;
    if (external) {
        // The body of an external function is a block carrying the native address. A missing
        // function record, a missing body and a body of another kind all end as null here, so one
        // test covers the three.
        auto* block = function != nullptr ? dynamic_cast<ExternalBlockStatement*>(function->body.get()) : nullptr;
        if (block == nullptr)
            throw Bug{"External function without a library entry"};
        // The constructor throws on types it cannot map, and it does so before the program's table
        // has gained an entry. Afterwards the table receives the object, and ffi remains as a
        // plain pointer for linking the variables below.
        auto owned = std::make_unique<FFIFunction>(functionType, block->function,
                                                   [this](const expression_t& e) { return evaluateConstant(e); });
        ffi = owned.get();
        entry = program->addExternalFunction(owned.release());
    } else {
        // The program's address at this moment becomes the entry, so it has to be read before any
        // of the body's code is emitted.
        entry = program->getAddress();
    }
    system->makeConstant(entry, dynamic);

    // 2. The "return" variable holds the registry id of a call's result cells.
    node->returnVariable = countNow();
    // The id noted above is the count just before this call, so nothing may be registered between
    // the two. The full int32_t range lets the variable hold whatever registry id a call stores.
    const auto returnVariable = system->makeSystemMetaVariable("return", true, std::numeric_limits<int32_t>::min(),
                                                               std::numeric_limits<int32_t>::max(), 0, dynamic);
    if (ffi != nullptr)
        ffi->setReturnVariable(returnVariable);

    // 3. Parameters and locals.
    const std::string scopePrefix = prefix + node->name + "::";
    // Position among the children after the first. It matches the parameter numbers of
    // FFIFunction, and runs on past them if further children follow.
    size_t index = 0;
    // The first child is skipped; the parameters start at its sibling.
    for (Symbol* child = node->firstChild() ? node->firstChild()->nextSibling().get() : nullptr; child != nullptr;
         child = child->nextSibling().get(), ++index) {
        // A child without data is a parameter, one with data a local. The flag is set before the
        // child is allocated.
        if (child->data == nullptr)
            child->parameter = true;
        allocateHiddenVariables(scopePrefix, child, dynamic);
        // A call reads the last cell of a parameter: at offset 120, size 1 gives variable 120 and
        // size 2 gives 121, the second field of a record. A child without cells is left out, since
        // the formula would then name the variable before it.
        if (ffi != nullptr && index < ffi->parameterCount() && child->size > 0)
            ffi->setParameterVariable(index, getVariable(child->absoluteOffset() + child->size - 1));
    }

    // 4-5. The body, then what calls may read and write.
    FunctionAccess& access = functionAccess[node->name];
    if (!external && function != nullptr && function->body) {
        Symbol* const previous = currentScope.get();
        setCurrentScope(node);
        // The services are callbacks, evaluated when the visitor needs them. The scope in
        // particular is asked for anew each time, so a scope change during the visit is seen.
        CompilerVisitor visitor{CompilerVisitor::Services{
            program.get(),
            [this](const expression_t& e) { return compileExpression(e); },
            [this](const expression_t& e) { compileDouble(e, true); },
            [](const expression_t& e) { return isDouble(e); },
            [](const expression_t& e) { return holdsDoubles(e.get_type()); },
            [this](const expression_t& e) { return evaluateConstant(e); },
            [this](Symbol* entry) { return defaultInitialiser(entry); },
            [this](Symbol* entry, const expression_t& e) { storeInitialiser(entry, e); },
            [this] { return currentScope.get(); },
            functionType.get_position(),
        }};
        function->body->accept(visitor);
        // Symbols that cannot be found from the function's scope are passed over. The lookup uses
        // currentScope, so both loops must run before the previous scope is restored. The sets are
        // united with what is already stored under the plain name.
        for (const symbol_t& symbol : function->depends)
            if (currentScope->lookup(symbol) != nullptr)
                access.reads.unite(analyser->collectVariables(expression_t::create_identifier(symbol)));
        for (const symbol_t& symbol : function->changes)
            if (currentScope->lookup(symbol) != nullptr)
                access.writes.unite(analyser->collectVariables(expression_t::create_identifier(symbol)));
        setCurrentScope(previous);
        // A type without children counts as void too.
        const bool returnsVoid = functionType.size() == 0 || functionType.get_sub(0).is(VOID_TYPE);
        // A void function gets its return instruction even if the body already ends with one, so
        // that control cannot fall into the code emitted next.
        if (returnsVoid) {
            program->emit({}, op::return_);
        } else if (!function->body->returns()) {
            // The end of a function with a result must never run into the
            // code after it: reaching it fails at the function.
            program->emitFunctionEnd(functionType.get_position());
        }
    }

    // 6. Hooks, wherever they are declared.
    if (isHookName(node->name))
        checkHook(node, node->name);

    // 7. An entry that records nothing is dropped; a qualified entry copies
    // the plain one as it stands now.
    const auto plain = functionAccess.find(node->name);
    // This comes after the hook check, whose compiled call may need the recorded sets. If the
    // plain entry is dropped, no qualified one is written either, and lookups under both names
    // report nothing recorded.
    if (plain != functionAccess.end()) {
        if (plain->second.reads.empty() && plain->second.writes.empty())
            functionAccess.erase(plain);
        else if (!prefix.empty())
            functionAccess[prefix + node->name] = plain->second;
    }
}

// Builds a call of the function, compiles it in the current scope and stores it for the System. A
// violation throws before anything is added to a hook list.
void SystemCompiler::checkHook(Symbol* node, const std::string& name)
{
    const type_t functionType = node->type.strip();
    // Child 0 is the result and the rest are parameters, so a size above 1 means that the function
    // takes arguments.
    if (functionType.size() > 0 && !functionType.get_sub(0).is(VOID_TYPE))
        throw CompileError{"$Initializer_and_deinitializers_must_be_void"};
    if (functionType.size() > 1)
        throw CompileError{"$Initializer_and_deinitializers_must_not_accept_arguments"};
    const kind_t callKind = node->type.is(FUNCTION_EXTERNAL) ? FUNCALL_EXT : FUNCALL;
    const expression_t call = expression_t::create_nary(
        callKind, {expression_t::create_identifier(node->modelSymbol())}, {}, type_t::create_primitive(VOID_TYPE));
    std::shared_ptr<Expression> compiled = compileToExpression(call);
    // Only the constructor and destructor are barred from state; the begin and end hooks skip this
    // analysis.
    if (name == constructHook || name == destructHook) {
        ReadWriteVisitor analysis{*system};
        compiled->accept(analysis);
        IntervalList variables = analysis.variablesRead;
        variables.unite(analysis.variablesWritten);
        IntervalList clocks = analysis.clocksRead;
        clocks.unite(analysis.clocksWritten);
        // Reading counts as much as writing, which is why the two sets were united first. Ids
        // outside the integer, double and zone clock lists do not matter.
        bool touchesState = meets(variables, system->intVariables) || meets(variables, system->doubleVariables);
        for (const ClockVariable* clock : system->zoneClocks)
            touchesState = touchesState || clocks.contains(clock->getId());
        if (touchesState)
            throw CompileError{"$Constructor_and_destructor_must_not_read_or_write_state_variables"};
    }
    // The last branch takes whatever is left, so the name must be one that isHookName accepts.
    auto& hooks = name == constructHook  ? system->constructHooks
                  : name == destructHook ? system->destructHooks
                  : name == beginHook    ? system->beginHooks
                                         : system->endHooks;
    hooks.push_back(std::move(compiled));
}

// Can be called repeatedly: it compiles only what was added since the last call. With 2
// evaluations present and 5 expressions in the template, it appends those at 2, 3 and 4, which
// keeps both lists aligned by index.
void SystemCompiler::compileDynamicEvaluations(Process& process, template_t& dynamicTemplate)
{
    const size_t wanted = dynamicTemplate.dynamic_dot_expressions.size();
    if (process.dynamicEvaluations.size() >= wanted || process.templateScope == nullptr)
        return;
    setCurrentScope(process.templateScope);
    for (size_t i = process.dynamicEvaluations.size(); i < wanted; ++i)
        process.dynamicEvaluations.push_back(compileToExpression(dynamicTemplate.dynamic_dot_expressions[i]));
    // The scope left behind is the parent of the template's scope, whatever was current before the
    // call.
    setCurrentScope(process.templateScope->parent());
}
