#ifndef ZORVEL_MODEL_PARSER_EXPRESSION_BUILDER_H
#define ZORVEL_MODEL_PARSER_EXPRESSION_BUILDER_H

#include "model/document/expression.h"
#include "model/document/symbol.h"
#include "model/document/type.h"
#include "model/parser/builder.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace QUILL {

class Document;
struct template_t;

/// Builds expressions and types from the parser's callbacks.
///
/// Stack discipline: every expression callback takes its operands from the
/// top of `expressionStack` in the order they were pushed (the last one on
/// top), removes them and pushes one result; type callbacks do the same on
/// the type stack. Consumers outside the expression callbacks (guards,
/// declarations, properties) take the top and pop it themselves. Every node
/// built carries `currentPosition`; side nodes made along the way carry the
/// unknown position.
///
/// Errors are either recorded (through `report_error`, and the callback goes
/// on) or thrown as `TypeException` for the reader to record; a thrown
/// callback leaves its operands on the stack unless it says otherwise, so a
/// later consumer never finds fewer fragments than it expects.
class ExpressionBuilder : public AbstractBuilder
{
public:
    /// Scope stack starts with the document's global frame; the document is not owned.
    explicit ExpressionBuilder(Document& document);

    // Plumbing.
    void add_line_record(uint32_t position, uint32_t offset, uint32_t line, std::shared_ptr<std::string> path) override;
    /// Also notes how far the document's texts reach.
    void set_token_range(uint32_t start, uint32_t end) override;
    /// How far the document's texts reach (its position index).
    std::optional<uint32_t> position_space_end() const override;
    void report_error(const TypeException& error) override;
    void report_warning(const TypeException& warning) override;
    /// True when the name resolves, from the innermost scope, to a typedef.
    bool is_type_name(const char* name) override;

    // Types.
    void type_duplicate() override;
    void type_pop() override;
    void type_bool(int32_t prefix) override;
    void type_int(int32_t prefix) override;
    void type_string(int32_t prefix) override;
    void type_double(int32_t prefix) override;
    void type_bounded_int(int32_t prefix) override;
    void type_channel(int32_t prefix) override;
    void type_clock(int32_t prefix) override;
    void type_void() override;
    void type_scalar(int32_t prefix) override;
    void type_name(int32_t prefix, const char* name) override;

    // Constants, identifiers, operators, calls, members, quantifiers.
    void expr_false() override;
    void expr_true() override;
    void expr_double(double value) override;
    void expr_string(const char* value) override;
    void expr_identifier(const char* name) override;
    void expr_location() override;
    void expr_nat(int32_t value) override;
    void expr_call_begin() override;
    void expr_call_end(int32_t arguments) override;
    void expr_array() override;
    void expr_post_increment() override;
    void expr_pre_increment() override;
    void expr_post_decrement() override;
    void expr_pre_decrement() override;
    void expr_assignment(int32_t kind) override;
    void expr_unary(int32_t kind) override;
    void expr_binary(int32_t kind) override;
    void expr_nary(int32_t kind, int32_t count) override;
    void expr_scenario(const char* name) override;
    void expr_ternary(int32_t kind, bool firstIsConstantOne) override;
    void expr_inline_if() override;
    void expr_comma() override;
    void expr_dot(const char* name) override;
    void expr_deadlock() override;
    void expr_forall_begin(const char* name) override;
    void expr_forall_end(const char* name) override;
    void expr_exists_begin(const char* name) override;
    void expr_exists_end(const char* name) override;
    void expr_sum_begin(const char* name) override;
    void expr_sum_end(const char* name) override;

    // Query expressions.
    void expr_proba_qualitative(int32_t pathKind, int32_t comparisonKind, double threshold) override;
    void expr_proba_quantitative(int32_t pathKind) override;
    void expr_proba_compare(int32_t pathKind1, int32_t pathKind2) override;
    void expr_proba_expected(const char* aggregation) override;
    void expr_simulate(int32_t expressions, bool hasReach, int32_t reachCount) override;
    void expr_builtin_function1(int32_t kind) override;
    void expr_builtin_function2(int32_t kind) override;
    void expr_builtin_function3(int32_t kind) override;
    void expr_optimize_exp(int32_t kind, int32_t priceType, int32_t pathKind) override;
    void expr_load_strategy() override;
    void expr_save_strategy(const char* name) override;
    void expr_atl(int32_t players, int32_t kind) override;
    void expr_MITL_formula() override;
    void expr_MITL_until(int32_t low, int32_t high) override;
    void expr_MITL_release(int32_t low, int32_t high) override;
    void expr_MITL_disj() override;
    void expr_MITL_conj() override;
    void expr_MITL_next() override;
    void expr_MITL_atom() override;
    void expr_MITL_diamond(int32_t low, int32_t high) override;
    void expr_MITL_box(int32_t low, int32_t high) override;

    // Dynamic processes.
    void expr_spawn(int32_t arguments) override;
    void expr_exit() override;
    void expr_numof() override;
    void expr_forall_dynamic_begin(const char* name, const char* templateName) override;
    void expr_forall_dynamic_end(const char* name) override;
    void expr_exists_dynamic_begin(const char* name, const char* templateName) override;
    void expr_exists_dynamic_end(const char* name) override;
    void expr_sum_dynamic_begin(const char* name, const char* templateName) override;
    void expr_sum_dynamic_end(const char* name) override;
    void expr_foreach_dynamic_begin(const char* name, const char* templateName) override;
    void expr_foreach_dynamic_end(const char* name) override;

    /// Removes the n topmost fragments.
    void popExpressions(size_t n);
    /// Opens a scope; it becomes the innermost one.
    void pushFrame(frame_t frame);
    /// Closes the innermost scope. The global frame is never removed: closing
    /// it throws std::logic_error.
    void popFrame();
    /// Resolves the name from the innermost scope outwards; on success sets `symbol`.
    bool lookupSymbol(std::string_view name, symbol_t& symbol) const;
    /// An INT constant at `currentPosition`.
    expression_t makeConstant(int32_t value) const;
    /// Decodes a string token, interns it in the document's string table and
    /// makes a STRING constant for that entry at `currentPosition`. A text
    /// starting with a double quote runs to the next unescaped quote (a
    /// backslash takes the next character literally, a trailing backslash is
    /// dropped); any other text runs to its first white space.
    expression_t makeStringConstant(const char* text);
    /// The type wrapped in the declaration prefix of the code: 1 const,
    /// 2 urgent, 4 broadcast, 6 urgent broadcast (broadcast outside), 8 meta,
    /// 16 hybrid; any other code leaves it as it is.
    type_t applyPrefix(int32_t prefix, const type_t& type) const;
    /// MITL_ATOM over the expression, unknown position, no type.
    static expression_t makeMitlAtom(const expression_t& expression);
    /// The property that replaces a scenario query once the charts have been
    /// composed into an observer process (named by the document's observer
    /// name): SCENARIO_OBSERVER over the tests of its "lmin" and "lmax"
    /// locations. When the observer or one of the two locations is missing,
    /// the error is recorded in the document and the result is empty.
    expression_t makeObserverProperty();
    /// Binds a dynamic quantifier's variable to the declarations of the
    /// template; throws "Template referenced before used" while the
    /// template's body has not been read.
    void bindDynamicVariable(template_t* dynamicTemplate, const std::string& name);

    /// Finished fragments; the top is the last element. The single-expression
    /// parse and the document and property builders take results from here.
    std::vector<expression_t> expressionStack;

protected:
    /// Finished types; the top is the last element.
    std::vector<type_t> typeStack;
    /// Scopes, innermost last; the first is the document's global frame.
    std::vector<frame_t> scopeStack;
    /// The document being built; not owned.
    Document* document;
    /// The template whose body is being read; set and cleared by the document builder.
    template_t* currentTemplate{nullptr};
    /// Number of scalar-set types made so far; only grows.
    int32_t scalarsetCount{0};
    /// Variables of open dynamic quantifiers, to the declarations frame of their template.
    std::map<std::string, frame_t> dynamicScopes;
    /// Per open dynamic quantifier, innermost last: the binding of its
    /// variable's name that it hides, restored when it closes.
    std::vector<std::optional<frame_t>> hiddenDynamicScopes;

    /// Fragment k places below the top (0 is the top). Throws std::logic_error
    /// when the stack holds fewer, which only a reader bug can cause.
    expression_t& fragment(size_t k = 0);
    /// Takes the n topmost fragments off the stack, bottom-most first.
    std::vector<expression_t> takeFragments(size_t n);
    /// Throws std::logic_error unless the stack holds at least n fragments, so
    /// that a callback short of operands fails before it changes anything.
    void requireFragments(size_t n) const;
    /// A count argument of a callback; negative ones throw std::logic_error.
    static size_t fragmentCount(int32_t count);
    /// Takes the top fragment off the stack.
    expression_t popExpression();
    void pushExpression(expression_t expression) { expressionStack.push_back(std::move(expression)); }
    /// Takes the top type off the type stack (std::logic_error when empty).
    type_t popType();
    void pushType(type_t type) { typeStack.push_back(std::move(type)); }
    const frame_t& innermostFrame() const { return scopeStack.back(); }

    /// Adds to the current template's restricted symbols every symbol the
    /// expression may read, and transitively what the initialisers of the
    /// variables among them read. Nothing outside a template body.
    void restrictSymbolsReadBy(const expression_t& expression);
    /// True when the symbol stands for a variable or constant record (and not
    /// for a function, template, instance, process, location or chart element).
    static bool isVariableSymbol(const symbol_t& symbol);
    /// True for the nine MITL kinds, MITL_FORMULA to MITL_FORALL_DYNAMIC.
    static bool isMitl(const expression_t& expression);

private:
    /// The expression, or an atom over it when it is not MITL yet.
    static expression_t asMitl(const expression_t& expression);
    /// MITL_UNTIL or MITL_RELEASE over (left, low, high, right), plain operands made atoms;
    /// an empty window (low above high) is reported at the current position.
    expression_t makeBoundedMitl(kind_t kind, const expression_t& left, int32_t low, int32_t high,
                                 const expression_t& right);
    /// Shared ends of the bounded and dynamic quantifiers.
    void closeQuantifier(kind_t kind);
    void openDynamicQuantifier(const char* name, const char* templateName);
    void closeDynamicQuantifier(kind_t kind, const char* name);
    /// `expr_dot` on a process and on a dynamic-process variable.
    void processMember(expression_t& process, const type_t& type, const std::string& member);
    void dynamicProcessMember(expression_t& variable, const std::string& member);
    /// Index of the text in the document's string table, appending it when new.
    size_t internString(std::string text);
    /// Pushes a stand-in for an expression that could not be built (an unknown
    /// name, a call of something that is no function); its error is reported.
    void pushPlaceholder(expression_t placeholder);
    /// True when the expression is or holds a stand-in: an error about it
    /// would only echo the one already reported.
    bool holdsPlaceholder(const expression_t& expression) const;

    /// The stand-ins pushed so far, by identity.
    std::set<expression_t> placeholders;

    /// Hash index over the document's string table: the first index of each
    /// text. Entries are only ever appended to the table, so the index catches
    /// up with whatever other builders of the same document appended.
    std::unordered_map<std::string, size_t> stringIndex;
    size_t indexedStrings{0};
};

}  // namespace QUILL

#endif
