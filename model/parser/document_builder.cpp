// The document builder: construction, templates, locations, branchpoints and edges.

#include "model/parser/document_builder.h"

#include "model/document/document.h"
#include "model/typechecker/type_errors.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace QUILL {

namespace {

// Thrown by openTemplate but reported by proc_edge_begin, which still has a scope to open and so
// cannot leave early.
constexpr const char* outsideTemplate = "Must be declared inside of a template";
constexpr const char* outsideEdge = "Must be declared inside of an edge";

/// The number a color text "#" + hexadecimal digits stands for; none when
/// the digits are missing, are not hexadecimal or exceed 31 bits.
std::optional<int32_t> colorValue(const char* text)
{
    // Without this test an empty text would make the pointer below step past the terminator.
    if (text[0] == '\0')
        return std::nullopt;
    // Digits start after the first character: "#ff8000" is read from "ff8000" and gives 16744448.
    const char* first = text + 1;
    const char* last = first + std::strlen(first);
    // Unsigned, so that from_chars accepts no minus sign and a number above 31 bits can still be
    // read and then refused.
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 16);
    // from_chars succeeds as soon as it has read one digit, so the end has to be checked as well:
    // "#12g" yields 18 but stops at the g. The last test admits "#7fffffff" and refuses
    // "#80000000", which would not fit the signed result.
    if (first == last || error != std::errc{} || end != last ||
        value > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return static_cast<int32_t>(value);
}

bool isEdgeEnd(const symbol_t& symbol)
{
    const type_t type = symbol.get_type();
    return type.is(LOCATION) || type.is(BRANCHPOINT);
}

}  // namespace

// The builder goes on writing into the caller's document after construction, so the document has
// to outlive it.
DocumentBuilder::DocumentBuilder(Document& document, std::vector<std::filesystem::path> libraryPaths):
    StatementBuilder{document, std::move(libraryPaths)}
{}

DocumentBuilder::~DocumentBuilder() = default;

// Picks the open template, or the globals when there is none. Variables outside functions and
// functions themselves are added to whatever this returns.
declarations_t& DocumentBuilder::currentDeclarations()
{
    if (currentTemplate != nullptr)
        return *currentTemplate;
    return document->globals;
}

// For operations that have no meaning at global level. The exception leaves the operation before
// the document is changed, and the reader reports it.
template_t& DocumentBuilder::openTemplate()
{
    if (currentTemplate == nullptr)
        throw TypeException{outsideTemplate};
    return *currentTemplate;
}

// Returns to the global level whatever state the previous construct was left in, so one broken
// template cannot capture the declarations of the next.
void DocumentBuilder::enterTopLevel()
{
    currentTemplate = nullptr;
    templateScopeDepth = 0;
    edgeScopeDepth = 0;
    edgeFailed = false;
    if (currentFunction != nullptr)
        dropCurrentFunction();
    // Keeps the outermost frame alone; from a depth of 4, three frames go.
    popFramesTo(1);
}

// Inside a function the variable goes into the innermost frame, so a local of a nested block is
// visible in that block and not in the whole function.
variable_t* DocumentBuilder::addVariable(const type_t& type, const std::string& name,
                                         const expression_t& initialiser, const position_t& position)
{
    if (currentFunction != nullptr)
        return document->add_variable_to_function(*currentFunction, innermostFrame(), type, name, initialiser,
                                                  position);
    return document->add_variable(currentDeclarations(), type, name, initialiser, position);
}

bool DocumentBuilder::addFunction(const type_t& type, const std::string& name, const position_t& position)
{
    return currentDeclarations().add_function(type, name, position, currentFunction);
}

// Templates.

void DocumentBuilder::proc_begin(const char* name, bool isAutomaton, const std::string& type,
                                 const std::string& mode)
{
    // A template or function whose end a syntax error swallowed ends here.
    enterTopLevel();
    template_t* templ = document->find_dynamic_template(name);
    if (templ != nullptr) {
        // The body of a dynamic template declared earlier.
        const frame_t& declared = templ->parameters;
        // The sizes are compared first because the loop uses one index for both frames. A frame of
        // two against one of three gives a single error and no comparison in pairs.
        if (declared.get_size() != parameters.get_size()) {
            report_error(TypeException{"Inconsistent parameters"});
        } else {
            // Names and kinds must agree position by position, and each differing position adds
            // its own report.
            for (uint32_t i = 0; i < declared.get_size(); ++i) {
                const symbol_t& before = declared[i];
                const symbol_t& now = parameters[i];
                if (before.get_name() != now.get_name() || before.get_type().get_kind() != now.get_type().get_kind())
                    report_error(TypeException{"Inconsistent parameters"});
            }
        }
        // Set after a mismatch too: the body has been supplied even if its parameters were
        // reported.
        templ->is_defined = true;
    } else {
        // enterTopLevel has left just the global frame, so this looks for a clash among global
        // names. A duplicate is reported but still added, which gives its body a template to go
        // into.
        if (innermostFrame().get_index_of(name))
            report_error(duplicate_definition_error(name));
        // The list overrides the flag: a name found in it is added as a chart with its type and
        // mode even when isAutomaton is true. An automaton gets empty texts for both.
        const auto& charts = lsc_template_names;
        if (isAutomaton && std::find(charts.begin(), charts.end(), name) == charts.end())
            templ = document->add_template(name, parameters, currentPosition, true, std::string{}, std::string{});
        else
            templ = document->add_template(name, parameters, currentPosition, false, type, mode);
    }
    currentTemplate = templ;
    pushFrame(templ->frame);
    // The depth counts the template's own frame. Above the globals alone it is 2, and proc_end
    // cuts the stack back to 1.
    templateScopeDepth = scopeStack.size();
    // A fresh frame, so that parameters reported from here on do not join those already given to
    // this template.
    parameters = frame_t::create();
    // Chart labels never reach into another template.
    currentInstanceLine = nullptr;
    currentMessage = nullptr;
    currentCondition = nullptr;
    currentUpdate = nullptr;
}

// Returns to the enclosing scope and forgets edge and chart state. Without an open template scope
// the depth is 0 and no frame is popped.
void DocumentBuilder::proc_end()
{
    currentTemplate = nullptr;
    if (currentFunction != nullptr)
        dropCurrentFunction();
    // Scopes a syntax error left open in the body close with the template.
    if (templateScopeDepth > 0)
        popFramesTo(templateScopeDepth - 1);
    templateScopeDepth = 0;
    edgeScopeDepth = 0;
    edgeFailed = false;
    currentInstanceLine = nullptr;
    currentMessage = nullptr;
    currentCondition = nullptr;
    currentUpdate = nullptr;
}

// Locations and branchpoints.

void DocumentBuilder::proc_location(const char* name, bool hasInvariant, bool hasRate)
{
    template_t& templ = openTemplate();
    // Checks for the zero, one or two expressions the flags promise before any is popped.
    requireOperands((hasInvariant ? 1 : 0) + (hasRate ? 1 : 0), 0);
    // The rate is reported after the invariant, so it lies on top.
    const expression_t rate = hasRate ? popExpression() : expression_t{};
    const expression_t invariant = hasInvariant ? popExpression() : expression_t{};
    templ.add_location(name, invariant, rate, currentPosition);
}

namespace {

/// Marks a location committed or urgent; the two exclude each other.
void markLocation(DocumentBuilder& builder, const symbol_t& symbol, kind_t flag, kind_t other,
                  const position_t& position)
{
    // The callers ignore the result of the lookup, so an unknown name arrives as an empty symbol.
    // That is tested first, before its type is asked for.
    if (symbol.empty() || !symbol.get_type().is(LOCATION)) {
        builder.report_error(TypeException{"$Location_expected"});
        return;
    }
    if (symbol.get_type().is(other)) {
        builder.report_error(TypeException{"$States_cannot_be_committed_and_urgent_at_the_same_time"});
        return;
    }
    symbol_t marked = symbol;
    marked.set_type(symbol.get_type().create_prefix(flag, position));
}

}  // namespace

void DocumentBuilder::proc_location_commit(const char* name)
{
    symbol_t symbol;
    lookupSymbol(name, symbol);
    markLocation(*this, symbol, COMMITTED, URGENT, currentPosition);
}

void DocumentBuilder::proc_location_urgent(const char* name)
{
    symbol_t symbol;
    lookupSymbol(name, symbol);
    markLocation(*this, symbol, URGENT, COMMITTED, currentPosition);
}

void DocumentBuilder::proc_location_init(const char* name)
{
    template_t& templ = openTemplate();
    symbol_t symbol;
    // Lookup also finds names that are not locations, such as variables, so success alone is not
    // enough.
    if (!lookupSymbol(name, symbol) || !symbol.get_type().is(LOCATION)) {
        report_error(TypeException{"$Location_expected"});
        return;
    }
    templ.initial_location = symbol;
}

void DocumentBuilder::proc_branchpoint(const char* name) { openTemplate().add_branchpoint(name, currentPosition); }

// Edges.

void DocumentBuilder::proc_edge_begin(const char* source, const char* target, bool controllable, const char* color,
                                      const char* action)
{
    // Stays null on each failing path. The checks form one chain, so a bad edge gives one error,
    // and a wrong source hides a wrong target.
    edge_t* edge = nullptr;
    symbol_t from;
    symbol_t to;
    if (currentTemplate == nullptr)
        report_error(TypeException{outsideTemplate});
    else if (!lookupSymbol(source, from) || !isEdgeEnd(from))
        report_error(TypeException{"$No_such_location_or_branchpoint_(source)"});
    else if (!lookupSymbol(target, to) || !isEdgeEnd(to))
        report_error(TypeException{"$No_such_location_or_branchpoint_(destination)"});
    else
        edge = currentTemplate->add_edge(from, to, controllable, action != nullptr ? action : "");

    // The select scope is opened whether or not the edge was made, so that
    // proc_edge_end always has one to close.
    frame_t scope = frame_t::create(innermostFrame());
    pushFrame(scope);
    // With a template at depth 2 this is 3, the value proc_edge_end needs to find the select scope
    // again.
    edgeScopeDepth = scopeStack.size();
    currentEdge = edge;
    edgeFailed = edge == nullptr;
    if (edge == nullptr)
        return;

    edge->select = std::move(scope);
    // Labels are optional, so the edge starts with a guard that holds, an update without effect
    // and a weight of 1. Later labels replace these.
    edge->guard = makeConstant(1);
    edge->assign = makeConstant(1);
    edge->probability = makeConstant(1);
    if (color == nullptr)
        return;
    // A bad colour is reported, but the edge stays with its other settings.
    if (const auto value = colorValue(color))
        edge->color = *value;
    else
        report_error(TypeException{std::string{"$Invalid_color_attribute_value: "} + color});
}

void DocumentBuilder::proc_edge_end(const char* source, const char* target)
{
    // Cuts back to just below the select scope, which also closes scopes left open inside a label.
    // From a recorded depth of 3, two frames remain.
    if (edgeScopeDepth > 0)
        popFramesTo(edgeScopeDepth - 1);
    edgeScopeDepth = 0;
    edgeFailed = false;
}

// Null means that the edge was refused in proc_edge_begin: the caller must still take its operand
// but has nowhere to put it. This avoids a second error for each label of an edge already
// reported.
edge_t* DocumentBuilder::labelledEdge()
{
    if (edgeFailed)
        return nullptr;
    if (currentEdge == nullptr)
        throw TypeException{outsideEdge};
    return currentEdge;
}

expression_t DocumentBuilder::takeLabel()
{
    requireOperands(1, 0);
    return popExpression();
}

// The expression is popped even when there is no edge to receive it; left on the stack, it would
// be taken by a later operation. The update, probability and sync labels follow the same pattern.
void DocumentBuilder::proc_guard()
{
    edge_t* edge = labelledEdge();
    expression_t label = takeLabel();
    if (edge != nullptr)
        edge->guard = std::move(label);
}

void DocumentBuilder::proc_update()
{
    edge_t* edge = labelledEdge();
    expression_t label = takeLabel();
    if (edge != nullptr)
        edge->assign = std::move(label);
}

void DocumentBuilder::proc_prob()
{
    edge_t* edge = labelledEdge();
    expression_t label = takeLabel();
    if (edge != nullptr)
        edge->probability = std::move(label);
}

void DocumentBuilder::proc_sync(int32_t syncKind)
{
    edge_t* edge = labelledEdge();
    expression_t channel = takeLabel();
    if (edge != nullptr)
        edge->sync = expression_t::create_sync(std::move(channel), syncKind, currentPosition);
}

void DocumentBuilder::proc_select(const char* name)
{
    edge_t* edge = labelledEdge();
    if (edge == nullptr) {
        // Consumes the type as a successful select would, so the type stack stays balanced for a
        // refused edge.
        requireOperands(0, 1);
        popType();
        return;
    }
    declareSelect(name, edge->select);
}

// Turns the top type into a constant symbol in the given scope. The type is popped before the
// checks, so a rejected select leaves nothing behind on the stack.
void DocumentBuilder::declareSelect(const char* name, frame_t scope)
{
    requireOperands(0, 1);
    type_t type = popType();
    // A selected value is fixed for the edge, so the name is made constant unless it was declared
    // so.
    if (!type.is(CONSTANT))
        type = type.create_prefix(CONSTANT);
    if (!type.is(SCALAR) && !type.is(INT)) {
        report_error(TypeException{"$Scalar_set_or_integer_expected"});
        return;
    }
    // A select needs a bounded set to choose from: int[0,3] offers the four values 0 to 3, while a
    // plain int is refused.
    if (!type.is(RANGE)) {
        report_error(TypeException{"$Range_expected"});
        return;
    }
    symbol_t shadowed;
    // Done before the symbol is added, since afterwards the lookup could find the new name itself.
    // Hiding is allowed and gives just a warning.
    if (lookupSymbol(name, shadowed))
        report_warning(shadows_a_variable_error(name));
    scope.add_symbol(name, type, currentPosition, nullptr);
}

}  // namespace QUILL
