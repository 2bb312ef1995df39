// The document builder: live sequence charts and gantt charts.

#include "model/parser/document_builder.h"

#include "model/document/document.h"
#include "model/typechecker/type_errors.h"


namespace QUILL {

namespace {

// The empty test comes first, so the type is asked only of a symbol that a lookup has filled.
bool isInstanceLine(const symbol_t& symbol) { return !symbol.empty() && symbol.get_type().is(INSTANCE_LINE); }

}  // namespace

// Instance lines.

instance_line_t* DocumentBuilder::proc_instance_line()
{
    // The line is made before its name is known. The pointer is kept so that instance_name can
    // give it a symbol and instance_name_end can bind its arguments.
    currentInstanceLine = openTemplate().add_instance_line();
    return currentInstanceLine;
}

// Gives the current line its symbol, under the exact text that messages, conditions and updates
// later look up. A bad template name or argument count is reported, but the symbol is still added,
// so those lookups find the line.
void DocumentBuilder::instance_name(const char* name, bool hasArguments)
{
    template_t& chart = openTemplate();
    if (currentInstanceLine == nullptr)
        throw TypeException{incompleteConstruct};
    const std::string text{name};
    symbol_t symbol;
    if (hasArguments) {
        // With arguments the text is the full name, so "P(1,2)" is cut at the bracket and "P" is
        // looked up. Only INSTANCE is accepted here; a chart template gives the same error as an
        // unknown name.
        const std::string base = text.substr(0, text.find('('));
        if (!lookupSymbol(base, symbol) || symbol.get_type().get_kind() != INSTANCE)
            report_error(not_a_template_error(base));
    } else if (lookupSymbol(text, symbol) && symbol.get_type().get_kind() == INSTANCE &&
               symbol.get_type().size() > 0) {
        // The type of an instance lists its parameters still to bind.
        report_error(TypeException{"$Wrong_number_of_arguments_in_instance_line_name"});
    }
    // The line itself is stored as the symbol's data, and the symbol in turn is stored in the
    // line.
    currentInstanceLine->symbol =
        chart.frame.add_symbol(text, type_t::create_primitive(INSTANCE_LINE), currentPosition, currentInstanceLine);
}

// Opens the scope in which the arguments are read, holding the parameters collected so far.
// closeArguments takes this frame back and pops it, so each begin needs its instance_name_end. The
// fresh `parameters` frame keeps these parameters out of the next declaration.
void DocumentBuilder::instance_name_begin(const char* name)
{
    frame_t scope = frame_t::create(innermostFrame());
    scope.add(parameters);
    pushFrame(std::move(scope));
    parameters = frame_t::create();
}

void DocumentBuilder::instance_name_end(const char* name, int32_t arguments)
{
    frame_t ownParameters;
    symbol_t symbol;
    std::vector<expression_t> argumentList;
    // On null the argument scope is already popped and the arguments are dropped, so returning
    // here leaves no leftovers on either stack. The line then gets no symbol from this call.
    const instance_t* instance = closeArguments(name, arguments, false, ownParameters, symbol, argumentList);
    if (instance == nullptr)
        return;
    // Arguments are joined by a comma without a space: P with the arguments 1 and x becomes
    // "P(1,x)", and with no arguments "P()".
    std::string fullName = std::string{name} + "(";
    for (size_t i = 0; i < argumentList.size(); ++i)
        fullName += (i > 0 ? "," : "") + argumentList[i].str();
    fullName += ")";
    instance_name(fullName.c_str(), true);
    // This must follow instance_name, which throws when there is no current line; the pointer is
    // not tested again here.
    currentInstanceLine->bind_arguments(*instance, ownParameters, argumentList);
    restrictArguments(*instance, argumentList, currentInstanceLine->restricted_symbols);
}

// Messages, conditions and updates. A failed element leaves no current
// element behind, so that its label is dropped.

void DocumentBuilder::proc_message(const char* source, const char* target, int32_t location, bool inPrechart)
{
    template_t& chart = openTemplate();
    currentMessage = nullptr;
    symbol_t sender;
    symbol_t receiver;
    // The source is checked first and ends the call on failure, so a message with two unknown ends
    // gives one error, for the source.
    if (!lookupSymbol(source, sender) || !isInstanceLine(sender)) {
        report_error(TypeException{"$No_such_instance_line_(source)"});
        return;
    }
    if (!lookupSymbol(target, receiver) || !isInstanceLine(receiver)) {
        report_error(TypeException{"$No_such_instance_line_(destination)"});
        return;
    }
    currentMessage = chart.add_message(sender, receiver, location, inPrechart);
}

void DocumentBuilder::proc_message(int32_t syncKind)
{
    // The label is taken off the expression stack before the message is tested. If it were taken
    // only for a good message, the label of a failed one would stay behind and be mistaken for an
    // operand of a later construct.
    expression_t label = takeLabel();
    if (currentMessage != nullptr)
        currentMessage->label = expression_t::create_sync(std::move(label), syncKind, currentPosition);
}

void DocumentBuilder::proc_condition(const std::vector<std::string>& anchors, int32_t location, bool inPrechart,
                                     bool hot)
{
    template_t& chart = openTemplate();
    currentCondition = nullptr;
    std::vector<symbol_t> lines;
    bool resolved = true;
    // The loop runs on after a failure so that each unknown anchor gets its own error: with A, X
    // and Y where only A is a line, two errors are reported and no condition is made.
    for (const std::string& anchor : anchors) {
        symbol_t line;
        if (lookupSymbol(anchor, line) && isInstanceLine(line)) {
            lines.push_back(line);
        } else {
            report_error(TypeException{"$No_such_instance_line_(anchor)"});
            resolved = false;
        }
    }
    // This stands before the `resolved` test, so the warning is also given for a condition whose
    // anchors failed.
    if (inPrechart && hot) {
        report_warning(TypeException{"$In_the_prechart_all_conditions_are_cold"});
        hot = false;
    }
    if (!resolved)
        return;
    currentCondition = chart.add_condition(lines, location, inPrechart, hot);
    // Constant 1 is the label until proc_condition() replaces it, so a condition without a written
    // label still has an expression.
    currentCondition->label = makeConstant(1);
}

void DocumentBuilder::proc_condition()
{
    // Taken before the test for the same reason as a message label.
    expression_t label = takeLabel();
    if (currentCondition != nullptr)
        currentCondition->label = std::move(label);
}

void DocumentBuilder::proc_LSC_update(const char* anchor, int32_t location, bool inPrechart)
{
    template_t& chart = openTemplate();
    currentUpdate = nullptr;
    symbol_t line;
    if (!lookupSymbol(anchor, line) || !isInstanceLine(line)) {
        report_error(TypeException{"$No_such_instance_line_(anchor)"});
        return;
    }
    currentUpdate = chart.add_update(line, location, inPrechart);
    // As for conditions, the constant stands until a label arrives.
    currentUpdate->label = makeConstant(1);
}

void DocumentBuilder::proc_LSC_update()
{
    expression_t label = takeLabel();
    if (currentUpdate != nullptr)
        currentUpdate->label = std::move(label);
}

void DocumentBuilder::prechart_set(bool hasPrechart) { openTemplate().has_prechart = hasPrechart; }

// Gantt charts.

void DocumentBuilder::gantt_decl_begin(const char* name)
{
    // Leftover scopes must go first, because the chart's frame is to lie directly above the global
    // one.
    enterTopLevel();
    currentGantt = std::make_unique<gantt_t>();
    currentGantt->name = name;
    currentGantt->parameters = frame_t::create();
    pushFrame(frame_t::create(innermostFrame()));
    // Recorded after the push, so the chart's own frame is at index ganttScopeDepth - 1. With only
    // the global frame open before, the depth is 2 and the chart's frame is scopeStack[1].
    ganttScopeDepth = scopeStack.size();
}

// Outside an entry the innermost frame is the chart's own, so these variables end up in its
// parameters.
void DocumentBuilder::gantt_decl_select(const char* name) { declareSelect(name, innermostFrame()); }

// Here the innermost frame is the one pushed by gantt_entry_begin, so the variable is visible in
// this entry only.
void DocumentBuilder::gantt_entry_select(const char* name) { declareSelect(name, innermostFrame()); }

void DocumentBuilder::gantt_entry_begin() { pushFrame(frame_t::create(innermostFrame())); }

void DocumentBuilder::gantt_entry_end()
{
    // The entry's selection scope lies above the chart's own.
    if (currentGantt == nullptr || scopeStack.size() <= ganttScopeDepth)
        throw TypeException{incompleteConstruct};
    requireOperands(2, 0);
    // fragment(0) is the expression read last and fragment(1) the one before it. The entry must be
    // built before the pops, since it takes both expressions and the entry's frame from the
    // stacks.
    gantt_map_t entry{innermostFrame(), fragment(1), fragment(0)};
    popExpressions(2);
    popFrame();
    currentGantt->entries.push_back(std::move(entry));
}

void DocumentBuilder::gantt_decl_end()
{
    // Unlike gantt_entry_end, a size equal to ganttScopeDepth is enough here: the chart's own
    // frame must be present, but no entry frame above it.
    if (currentGantt == nullptr || scopeStack.size() < ganttScopeDepth)
        throw TypeException{incompleteConstruct};
    // The frame with the chart's selections replaces the empty one from gantt_decl_begin. It has
    // to be read before the next line removes it, along with any entry frame still open above it.
    currentGantt->parameters = scopeStack[ganttScopeDepth - 1];
    popFramesTo(ganttScopeDepth - 1);
    currentDeclarations().add_gantt(std::move(*currentGantt));
    // Clearing the pointer after the move makes a stray gantt_entry_end or gantt_decl_end throw
    // instead of working on a moved-from chart.
    currentGantt.reset();
    ganttScopeDepth = 0;
}

}  // namespace QUILL
