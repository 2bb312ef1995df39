// The expression builder's state, constants, identifiers, strings and types.

#include "model/parser/expression_builder.h"

#include "model/document/document.h"
#include "model/typechecker/type_errors.h"

#include <stdexcept>

namespace QUILL {

namespace {

// Builds expression and type values from parser callbacks: each callback pushes its result on the
// expression or type stack, and later ones take their operands from the top, so the order of calls
// decides the shape of the result. Names are resolved through the last entry of the scope stack,
// whose first entry, the document's global frame, is never popped. String constants go through the
// document's string table and refer to it by index. When a name cannot be resolved, a substitute
// is pushed before the throw, which leaves the stack as deep as a success would.
constexpr int32_t defaultIntLower = -32768;
constexpr int32_t defaultIntUpper = 32767;

// Compares the characters directly, so it does not depend on the locale and takes negative char
// values, which std::isspace does not.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

/// The string a token stands for (see makeStringConstant).
std::string decodeString(const char* text)
{
    std::string result;
    if (text == nullptr)
        return result;
    // Unquoted text ends at its first blank: `abc def` gives `abc`, and a text that starts with a
    // blank gives the empty string.
    if (*text != '"') {
        const char* end = text;
        while (*end != '\0' && !isBlank(*end))
            ++end;
        return std::string{text, end};
    }
    // Escapes are not translated, only unwrapped: backslash-quote gives a quote, and backslash-n
    // gives the letter n. A missing closing quote is accepted, and the terminator then ends the
    // string.
    for (const char* p = text + 1; *p != '\0' && *p != '"'; ++p) {
        if (*p == '\\') {
            // The step past the backslash may land on the terminator. Leaving here keeps the
            // loop's own increment from walking beyond the end of the text.
            if (*++p == '\0')
                break;
        }
        result.push_back(*p);
    }
    return result;
}

}  // namespace

ExpressionBuilder::ExpressionBuilder(Document& document): document{&document}
{
    scopeStack.push_back(document.globals.frame);
}

void ExpressionBuilder::add_line_record(uint32_t position, uint32_t offset, uint32_t line,
                                        std::shared_ptr<std::string> path)
{
    document->add_position(position, static_cast<int32_t>(offset), line, std::move(path));
}

void ExpressionBuilder::set_token_range(uint32_t start, uint32_t end)
{
    AbstractBuilder::set_token_range(start, end);
    document->positions.extend(end);
}

std::optional<uint32_t> ExpressionBuilder::position_space_end() const { return document->positions.reach(); }

void ExpressionBuilder::report_error(const TypeException& error)
{
    document->add_error(currentPosition, error.what(), "");
}

void ExpressionBuilder::report_warning(const TypeException& warning)
{
    document->add_warning(currentPosition, warning.what(), "");
}

bool ExpressionBuilder::is_type_name(const char* name)
{
    // The type is read only after a successful lookup, because a failed one leaves nothing useful
    // in `symbol`.
    symbol_t symbol;
    return lookupSymbol(name, symbol) && symbol.get_type().get_kind() == TYPEDEF;
}

// Stacks and scopes.

void ExpressionBuilder::requireFragments(size_t n) const
{
    if (n > expressionStack.size())
        throw std::logic_error{"Expression stack underflow"};
}

// The returned reference points into the vector, so it must not be used after a push, which may
// reallocate. With three fragments, k = 0 gives index 2 and k = 2 gives index 0; the check keeps
// the unsigned subtraction from wrapping.
expression_t& ExpressionBuilder::fragment(size_t k)
{
    requireFragments(k + 1);
    return expressionStack[expressionStack.size() - 1 - k];
}

std::vector<expression_t> ExpressionBuilder::takeFragments(size_t n)
{
    requireFragments(n);
    const auto first = expressionStack.end() - static_cast<std::ptrdiff_t>(n);
    // The fragments are moved out first and their emptied slots erased afterwards. A stack of a,
    // b, c with n = 2 returns b, c and keeps a.
    std::vector<expression_t> taken{std::make_move_iterator(first), std::make_move_iterator(expressionStack.end())};
    expressionStack.erase(first, expressionStack.end());
    return taken;
}

size_t ExpressionBuilder::fragmentCount(int32_t count)
{
    // Must precede the cast, which would turn -1 into the largest size_t value.
    if (count < 0)
        throw std::logic_error{"Negative fragment count"};
    return static_cast<size_t>(count);
}

expression_t ExpressionBuilder::popExpression()
{
    expression_t top = std::move(fragment());
    expressionStack.pop_back();
    return top;
}

void ExpressionBuilder::popExpressions(size_t n)
{
    // Without this check the unsigned subtraction below would wrap and ask for an enormous stack
    // instead of failing cleanly.
    requireFragments(n);
    expressionStack.resize(expressionStack.size() - n);
}

type_t ExpressionBuilder::popType()
{
    if (typeStack.empty())
        throw std::logic_error{"Type stack underflow"};
    type_t top = std::move(typeStack.back());
    typeStack.pop_back();
    return top;
}

void ExpressionBuilder::pushFrame(frame_t frame) { scopeStack.push_back(std::move(frame)); }

void ExpressionBuilder::popFrame()
{
    // The limit is one rather than zero because innermostFrame() relies on the global frame being
    // there.
    if (scopeStack.size() <= 1)
        throw std::logic_error{"Scope stack underflow"};
    scopeStack.pop_back();
}

bool ExpressionBuilder::lookupSymbol(std::string_view name, symbol_t& symbol) const
{
    return innermostFrame().resolve(name, symbol);
}

// Constants and identifiers.

expression_t ExpressionBuilder::makeConstant(int32_t value) const
{
    return expression_t::create_constant(value, currentPosition);
}

void ExpressionBuilder::expr_nat(int32_t value) { pushExpression(makeConstant(value)); }

void ExpressionBuilder::expr_true()
{
    // A truth value is an integer constant, 1 or 0, whose type is then replaced by BOOL.
    expression_t e = makeConstant(1);
    e.set_type(type_t::create_primitive(BOOL));
    pushExpression(std::move(e));
}

void ExpressionBuilder::expr_false()
{
    expression_t e = makeConstant(0);
    e.set_type(type_t::create_primitive(BOOL));
    pushExpression(std::move(e));
}

void ExpressionBuilder::expr_double(double value)
{
    pushExpression(expression_t::create_double(value, currentPosition));
}

void ExpressionBuilder::expr_string(const char* value) { pushExpression(makeStringConstant(value)); }

void ExpressionBuilder::expr_identifier(const char* name)
{
    symbol_t symbol;
    if (lookupSymbol(name, symbol)) {
        pushExpression(expression_t::create_identifier(symbol, currentPosition));
        return;
    }
    // A placeholder stands where the identifier would have been.
    expression_t placeholder = makeConstant(0);
    placeholder.set_type(type_t::create_primitive(BOOL));
    // Has to happen before the throw: the enclosing callback still pops an operand for this name.
    pushPlaceholder(std::move(placeholder));
    throw unknown_identifier_error(name);
}

void ExpressionBuilder::pushPlaceholder(expression_t placeholder)
{
    // The set takes its copy first, because the next line moves the expression away.
    placeholders.insert(placeholder);
    pushExpression(std::move(placeholder));
}

// Searches the whole tree depth first. With no placeholders recorded it returns at once, so input
// without such errors never pays for the walk.
bool ExpressionBuilder::holdsPlaceholder(const expression_t& expression) const
{
    if (expression.empty() || placeholders.empty())
        return false;
    if (placeholders.count(expression) != 0)
        return true;
    for (size_t i = 0; i < expression.get_size(); ++i)
        if (holdsPlaceholder(expression[i]))
            return true;
    return false;
}

// First indexes whatever was appended to the table since the last call, then searches. For a table
// a, b, a the index holds a at 0 and b at 1; interning b returns 1, and interning c appends it at
// 3.
size_t ExpressionBuilder::internString(std::string text)
{
    std::vector<std::string>& table = document->strings;
    if (indexedStrings > table.size()) {  // the table was replaced: start over
        stringIndex.clear();
        indexedStrings = 0;
    }
    for (; indexedStrings < table.size(); ++indexedStrings)
        stringIndex.emplace(table[indexedStrings], indexedStrings);  // keeps the first index of a text
    if (const auto found = stringIndex.find(text); found != stringIndex.end())
        return found->second;
    const size_t index = table.size();
    // Copied rather than moved, since the text is still needed as the key of the index entry
    // below.
    table.push_back(text);
    stringIndex.emplace(std::move(text), index);
    indexedStrings = table.size();
    return index;
}

expression_t ExpressionBuilder::makeStringConstant(const char* text)
{
    // Interning comes first because the constant is made from the table and an index that must
    // already exist in it.
    const size_t index = internString(decodeString(text));
    return expression_t::create_string(document->strings, index, currentPosition);
}

// Types and declaration prefixes.

type_t ExpressionBuilder::applyPrefix(int32_t prefix, const type_t& type) const
{
    // Codes are matched whole, not bit by bit: 6 has a case of its own, while 3 matches none and
    // adds no prefix.
    switch (prefix) {
    case 1: return type.create_prefix(CONSTANT, currentPosition);
    case 2: return type.create_prefix(URGENT, currentPosition);
    case 4: return type.create_prefix(BROADCAST, currentPosition);
    case 6: return type.create_prefix(URGENT, currentPosition).create_prefix(BROADCAST, currentPosition);
    case 8: return type.create_prefix(META, currentPosition);
    case 16: return type.create_prefix(HYBRID, currentPosition);
    default: return type;
    }
}

void ExpressionBuilder::type_duplicate()
{
    if (typeStack.empty())
        throw std::logic_error{"Type stack underflow"};
    typeStack.push_back(typeStack.back());
}

void ExpressionBuilder::type_pop() { popType(); }

void ExpressionBuilder::type_void() { pushType(type_t::create_primitive(VOID_TYPE, currentPosition)); }

void ExpressionBuilder::type_bool(int32_t prefix)
{
    pushType(applyPrefix(prefix, type_t::create_primitive(BOOL, currentPosition)));
}

void ExpressionBuilder::type_double(int32_t prefix)
{
    pushType(applyPrefix(prefix, type_t::create_primitive(DOUBLE, currentPosition)));
}

void ExpressionBuilder::type_clock(int32_t prefix)
{
    pushType(applyPrefix(prefix, type_t::create_primitive(CLOCK, currentPosition)));
}

void ExpressionBuilder::type_channel(int32_t prefix)
{
    // The flag is true for exactly the two codes that applyPrefix wraps in BROADCAST, so a new
    // broadcast code has to be added in both places.
    document->note_channel(prefix == 4 || prefix == 6);
    pushType(applyPrefix(prefix, type_t::create_primitive(CHANNEL, currentPosition)));
}

void ExpressionBuilder::type_int(int32_t prefix)
{
    const type_t base = type_t::create_primitive(INT, currentPosition);
    if (prefix == 1) {
        // A constant integer keeps no range: its value is its bound.
        pushType(applyPrefix(prefix, base));
        return;
    }
    // Every prefix other than const gets the range -32768 to 32767, and the prefix is wrapped
    // around the range, not around the base type inside it.
    const type_t range =
        type_t::create_range(base, makeConstant(defaultIntLower), makeConstant(defaultIntUpper), currentPosition);
    pushType(applyPrefix(prefix, range));
}

void ExpressionBuilder::type_bounded_int(int32_t prefix)
{
    // Checks for both bounds at once, so a stack holding only one is left untouched. The upper
    // bound was pushed last and is therefore popped first.
    requireFragments(2);
    const expression_t upper = popExpression();
    const expression_t lower = popExpression();
    const type_t range = type_t::create_range(type_t::create_primitive(INT, currentPosition), lower, upper,
                                              currentPosition);
    pushType(applyPrefix(prefix, range));
}

void ExpressionBuilder::type_string(int32_t prefix)
{
    if (prefix != 1) {
        // A type is pushed even though the callback fails, so whoever pops the type of this
        // declaration still finds one.
        pushType(type_t::create_primitive(VOID_TYPE));
        throw TypeException{"$Strings_should_always_be_const"};
    }
    pushType(applyPrefix(prefix, type_t::create_primitive(STRING, currentPosition)));
}

void ExpressionBuilder::type_scalar(int32_t prefix)
{
    // The upper bound is size - 1, built through the callbacks like any subtraction.
    expr_nat(1);
    // Takes the size and the 1 just pushed and leaves their difference: a size of 5 gives the
    // bound 5 - 1, hence the range 0 to 4.
    expr_binary(MINUS);
    const expression_t upper = popExpression();

    type_t t = type_t::create_range(type_t::create_primitive(SCALAR, currentPosition), makeConstant(0), upper,
                                    currentPosition);
    t = applyPrefix(prefix, t);
    // The running number gives each scalar set its own label, #scalarset0, then #scalarset1, so
    // two sets of equal size still differ in type.
    t = t.create_label("#scalarset" + std::to_string(scalarsetCount++), currentPosition);
    if (currentTemplate != nullptr) {
        // Renamed per process by expr_dot, so processes of one template get distinct sets.
        t = t.create_label(currentTemplate->symbol.get_name() + "::", currentPosition);
        // The size of the set depends on these symbols, so they join the template's restricted
        // ones, together with what their initialisers read.
        restrictSymbolsReadBy(upper);
    }
    pushType(std::move(t));
}

void ExpressionBuilder::type_name(int32_t prefix, const char* name)
{
    symbol_t symbol;
    if (lookupSymbol(name, symbol)) {
        const type_t defined = symbol.get_type();
        // The size check guards get_sub(0), the type the typedef stands for. The result is
        // labelled with the typedef's name inside the declaration prefix.
        if (defined.get_kind() == TYPEDEF && defined.size() > 0) {
            pushType(applyPrefix(prefix, defined.get_sub(0).create_label(symbol.get_name(), currentPosition)));
            return;
        }
    }
    // Reached both for an unknown name and for one that is no type; the void type keeps the type
    // stack at its expected depth.
    pushType(type_t::create_primitive(VOID_TYPE));
    throw TypeException{"$Identifier_is_undeclared_or_not_a_type_name"};
}

bool ExpressionBuilder::isVariableSymbol(const symbol_t& symbol)
{
    if (symbol.empty() || symbol.get_data() == nullptr)
        return false;
    // Every kind not listed counts as a variable, and restrictSymbolsReadBy then casts its data to
    // variable_t. A new kind of symbol with other data must be listed here.
    switch (symbol.get_type().get_kind()) {
    case FUNCTION:
    case FUNCTION_EXTERNAL:
    case INSTANCE:
    case LSC_INSTANCE:
    case PROCESS:
    case PROCESS_SET:
    case LOCATION:
    case BRANCHPOINT:
    case INSTANCE_LINE:
    case TYPEDEF: return false;
    default: return true;
    }
}

void ExpressionBuilder::restrictSymbolsReadBy(const expression_t& expression)
{
    if (currentTemplate == nullptr)
        return;
    // A work list replaces recursion. If a bound reads N and N is initialised from M, the first
    // round restricts N and adds M, and the second restricts M.
    symbol_set_t work;
    expression.collect_possible_reads(work, false);
    symbol_set_t& restricted = currentTemplate->restricted_symbols;
    while (!work.empty()) {
        // Copied, not referenced, because the erase below destroys the element.
        const symbol_t symbol = *work.begin();
        work.erase(work.begin());
        // Symbols already restricted have had their initialisers followed, which also ends cycles.
        if (symbol.empty() || !restricted.insert(symbol).second)
            continue;
        if (isVariableSymbol(symbol))
            static_cast<const variable_t*>(symbol.get_data())->initialiser.collect_possible_reads(work, false);
    }
}

}  // namespace QUILL
