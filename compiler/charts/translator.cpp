// The chart translator: construction, expression building and the services
// that the observer construction and the model instrumentation share.

#include "compiler/charts/translator.h"

#include "compiler/system_compiler.h"
#include "system/process.h"
#include "system/system.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

using namespace QUILL;

namespace {

// Relies on the comparison kinds from LT to GT lying next to each other in the enumeration; a kind
// placed between them would count as a comparison too.
bool isComparison(kind_t kind) { return kind >= LT && kind <= GT; }

// Gives the comparison that holds exactly when the given one fails, so x < 3 turns into x >= 3.
// Call it only for kinds that isComparison accepts: the default branch takes whatever is left to
// be GT and answers LE.
kind_t oppositeComparison(kind_t kind)
{
    switch (kind) {
    case LT: return GE;
    case LE: return GT;
    case EQ: return NEQ;
    case NEQ: return EQ;
    case GE: return LT;
    default: return LE;  // GT
    }
}

}  // namespace

// Only the system is shared. The document, compiler and chart are held by reference and must
// outlive the translator, and chart.template_ptr is dereferenced here, so it must already be set.
Translator::Translator(Document& document, SystemCompiler& compiler, instance_t& chart, std::shared_ptr<System> system):
    DocumentBuilder{document, {}},
    compiler{compiler},
    chart{chart},
    chartTemplate{*chart.template_ptr},
    system{std::move(system)}
{}

Translator::~Translator() = default;

symbol_t Translator::resolve(const std::string& name) const
{
    symbol_t symbol;
    if (!lookupSymbol(name, symbol))
        throw std::logic_error{unresolvedChartSymbol};
    return symbol;
}

bool Translator::endsWithSuffix(const std::string& name) const
{
    // The size test has to come first, as the unsigned subtraction would wrap for a name shorter
    // than the suffix. With the suffix "_o", "go_o" is compared from index 2 and matches. An empty
    // suffix would match every name.
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Expression building.

expression_t Translator::makeAssign(const std::string& name, int32_t value)
{
    const symbol_t variable = resolve(name);
    // Giving the assignment the variable's own type keeps it consistent with whatever the name
    // resolves to.
    return expression_t::create_binary(ASSIGN, expression_t::create_identifier(variable), makeConstant(value),
                                       currentPosition, variable.get_type());
}

expression_t Translator::addAssign(const expression_t& update, const std::string& name, int32_t value)
{
    return joinUpdates(update, makeAssign(name, value));
}

expression_t Translator::makeEquals(const std::string& name, int32_t value)
{
    const symbol_t variable = resolve(name);
    return expression_t::create_binary(EQ, expression_t::create_identifier(variable), makeConstant(value));
}

expression_t Translator::addEquals(const expression_t& guard, const std::string& name, int32_t value)
{
    return conjoin(guard, makeEquals(name, value));
}

expression_t Translator::makeBoolAssign(const std::string& name, bool flag)
{
    const symbol_t variable = resolve(name);
    expression_t constant = makeConstant(flag ? 1 : 0);
    // The constant is retyped so that a bool is assigned, not the integer 1 or 0.
    constant.set_type(type_t::create_primitive(BOOL));
    return expression_t::create_binary(ASSIGN, expression_t::create_identifier(variable), constant, currentPosition,
                                       variable.get_type());
}

expression_t Translator::addBoolAssign(const expression_t& update, const std::string& name, bool flag)
{
    return joinUpdates(update, makeBoolAssign(name, flag));
}

expression_t Translator::joinUpdates(const expression_t& update, const expression_t& extra)
{
    // Any constant counts as "no update yet", so a chain of addAssign calls can start from
    // makeConstant(1) without leaving a stray "1," at the front.
    if (update.empty() || update.get_kind() == CONSTANT)
        return extra;
    return expression_t::create_binary(COMMA, update, extra, currentPosition, extra.get_type());
}

expression_t Translator::conjoin(const expression_t& guard, const expression_t& extra)
{
    // Only the constant 1 is dropped, since it is neutral in a conjunction. A constant 0 stays, so
    // a guard that is false remains false.
    if (guard.empty() || (guard.get_kind() == CONSTANT && guard.get_value() == 1))
        return extra;
    return expression_t::create_binary(AND, guard, extra);
}

expression_t Translator::makeBoolTest(const std::string& name, bool flag)
{
    expression_t test = expression_t::create_identifier(resolve(name));
    return flag ? test : expression_t::create_unary(NOT, test);
}

expression_t Translator::makeReset()
{
    // The constant 1 is only a seed: joinUpdates discards it at the first addAssign, and with the
    // default names the result is src = 0, dst = 0.
    expression_t reset = makeConstant(1);
    reset = addAssign(reset, sourceVariable, 0);
    return addAssign(reset, destinationVariable, 0);
}

expression_t Translator::makeMessageGuard(const message_t& message)
{
    // A message end without a line gets the empty name. Unless an id was entered for that name,
    // processId enters and returns 0, the same value makeReset assigns.
    const auto lineName = [](const instance_line_t* line) {
        return line != nullptr ? line->symbol.get_name() : std::string{};
    };
    expression_t guard = makeConstant(1);
    guard = addEquals(guard, sourceVariable, processId(lineName(message.sender)));
    return addEquals(guard, destinationVariable, processId(lineName(message.receiver)));
}

// Parameters.

void Translator::substituteParameters(expression_t& expression, const instance_t& instance)
{
    if (expression.empty())
        return;
    // A node with operands is only descended into; its own symbol is not looked at. Indexing
    // yields the operand itself, so a replacement made deeper down shows up in this expression.
    const size_t size = expression.get_size();
    if (size > 0) {
        for (size_t i = 0; i < size; ++i)
            substituteParameters(expression[i], instance);
        return;
    }
    const symbol_t symbol = expression.get_symbol();
    if (symbol.empty())
        return;
    // Parameters are matched by name, not by symbol identity, so an identifier bound to another
    // symbol of the same name is replaced as well. The first match ends the search.
    for (const auto& [parameter, argument] : instance.argument_map) {
        if (!parameter.empty() && parameter.get_name() == symbol.get_name()) {
            expression = makeConstant(compiler.evaluateConstant(argument));
            return;
        }
    }
}

expression_t Translator::cloneSubstituted(const expression_t& expression, const instance_t& instance)
{
    if (expression.empty())
        return expression;
    // The deep clone comes before the substitution because substituteParameters overwrites
    // operands in place, which would otherwise change the caller's expression tree.
    expression_t copy = expression.deep_clone();
    substituteParameters(copy, instance);
    return copy;
}

std::vector<expression_t> Translator::argumentsInParameterOrder(const std::map<symbol_t, expression_t>& arguments,
                                                                const frame_t& parameters)
{
    // Argument maps are ordered by symbol identity, which says nothing about
    // the order of the parameters the arguments are to meet.
    std::vector<expression_t> ordered;
    std::vector<symbol_t> taken;
    if (!parameters.is_null()) {
        // For parameters (p, q) and a map iterating as q=7, p=3, this yields 3, 7. A parameter
        // without an argument adds no entry.
        for (uint32_t i = 0; i < parameters.get_size(); ++i) {
            const auto it = arguments.find(parameters[i]);
            if (it != arguments.end()) {
                ordered.push_back(it->second);
                taken.push_back(it->first);
            }
        }
    }
    // What matched no parameter is kept and goes last, so no argument is lost. With a null frame
    // this loop alone produces the result, in map order.
    for (const auto& [parameter, argument] : arguments)
        if (std::find(taken.begin(), taken.end(), parameter) == taken.end())
            ordered.push_back(argument);
    return ordered;
}

std::map<symbol_t, expression_t> Translator::getMapping(const std::vector<ProcessParameter>& parameters)
{
    std::map<symbol_t, expression_t> mapping;
    for (const ProcessParameter& parameter : parameters) {
        const symbol_t symbol = resolve(parameter.name);
        std::istringstream input{parameter.value};
        int32_t value = 0;
        input >> value;
        // Text that doesn't start with a number, and a number outside the int32_t range, both set
        // the fail state.
        if (input.fail())
            throw std::logic_error{"Error in Translator::getMapping()."};
        // emplace leaves an existing entry alone, which is why the first record of a name wins.
        mapping.emplace(symbol, makeConstant(value));
    }
    return mapping;
}

// Channels.

bool Translator::isObservedChannel(const expression_t& channel)
{
    if (channel.empty())
        return false;
    const symbol_t symbol = channel.get_symbol();
    // For an array the index is ignored, since which element an index denotes may be known only at
    // run time. The text is therefore needed, and computed, only for plain channels.
    const bool isArray = !symbol.empty() && symbol.get_type().is(ARRAY);
    const std::string text = isArray ? std::string{} : channel.str();
    for (const message_t& message : chartTemplate.messages) {
        if (message.label.empty() || message.label.get_size() == 0)
            continue;
        if (isArray) {
            const symbol_t labelled = message.label.get_symbol();
            if (!labelled.empty() && labelled.get_name() == symbol.get_name())
                return true;
        } else if (message.label[0].str() == text) {
            return true;
        }
    }
    return false;
}

symbol_t Translator::declareChannel(const expression_t& sync, const std::string& name)
{
    symbol_t symbol;
    // An existing symbol is returned as it is, whatever its type, so repeated calls with one name
    // declare the channel once.
    if (!lookupSymbol(name, symbol)) {
        type_t type = applyPrefix(0, type_t::create_primitive(CHANNEL));
        const expression_t& channel = sync[0];
        // When the synchronisation indexes an array, as in c[i], operand 0 of the channel is the
        // array c, and the new channel takes over its size. Otherwise a single channel is
        // declared.
        if (channel.get_size() > 0 && channel[0].get_type().is(ARRAY))
            type = type_t::create_array(type, channel[0].get_type().get_array_size());
        document->add_variable(document->globals, type, name, {}, sync.get_position());
        symbol = resolve(name);
    }
    return symbol;
}

// Enabled regions.

std::vector<simregion_t> Translator::nextEvents(const cut_t& cut)
{
    // Works on the regions outside the cut. When the cut already contains all of them, each list
    // below is empty and so is the result.
    std::vector<simregion_t> remaining;
    for (const simregion_t& region : regions)
        if (!cut.contains(region))
            remaining.push_back(region);

    std::vector<std::vector<simregion_t>> lists;
    for (const instance_line_t& line : chartTemplate.instance_lines)
        lists.push_back(line.get_simregions(remaining));

    std::vector<simregion_t> candidates;
    const auto listed = [](const std::vector<simregion_t>& list, int32_t number) {
        return std::any_of(list.begin(), list.end(), [number](const simregion_t& r) { return r.number == number; });
    };
    // Each line proposes its earliest remaining region. A region shared by several lines, such as
    // a message between two of them, is entered once, by number.
    for (const auto& list : lists)
        if (!list.empty() && !listed(candidates, list.front().number))
            candidates.push_back(list.front());

    // A region still waits when some line has an earlier region before it.
    const auto waits = [&lists](const simregion_t& region) {
        // Starts at index 1 because the front of a list has nothing before it. If line A still has
        // regions 1, 2 and line B has only 2, both are proposed, but 2 is second on A and is
        // dropped, leaving 1.
        for (const auto& list : lists)
            for (size_t i = 1; i < list.size(); ++i)
                if (list[i].number == region.number)
                    return true;
        return false;
    };
    std::erase_if(candidates, waits);

    // The prechart is completed before the main chart goes on.
    if (std::any_of(candidates.begin(), candidates.end(), [](const simregion_t& r) { return r.is_in_prechart(); }))
        std::erase_if(candidates, [](const simregion_t& r) { return !r.is_in_prechart(); });
    // Conditions and updates are taken before messages.
    if (std::any_of(candidates.begin(), candidates.end(), [](const simregion_t& r) { return r.message == nullptr; }))
        std::erase_if(candidates, [](const simregion_t& r) { return r.message != nullptr; });
    return candidates;
}

// Negation of conditions. Each way in which a condition fails is a
// conjunction; atoms that are no comparisons (bool variables, calls, ...)
// fail by their negation, so no part of a condition is ever skipped.

namespace {

// Pushes negation down to the atoms by De Morgan's laws, with failing and holding calling each
// other at each NOT. The result is a list of conjunctions read as a disjunction; an empty list
// means "impossible". The position is held by reference, so an object must not outlive it.
struct Alternatives
{
    const position_t& position;

    // Pairs every way on the left with every way on the right, so 2 and 3 ways give 6 and nested
    // conditions can grow quickly. If either side is impossible, the result is empty too.
    std::vector<expression_t> both(const std::vector<expression_t>& left, const std::vector<expression_t>& right,
                                   const type_t& type) const
    {
        std::vector<expression_t> result;
        for (const expression_t& a : left)
            for (const expression_t& b : right)
                result.push_back(expression_t::create_binary(AND, a, b, position, type));
        return result;
    }

    static std::vector<expression_t> either(std::vector<expression_t> left, const std::vector<expression_t>& right)
    {
        left.insert(left.end(), right.begin(), right.end());
        return left;
    }

    /// The ways in which `e` fails.
    std::vector<expression_t> failing(const expression_t& e) const
    {
        const kind_t kind = e.get_kind();
        // A conjunction fails as soon as one side does, so !(x < 1 && b) gives two ways: x >= 1
        // and !b.
        if (kind == AND)
            return either(failing(e[0]), failing(e[1]));
        // A disjunction fails only if both sides do, so !(x < 1 || y == 2) gives the single way x
        // >= 1 && y != 2.
        if (kind == OR)
            return both(failing(e[0]), failing(e[1]), e.get_type());
        if (kind == NOT)
            return holding(e[0]);
        if (isComparison(kind))
            return {expression_t::create_binary(oppositeComparison(kind), e[0], e[1], {}, e.get_type())};
        // A nonzero constant cannot fail and offers no way; zero always fails, which is one
        // unconditional way, the constant 1.
        if (kind == CONSTANT)
            return e.get_value() != 0 ? std::vector<expression_t>{} : std::vector{expression_t::create_constant(1)};
        return {expression_t::create_unary(NOT, e, {}, e.get_type())};
    }

    /// The ways in which `e` holds.
    std::vector<expression_t> holding(const expression_t& e) const
    {
        const kind_t kind = e.get_kind();
        if (kind == AND)
            return both(holding(e[0]), holding(e[1]), e.get_type());
        if (kind == OR)
            return either(holding(e[0]), holding(e[1]));
        if (kind == NOT)
            return failing(e[0]);
        if (kind == CONSTANT)
            return e.get_value() != 0 ? std::vector{expression_t::create_constant(1)} : std::vector<expression_t>{};
        return {e};
    }
};

}  // namespace

expression_t Translator::negate(const expression_t& condition, bool topLevel)
{
    if (condition.empty())
        return {};
    const std::vector<expression_t> ways = Alternatives{currentPosition}.failing(condition);
    // With topLevel false the caller gets only the return value and the collected list stays
    // untouched. Otherwise the ways are appended to those of earlier calls, which are not cleared
    // here.
    if (topLevel)
        alternatives.insert(alternatives.end(), ways.begin(), ways.end());
    // An empty result is ambiguous: the condition was empty, cannot fail, or fails in several
    // ways. Callers that need the distinction have to look at what was added to alternatives.
    return ways.size() == 1 ? ways.front() : expression_t{};
}
