/*
 * Defines the protocol by which readers describe a model or a query as a stream of calls, and a
 * base class whose defaults refuse nearly all of them so that a builder overrides what it
 * supports. Calls carry names, flags, kinds and counts; expressions and types are not passed as
 * arguments but wait on stacks inside the builder until a later call consumes them. Order is
 * therefore part of the contract: operands come before their operation, and a construct with a
 * body is a begin call, its contents and an end call. The source range set last is shared state
 * that the operations after it read instead of taking a position argument.
 */
#ifndef ZORVEL_MODEL_PARSER_BUILDER_H
#define ZORVEL_MODEL_PARSER_BUILDER_H

#include "model/document/exceptions.h"
#include "model/document/position.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QUILL {

// Just a pointer to this type crosses the interface, so the header gets by without its definition.
struct instance_line_t;

/// The receiver of everything a reader recognises: the scanner and grammar of
/// the textual languages and the XML model reader call one operation per
/// construct, bottom-up, in the order in which the constructs end in the text.
///
/// Argument conventions: a `const char*` text is owned by the caller and valid
/// only during the call (at most 4000 bytes from the grammar); a kind is a
/// `kind_t` value passed as an int32; a prefix is a set of declaration-prefix
/// bits (1 const, 2 urgent, 4 broadcast, 8 meta, 16 hybrid); a count is the
/// number of items already reported and waiting on a builder stack.
///
/// Model errors inside an operation are `TypeException`s: the readers catch
/// them (and nothing else) and hand them to `report_error` on the same builder.
class ParserBuilder
{
public:
    // Virtual so that deleting a builder through a pointer to this interface runs the derived
    // destructor.
    virtual ~ParserBuilder() = default;

    /// Names of the chart templates the XML reader is about to open, in order.
    std::vector<std::string> lsc_template_names;

    // Error channel and positions.
    virtual void add_line_record(uint32_t position, uint32_t offset, uint32_t line, std::shared_ptr<std::string> path) = 0;
    // Has to precede the operation it applies to, because that operation has no position
    // parameter. DocumentBuilder stamps the stored range on the templates, locations,
    // branchpoints, syncs and selects it creates.
    virtual void set_token_range(uint32_t start, uint32_t end) = 0;
    /// Where the position space of the builder's document ends so far: the
    /// next text read into it starts after this position. None when the
    /// builder has no document of its own; the scanner's counter then runs on.
    virtual std::optional<uint32_t> position_space_end() const { return std::nullopt; }
    // Records an error without unwinding, so the calling operation can go on:
    // DocumentBuilder::proc_begin reports mismatched parameters here and still opens the template.
    // Throwing a TypeException instead abandons the operation at that point.
    virtual void report_error(const TypeException& error) = 0;
    // For findings that leave the construct usable. DocumentBuilder, for example, warns about a
    // select name that hides another symbol and then adds it all the same.
    virtual void report_warning(const TypeException& warning) = 0;
    // A question put to the builder rather than a construct reported to it. A builder can answer
    // from the declarations it has received so far, so those have to be reported before later text
    // that depends on them is read.
    virtual bool is_type_name(const char* name) = 0;

    // Types (the top of the builder's type stack).
    virtual void type_duplicate() = 0;
    // Drops the top type. Together with type_duplicate it lets one written type serve several
    // names, as in "int a, b;".
    virtual void type_pop() = 0;
    // The prefix bits combine by addition: 1 + 8 = 9 is a constant meta type and 0 is no prefix at
    // all. With five bits defined, a prefix lies between 0 and 31.
    virtual void type_bool(int32_t prefix) = 0;
    virtual void type_int(int32_t prefix) = 0;
    virtual void type_string(int32_t prefix) = 0;
    virtual void type_double(int32_t prefix) = 0;
    // There is no parameter for the bounds: in the bottom-up order they have been reported as
    // expressions before this call.
    virtual void type_bounded_int(int32_t prefix) = 0;
    // An urgent broadcast channel, for instance, arrives with prefix 2 + 4 = 6.
    virtual void type_channel(int32_t prefix) = 0;
    virtual void type_clock(int32_t prefix) = 0;
    // Takes no prefix, unlike the other basic types, so a reader cannot pass one on for void.
    virtual void type_void() = 0;
    virtual void type_array_of_size(int32_t depth) = 0;
    virtual void type_array_of_type(int32_t depth) = 0;
    virtual void type_scalar(int32_t prefix) = 0;
    virtual void type_name(int32_t prefix, const char* name) = 0;
    // The fields come first and the struct closes over them: two struct_field calls are followed
    // by type_struct with fields equal to 2. A wrong count would take in entries that belong to
    // something else, or leave some behind.
    virtual void type_struct(int32_t prefix, int32_t fields) = 0;

    // Declarations.
    virtual void struct_field(const char* name) = 0;
    // Just the name is passed; the type it will stand for is the one on the type stack.
    virtual void decl_typedef(const char* name) = 0;
    // The flag says whether an expression was pushed for this variable. Without it the builder
    // could not tell a missing initialiser from an operand that belongs to another construct.
    virtual void decl_var(const char* name, bool hasInitialiser) = 0;
    // Closes a braced list after its items: for {1, 2, 3} the three items are reported first and
    // the count is 3.
    virtual void decl_init_list(int32_t count) = 0;
    virtual void decl_field_init(const char* name) = 0;
    // Like hasInitialiser above, hasGuard fixes how many expressions belong to this call.
    virtual void decl_progress(bool hasGuard) = 0;
    // Parameters are reported before the template that owns them. DocumentBuilder::proc_begin
    // hands over the collected frame and starts an empty one, so they do not carry over to the
    // next template.
    virtual void decl_parameter(const char* name, bool isReference) = 0;
    // Statements up to decl_func_end form the body. DocumentBuilder drops a function that is still
    // open when a template begins or ends.
    virtual void decl_func_begin(const char* name) = 0;
    virtual void decl_func_end() = 0;
    virtual void dynamic_load_lib(const char* name) = 0;
    // Two names are passed because the function can be called one thing in the library and another
    // in the model.
    virtual void decl_external_func(const char* libraryName, const char* modelName) = 0;

    // Process templates, locations and edges.
    virtual void proc_begin(const char* name, bool isAutomaton, const std::string& type, const std::string& mode) = 0;
    // Ends the scope opened by proc_begin. In DocumentBuilder, variables declared after it go to
    // the globals until another template begins.
    virtual void proc_end() = 0;
    // The flags tell which expressions were pushed, the invariant before the rate. With both set
    // the rate lies on top; with neither the call takes no operand.
    virtual void proc_location(const char* name, bool hasInvariant, bool hasRate) = 0;
    // Refers to a location by name, so proc_location has to come first. DocumentBuilder reports an
    // error when the location is already urgent, and proc_location_urgent mirrors this for
    // committed ones.
    virtual void proc_location_commit(const char* name) = 0;
    virtual void proc_location_urgent(const char* name) = 0;
    // The location must already be declared. In DocumentBuilder a second call replaces the earlier
    // choice.
    virtual void proc_location_init(const char* name) = 0;
    // Either end may be a location or a branchpoint, and both must be declared beforehand.
    // DocumentBuilder accepts null for color, which leaves the edge's colour untouched, and null
    // for action, which becomes an empty text.
    virtual void proc_edge_begin(const char* source, const char* target, bool controllable, const char* color, const char* action) = 0;
    // Owed after a refused edge too, because DocumentBuilder opens the select scope in both cases
    // and closes it here.
    virtual void proc_edge_end(const char* source, const char* target) = 0;
    // Takes the type pushed before it and declares the name in the edge's scope. Selects must
    // therefore be reported ahead of the labels that mention them, or those names would not
    // resolve to the select.
    virtual void proc_select(const char* name) = 0;
    // The guard, update, sync and probability labels each take one expression off the stack and
    // attach it to the edge begun last.
    virtual void proc_guard() = 0;
    // The channel comes from the expression stack, while syncKind is carried along into the sync
    // expression built from it.
    virtual void proc_sync(int32_t syncKind) = 0;
    virtual void proc_update() = 0;
    // An edge without this label keeps the constant 1 that DocumentBuilder gives it at the start.
    virtual void proc_prob() = 0;
    // Branchpoints share name lookup with locations and, like them, have to exist before an edge
    // refers to them.
    virtual void proc_branchpoint(const char* name) = 0;

    // Live sequence charts.
    virtual instance_line_t* proc_instance_line() = 0;
    virtual void instance_name(const char* name, bool hasArguments) = 0;
    virtual void instance_name_begin(const char* name) = 0;
    // The arguments are the expressions reported since instance_name_begin; two of them make the
    // count 2.
    virtual void instance_name_end(const char* name, int32_t arguments) = 0;
    // A message comes in two steps. This form places it between two named ends; the form that
    // takes a syncKind supplies the label and names no message, so it depends on the one placed
    // before.
    virtual void proc_message(const char* source, const char* target, int32_t location, bool inPrechart) = 0;
    virtual void proc_message(int32_t syncKind) = 0;
    // Unlike a message with its two ends or an update with its single anchor, a condition takes a
    // list and so can span several instance lines. Its label follows through the overload without
    // arguments.
    virtual void proc_condition(const std::vector<std::string>& anchors, int32_t location, bool inPrechart, bool hot) = 0;
    virtual void proc_condition() = 0;
    virtual void proc_LSC_update(const char* anchor, int32_t location, bool inPrechart) = 0;
    virtual void proc_LSC_update() = 0;
    virtual void prechart_set(bool hasPrechart) = 0;

    // Gantt charts.
    virtual void gantt_decl_begin(const char* name) = 0;
    virtual void gantt_decl_select(const char* name) = 0;
    virtual void gantt_decl_end() = 0;
    // Entries nest in a declaration: gantt_decl_begin and its selects, then begin, selects and end
    // for each entry, and gantt_decl_end last.
    virtual void gantt_entry_begin() = 0;
    virtual void gantt_entry_select(const char* name) = 0;
    virtual void gantt_entry_end() = 0;

    // Statements.
    virtual void block_begin() = 0;
    virtual void block_end() = 0;
    virtual void empty_statement() = 0;
    virtual void for_begin() = 0;
    virtual void for_end() = 0;
    // The name is given at both ends, so the loop variable can be brought into scope for the body
    // and taken out of it afterwards.
    virtual void iteration_begin(const char* name) = 0;
    virtual void iteration_end(const char* name) = 0;
    virtual void while_begin() = 0;
    virtual void while_end() = 0;
    virtual void do_while_begin() = 0;
    virtual void do_while_end() = 0;
    virtual void if_begin() = 0;
    // Marks the point between the condition and the first branch. An if is split over four calls
    // because the builder cannot otherwise see where one part stops and the next starts.
    virtual void if_condition() = 0;
    virtual void if_then() = 0;
    // hasElse says whether a second branch was reported after if_then.
    virtual void if_end(bool hasElse) = 0;
    virtual void break_statement() = 0;
    virtual void continue_statement() = 0;
    virtual void switch_begin() = 0;
    virtual void switch_end() = 0;
    virtual void case_begin() = 0;
    virtual void case_end() = 0;
    virtual void default_begin() = 0;
    virtual void default_end() = 0;
    virtual void expr_statement() = 0;
    // When the flag is true the returned value is the top expression; when it is false no
    // expression belongs to this statement.
    virtual void return_statement(bool hasValue) = 0;
    virtual void assert_statement() = 0;

    // Expressions (operands are taken from the builder's expression stack).
    virtual void expr_false() = 0;
    virtual void expr_true() = 0;
    virtual void expr_double(double value) = 0;
    virtual void expr_string(const char* value) = 0;
    virtual void expr_identifier(const char* name) = 0;
    virtual void expr_location() = 0;
    // The argument is a signed 32-bit number, so 2147483647 is the largest literal that fits.
    virtual void expr_nat(int32_t value) = 0;
    virtual void expr_call_begin() = 0;
    // The count covers the arguments reported since expr_call_begin, so f(a, b) ends with 2 and
    // f() with 0.
    virtual void expr_call_end(int32_t arguments) = 0;
    virtual void expr_array() = 0;
    // The post and pre forms are separate operations because the same operand yields its old value
    // in one and its new value in the other.
    virtual void expr_post_increment() = 0;
    virtual void expr_pre_increment() = 0;
    virtual void expr_post_decrement() = 0;
    virtual void expr_pre_decrement() = 0;
    virtual void expr_assignment(int32_t kind) = 0;
    virtual void expr_unary(int32_t kind) = 0;
    // Operands are pushed in textual order, so the right one lies on top. For a - b the first pop
    // gives b; swapping the two would change the result of operators that do not commute.
    virtual void expr_binary(int32_t kind) = 0;
    // The kind alone does not fix the number of operands here, so the count is passed with it.
    virtual void expr_nary(int32_t kind, int32_t count) = 0;
    virtual void expr_scenario(const char* name) = 0;
    virtual void expr_ternary(int32_t kind, bool firstIsConstantOne) = 0;
    // The condition, the first value and the second value are pushed in that order, which leaves
    // the second value on top.
    virtual void expr_inline_if() = 0;
    virtual void expr_comma() = 0;
    // The member name is an argument and not an operand, since it has a meaning just within the
    // type of the expression on top of the stack.
    virtual void expr_dot(const char* name) = 0;
    virtual void expr_deadlock() = 0;
    // Comes before the body so that the bound name is known when the body's identifiers are
    // resolved; the matching end call takes it out of scope. The exists and sum forms work alike.
    virtual void expr_forall_begin(const char* name) = 0;
    virtual void expr_forall_end(const char* name) = 0;
    virtual void expr_exists_begin(const char* name) = 0;
    virtual void expr_exists_end(const char* name) = 0;
    virtual void expr_sum_begin(const char* name) = 0;
    virtual void expr_sum_end(const char* name) = 0;

    // Query expressions.
    virtual void expr_proba_qualitative(int32_t pathKind, int32_t comparisonKind, double threshold) = 0;
    virtual void expr_proba_quantitative(int32_t pathKind) = 0;
    // Each of the two compared probabilities has a path kind of its own.
    virtual void expr_proba_compare(int32_t pathKind1, int32_t pathKind2) = 0;
    virtual void expr_proba_expected(const char* aggregation) = 0;
    virtual void expr_simulate(int32_t expressions, bool hasReach, int32_t reachCount) = 0;
    // The digit in the name is the number of operands, so no count is passed; kind selects the
    // function.
    virtual void expr_builtin_function1(int32_t kind) = 0;
    virtual void expr_builtin_function2(int32_t kind) = 0;
    virtual void expr_builtin_function3(int32_t kind) = 0;
    virtual void expr_optimize_exp(int32_t kind, int32_t priceType, int32_t pathKind) = 0;
    virtual void expr_load_strategy() = 0;
    virtual void expr_save_strategy(const char* name) = 0;
    virtual void expr_atl(int32_t players, int32_t kind) = 0;
    virtual void expr_MITL_formula() = 0;
    // The two numbers bound the time window of the operator, and the operands come from the stack
    // as for expr_binary.
    virtual void expr_MITL_until(int32_t low, int32_t high) = 0;
    virtual void expr_MITL_release(int32_t low, int32_t high) = 0;
    virtual void expr_MITL_disj() = 0;
    virtual void expr_MITL_conj() = 0;
    virtual void expr_MITL_next() = 0;
    virtual void expr_MITL_atom() = 0;
    // Shorthand in the usual logic: diamond over [low, high] equals true until the operand within
    // the same bounds, and box equals false release the operand. AbstractBuilder supplies no
    // default for either, so a concrete builder has to implement both.
    virtual void expr_MITL_diamond(int32_t low, int32_t high) = 0;
    virtual void expr_MITL_box(int32_t low, int32_t high) = 0;
    virtual void expr_optimize() = 0;

    // Instantiations, the system line and whole texts.
    virtual void instantiation_begin(const char* name, int32_t parameters, const char* templateName) = 0;
    // The two counts are independent. For P(int x) = T(x, 3) there is one parameter and there are
    // two arguments, which are reported between the begin and end calls.
    virtual void instantiation_end(const char* name, int32_t parameters, const char* templateName, int32_t arguments) = 0;
    virtual void process(const char* name) = 0;
    // Marks the end of a run of process calls, which carry no count of their own.
    virtual void process_list_end() = 0;
    virtual void done() = 0;
    virtual void expectation_comment(const char* text) = 0;

    // Queries and strategies.
    virtual void property() = 0;
    virtual void scenario(const char* name) = 0;
    virtual void parse(const char* text) = 0;
    virtual void strategy_declaration(const char* name) = 0;
    virtual void subjection(const char* name) = 0;
    virtual void imitation(const char* name) = 0;

    // Update hooks and priorities.
    virtual void before_update() = 0;
    virtual void after_update() = 0;
    virtual void chan_priority_begin() = 0;
    // Channels are added one by one, and the separator tells how the new entry stands to the one
    // before it, so the calls must keep the order of the text.
    virtual void chan_priority_add(int32_t separator) = 0;
    virtual void chan_priority_default() = 0;
    virtual void proc_priority_inc() = 0;
    virtual void proc_priority(const std::string& name) = 0;
    // Announces a template whose body may follow later. DocumentBuilder::proc_begin then finds it
    // by name, compares the parameters and marks it as defined rather than adding a second
    // template.
    virtual void decl_dynamic_template(const std::string& name) = 0;

    // Dynamic processes.
    virtual void expr_spawn(int32_t arguments) = 0;
    virtual void expr_exit() = 0;
    virtual void expr_numof() = 0;
    // Ranges over the processes of a template instead of the values of a type, which is why a
    // template name is passed where expr_forall_begin has none.
    virtual void expr_forall_dynamic_begin(const char* name, const char* templateName) = 0;
    virtual void expr_forall_dynamic_end(const char* name) = 0;
    virtual void expr_exists_dynamic_begin(const char* name, const char* templateName) = 0;
    virtual void expr_exists_dynamic_end(const char* name) = 0;
    virtual void expr_sum_dynamic_begin(const char* name, const char* templateName) = 0;
    virtual void expr_sum_dynamic_end(const char* name) = 0;
    virtual void expr_foreach_dynamic_begin(const char* name, const char* templateName) = 0;
    virtual void expr_foreach_dynamic_end(const char* name) = 0;
    virtual void expr_MITL_forall_dynamic_begin() = 0;
    virtual void expr_MITL_forall_dynamic_end() = 0;
    virtual void expr_MITL_exists_dynamic_begin() = 0;
    virtual void expr_MITL_exists_dynamic_end() = 0;
    virtual void expr_dynamic_process_expr() = 0;

    // Model options and stored queries.
    virtual void model_option(const char* key, const char* value) = 0;
    // Opens a stored query. The formula, comment, options, expectation and results reported up to
    // query_end belong to it.
    virtual void query_begin() = 0;
    // The formula arrives as plain text and not as a series of expression calls, so a builder can
    // store it without analysing it.
    virtual void query_formula(const char* formula, const char* location) = 0;
    virtual void query_comment(const char* comment) = 0;
    virtual void query_options(const char* key, const char* value) = 0;
    virtual void expectation_begin() = 0;
    virtual void expectation_end() = 0;
    // All three parts are text, which leaves any conversion, and the handling of malformed values,
    // to the builder.
    virtual void expectation_value(const char* result, const char* type, const char* value) = 0;
    virtual void expect_resource(const char* name, const char* value, const char* unit) = 0;
    virtual void query_results_begin() = 0;
    virtual void query_results_end() = 0;
    virtual void query_end() = 0;
};

/// Defaults for every operation: each one throws `NotSupportedException` with
/// its own name, except `set_token_range` (stores the current position),
/// `is_type_name` (false), `done` and `expectation_comment` (nothing). The
/// error channel and the two MITL shorthands stay abstract.
class AbstractBuilder : public ParserBuilder
{
public:
    // The range holds until the next call, so several operations reported in between share one
    // position.
    void set_token_range(uint32_t start, uint32_t end) override;
    // For a builder that keeps this default, no name is recognised as a type.
    bool is_type_name(const char* name) override;
    /// The range of the last token read, for a failure that ends a parse
    /// without a place of its own.
    position_t current_position() const { return currentPosition; }

    // Types (the top of the builder's type stack).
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
    void type_array_of_size(int32_t depth) override;
    void type_array_of_type(int32_t depth) override;
    void type_scalar(int32_t prefix) override;
    void type_name(int32_t prefix, const char* name) override;
    void type_struct(int32_t prefix, int32_t fields) override;

    // Declarations.
    void struct_field(const char* name) override;
    void decl_typedef(const char* name) override;
    void decl_var(const char* name, bool hasInitialiser) override;
    void decl_init_list(int32_t count) override;
    void decl_field_init(const char* name) override;
    void decl_progress(bool hasGuard) override;
    void decl_parameter(const char* name, bool isReference) override;
    void decl_func_begin(const char* name) override;
    void decl_func_end() override;
    void dynamic_load_lib(const char* name) override;
    void decl_external_func(const char* libraryName, const char* modelName) override;

    // Process templates, locations and edges.
    void proc_begin(const char* name, bool isAutomaton, const std::string& type, const std::string& mode) override;
    void proc_end() override;
    void proc_location(const char* name, bool hasInvariant, bool hasRate) override;
    void proc_location_commit(const char* name) override;
    void proc_location_urgent(const char* name) override;
    void proc_location_init(const char* name) override;
    void proc_edge_begin(const char* source, const char* target, bool controllable, const char* color, const char* action) override;
    void proc_edge_end(const char* source, const char* target) override;
    void proc_select(const char* name) override;
    void proc_guard() override;
    void proc_sync(int32_t syncKind) override;
    void proc_update() override;
    void proc_prob() override;
    void proc_branchpoint(const char* name) override;

    // Live sequence charts.
    instance_line_t* proc_instance_line() override;
    void instance_name(const char* name, bool hasArguments) override;
    void instance_name_begin(const char* name) override;
    void instance_name_end(const char* name, int32_t arguments) override;
    void proc_message(const char* source, const char* target, int32_t location, bool inPrechart) override;
    // Both overloads are declared here. A derived class that declares just one of them hides the
    // other for calls made through its own type, though calls through ParserBuilder still reach
    // both.
    void proc_message(int32_t syncKind) override;
    void proc_condition(const std::vector<std::string>& anchors, int32_t location, bool inPrechart, bool hot) override;
    void proc_condition() override;
    void proc_LSC_update(const char* anchor, int32_t location, bool inPrechart) override;
    void proc_LSC_update() override;
    void prechart_set(bool hasPrechart) override;

    // Gantt charts.
    void gantt_decl_begin(const char* name) override;
    void gantt_decl_select(const char* name) override;
    void gantt_decl_end() override;
    void gantt_entry_begin() override;
    void gantt_entry_select(const char* name) override;
    void gantt_entry_end() override;

    // Statements.
    void block_begin() override;
    void block_end() override;
    void empty_statement() override;
    void for_begin() override;
    void for_end() override;
    void iteration_begin(const char* name) override;
    void iteration_end(const char* name) override;
    void while_begin() override;
    void while_end() override;
    void do_while_begin() override;
    void do_while_end() override;
    void if_begin() override;
    void if_condition() override;
    void if_then() override;
    void if_end(bool hasElse) override;
    void break_statement() override;
    void continue_statement() override;
    void switch_begin() override;
    void switch_end() override;
    void case_begin() override;
    void case_end() override;
    void default_begin() override;
    void default_end() override;
    void expr_statement() override;
    void return_statement(bool hasValue) override;
    void assert_statement() override;

    // Expressions (operands are taken from the builder's expression stack).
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
    // expr_MITL_diamond and expr_MITL_box are not among these overrides, so they remain pure
    // virtual and this class cannot be instantiated by itself.
    void expr_optimize() override;

    // Instantiations, the system line and whole texts.
    void instantiation_begin(const char* name, int32_t parameters, const char* templateName) override;
    void instantiation_end(const char* name, int32_t parameters, const char* templateName, int32_t arguments) override;
    void process(const char* name) override;
    void process_list_end() override;
    // Does nothing instead of throwing: it marks the end of a text, and a refusal here would fail
    // a text whose constructs had all been accepted.
    void done() override;
    void expectation_comment(const char* text) override;

    // Queries and strategies.
    void property() override;
    void scenario(const char* name) override;
    void parse(const char* text) override;
    void strategy_declaration(const char* name) override;
    void subjection(const char* name) override;
    void imitation(const char* name) override;

    // Update hooks and priorities.
    void before_update() override;
    void after_update() override;
    void chan_priority_begin() override;
    void chan_priority_add(int32_t separator) override;
    void chan_priority_default() override;
    void proc_priority_inc() override;
    void proc_priority(const std::string& name) override;
    void decl_dynamic_template(const std::string& name) override;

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
    void expr_MITL_forall_dynamic_begin() override;
    void expr_MITL_forall_dynamic_end() override;
    void expr_MITL_exists_dynamic_begin() override;
    void expr_MITL_exists_dynamic_end() override;
    void expr_dynamic_process_expr() override;

    // Model options and stored queries.
    void model_option(const char* key, const char* value) override;
    void query_begin() override;
    void query_formula(const char* formula, const char* location) override;
    void query_comment(const char* comment) override;
    void query_options(const char* key, const char* value) override;
    void expectation_begin() override;
    void expectation_end() override;
    void expectation_value(const char* result, const char* type, const char* value) override;
    void expect_resource(const char* name, const char* value, const char* unit) override;
    void query_results_begin() override;
    void query_results_end() override;
    void query_end() override;

protected:
    /// Range of the construct being reported; unknown until the first `set_token_range`.
    position_t currentPosition;
};

}  // namespace QUILL

#endif
