// The document builder: instantiations, the system line, priorities,
// progress measures, update hooks and dynamic templates.

#include "model/parser/document_builder.h"

#include "model/document/document.h"
#include "model/typechecker/type_errors.h"

#include <algorithm>

namespace QUILL {

namespace {

/// The instance a name stands for when it is a template, a partial instance
/// or (with `charts`) a chart template; null otherwise.
instance_t* instanceOf(const symbol_t& symbol, bool charts)
{
    if (symbol.empty())
        return nullptr;
    // The cast below relies on the kind: only symbols of these kinds are taken to carry an
    // instance_t as their data, so the test must stay ahead of it.
    const kind_t kind = symbol.get_type().get_kind();
    if (kind != INSTANCE && !(charts && kind == LSC_INSTANCE))
        return nullptr;
    return static_cast<instance_t*>(symbol.get_data());
}

}  // namespace

// Null covers both an unknown name and a name of another kind; callers cannot tell them apart.
instance_t* DocumentBuilder::lookupInstance(const std::string& name, bool chartsToo) const
{
    symbol_t symbol;
    if (!lookupSymbol(name, symbol))
        return nullptr;
    return instanceOf(symbol, chartsToo);
}

void DocumentBuilder::restrictArguments(const instance_t& source, const std::vector<expression_t>& arguments,
                                        symbol_set_t& target) const
{
    // This local hides the builder's own `parameters` member, which plays no part here.
    const frame_t& parameters = source.parameters;
    // Argument i belongs to parameter i, and the loop stops at the shorter list. If the second
    // parameter of the source is restricted and the arguments are N and K+1, the symbols K+1 may
    // read go into `target`, while N adds nothing.
    for (size_t i = 0; i < arguments.size() && i < parameters.get_size(); ++i)
        if (source.restricted_symbols.count(parameters[static_cast<uint32_t>(i)]) > 0)
            arguments[i].collect_possible_reads(target);
}

// Instantiations.

void DocumentBuilder::instantiation_begin(const char* name, int32_t, const char* templateName)
{
    enterTopLevel();
    // Neither this error nor the next one returns: the scope below must be pushed anyway, because
    // instantiation_end will pop one.
    if (innermostFrame().get_index_of(name))
        report_error(duplicate_definition_error(name));
    if (lookupInstance(templateName, true) == nullptr)
        report_error(TypeException{"$Not_a_template"});
    // The arguments are read with the instantiation's own parameters in scope.
    frame_t scope = frame_t::create(innermostFrame());
    scope.add(parameters);
    pushFrame(std::move(scope));
    // The parameters now live in the pushed scope; a new frame keeps them from leaking into the
    // next declaration.
    parameters = frame_t::create();
}

instance_t* DocumentBuilder::closeArguments(const char* name, int32_t arguments, bool charts, frame_t& ownParameters,
                                            symbol_t& symbol, std::vector<expression_t>& argumentList)
{
    const size_t count = fragmentCount(arguments);
    ownParameters = frame_t::create();
    // The size test protects the global frame, which must not be popped even if the begin call did
    // not push a scope.
    if (scopeStack.size() > 1) {
        ownParameters = innermostFrame();
        popFrame();
    }
    // Capped by what is really on the stack: with a count of 3 and only 2 expressions left, 2 are
    // popped.
    const auto dropArguments = [&] { popExpressions(std::min(count, expressionStack.size())); };
    // The lookup comes after the pop, so a parameter of the instantiation that has the template's
    // name cannot hide the template.
    instance_t* source = lookupSymbol(name, symbol) ? instanceOf(symbol, charts) : nullptr;
    if (source == nullptr) {
        dropArguments();
        return nullptr;
    }
    // The type of an instance lists its parameters still to bind.
    const size_t unbound = symbol.get_type().size();
    // For a source with two parameters to bind, one argument is too few and three are too many.
    // Either way the arguments leave the stack, so the next construct starts without them.
    if (count != unbound) {
        report_error(TypeException{count < unbound ? "$Too_few_arguments" : "$Too_many_arguments"});
        dropArguments();
        return nullptr;
    }
    requireOperands(count, 0);
    argumentList = takeFragments(count);
    return source;
}

void DocumentBuilder::instantiation_end(const char* name, int32_t, const char* templateName, int32_t arguments)
{
    frame_t ownParameters;
    symbol_t symbol;
    std::vector<expression_t> argumentList;
    // An unknown template was reported by instantiation_begin.
    instance_t* source = closeArguments(templateName, arguments, true, ownParameters, symbol, argumentList);
    if (source == nullptr)
        return;
    // closeArguments accepts only INSTANCE and LSC_INSTANCE, so the other branch is a chart
    // template.
    instance_t* instance =
        symbol.get_type().get_kind() == INSTANCE
            ? document->add_instance(name, *source, ownParameters, argumentList, currentPosition)
            : document->add_LSC_instance(name, *source, ownParameters, argumentList, currentPosition);
    // Passes restrictions on to the new instance, so they carry through a chain of partial
    // instantiations.
    restrictArguments(*source, argumentList, instance->restricted_symbols);
}

// The system line and priorities.

void DocumentBuilder::process(const char* name)
{
    symbol_t symbol;
    // Both failures throw instead of being reported, so nothing after them runs. Charts are not
    // accepted as processes.
    if (!lookupSymbol(name, symbol))
        throw no_such_process_error(name);
    instance_t* instance = instanceOf(symbol, false);
    if (instance == nullptr)
        throw not_a_template_error(symbol.get_name());
    if (instance->template_ptr != nullptr)
        instance->template_ptr->is_instantiated = true;
    document->add_process(*instance, currentPosition);
    // Gives the process the level reached so far. It comes after add_process so that the process
    // is in the document when its priority is set by name.
    proc_priority(name);
}

void DocumentBuilder::process_list_end() {}

void DocumentBuilder::done() {}

// For "A < B < C" the calls are process, increment, process, increment, process, which gives A
// level 0, B level 1 and C level 2.
void DocumentBuilder::proc_priority_inc() { ++priorityLevel; }

void DocumentBuilder::proc_priority(const std::string& name)
{
    symbol_t symbol;
    if (lookupSymbol(name, symbol))
        document->set_proc_priority(name, priorityLevel);
    else
        report_error(no_such_process_error(name));
}

void DocumentBuilder::chan_priority_begin()
{
    // The channel is one operand on the stack. chan_priority_default pushes an empty expression so
    // that the default channel arrives here, or in chan_priority_add, like a named one.
    requireOperands(1, 0);
    document->begin_chan_priority(popExpression());
}

void DocumentBuilder::chan_priority_add(int32_t separator)
{
    requireOperands(1, 0);
    // An entry can only extend a list that chan_priority_begin has started.
    if (document->chan_priorities.empty())
        throw TypeException{incompleteConstruct};
    document->add_chan_priority(static_cast<char>(separator), popExpression());
}

// The empty expression stands for the default channel.
void DocumentBuilder::chan_priority_default() { pushExpression(expression_t{}); }

// Progress measures and update hooks.

void DocumentBuilder::decl_progress(bool hasGuard)
{
    requireOperands(hasGuard ? 2 : 1, 0);
    // The measure is read last and so lies on top, with the guard beneath it. Swapping the two
    // pops would exchange them. Without a guard an empty expression is passed on.
    expression_t measure = popExpression();
    expression_t guard = hasGuard ? popExpression() : expression_t{};
    currentDeclarations().add_progress(std::move(guard), std::move(measure));
}

void DocumentBuilder::before_update()
{
    requireOperands(1, 0);
    document->set_before_update(popExpression());
}

void DocumentBuilder::after_update()
{
    requireOperands(1, 0);
    document->set_after_update(popExpression());
}

// Dynamic templates.

void DocumentBuilder::decl_dynamic_template(const std::string& name)
{
    enterTopLevel();
    if (innermostFrame().get_index_of(name))
        report_error(duplicate_definition_error(name));
    // Each unsuitable parameter gets its own error, and the template is declared all the same.
    for (const symbol_t& parameter : parameters) {
        const type_t type = parameter.get_type();
        // A reference to a broadcast channel is accepted as well. The size test must precede
        // get_sub(0), which needs a first sub-type.
        const bool broadcastReference = type.is(REF) && type.size() > 0 && type.get_sub(0).is(BROADCAST);
        if (!type.is(INT) && !type.is(BOOL) && !broadcastReference)
            report_error(TypeException{
                "Dynamic template parameters can either be boolean or integer and cannot be references"});
    }
    document->add_dynamic_template(name, parameters, currentPosition);
    // A new frame, so that the next declaration does not start with this template's parameters.
    parameters = frame_t::create();
}

}  // namespace QUILL
