/*
 * Gives the builder's callbacks fallback bodies for the constructs of a model: types,
 * declarations, processes, statements, expressions, properties and queries. Apart from four
 * methods, a call ends in a NotSupportedException that carries the callback's own name, so the
 * first construct with no real handling stops the work instead of being dropped. The four that
 * return normally store the current token range, answer whether a name is a type, and accept two
 * notifications without acting on them. The only state written here is currentPosition. No body
 * checks the order of calls, so pairing a begin with its end is left to a builder with its own
 * versions.
 */
#include "model/parser/builder.h"

namespace QUILL {

// Overwrites the previous range; nothing is merged or stacked. After set_token_range(5, 9) and
// then set_token_range(9, 12), only the pair 9 and 12 is left. No check is made here that start
// comes before end. Since the refusing callbacks leave currentPosition alone, it still holds the
// last range set when one of them throws.
void AbstractBuilder::set_token_range(uint32_t start, uint32_t end) { currentPosition = position_t{start, end}; }
// Answers false for whatever name is passed, without reading the pointer. It must return rather
// than throw because it is a question: a caller can ask it about an ordinary identifier and carry
// on. A builder that records type names needs its own version, or its names are reported as not
// being types.
bool AbstractBuilder::is_type_name(const char* name) { return false; }
// The pattern for the refusing bodies below: arguments are ignored and the exception text is the
// method name typed out by hand. The compiler does not tie the two together, so renaming a method
// means changing its string as well, or the error names a callback that no longer exists.
void AbstractBuilder::type_duplicate() { throw NotSupportedException{"type_duplicate"}; }
void AbstractBuilder::type_pop() { throw NotSupportedException{"type_pop"}; }
// The prefix is not looked at, here or in the other type callbacks that take one, so type_bool(0)
// and type_bool(3) fail with the same text. The message tells which type was refused but not how
// it was qualified.
void AbstractBuilder::type_bool(int32_t prefix) { throw NotSupportedException{"type_bool"}; }
void AbstractBuilder::type_int(int32_t prefix) { throw NotSupportedException{"type_int"}; }
void AbstractBuilder::type_string(int32_t prefix) { throw NotSupportedException{"type_string"}; }
void AbstractBuilder::type_double(int32_t prefix) { throw NotSupportedException{"type_double"}; }
void AbstractBuilder::type_bounded_int(int32_t prefix) { throw NotSupportedException{"type_bounded_int"}; }
void AbstractBuilder::type_channel(int32_t prefix) { throw NotSupportedException{"type_channel"}; }
void AbstractBuilder::type_clock(int32_t prefix) { throw NotSupportedException{"type_clock"}; }
void AbstractBuilder::type_void() { throw NotSupportedException{"type_void"}; }
// No range is imposed on depth: zero, negative and large values all end in the same exception. A
// version that uses depth to reach into a stack has to do its own bounds check.
void AbstractBuilder::type_array_of_size(int32_t depth) { throw NotSupportedException{"type_array_of_size"}; }
void AbstractBuilder::type_array_of_type(int32_t depth) { throw NotSupportedException{"type_array_of_type"}; }
void AbstractBuilder::type_scalar(int32_t prefix) { throw NotSupportedException{"type_scalar"}; }
void AbstractBuilder::type_name(int32_t prefix, const char* name) { throw NotSupportedException{"type_name"}; }
// Struct and field are refused separately. A struct with fields equal to 0 still fails here,
// although struct_field would have no field to report, so a builder that accepts structs needs
// both methods.
void AbstractBuilder::type_struct(int32_t prefix, int32_t fields) { throw NotSupportedException{"type_struct"}; }
void AbstractBuilder::struct_field(const char* name) { throw NotSupportedException{"struct_field"}; }
void AbstractBuilder::decl_typedef(const char* name) { throw NotSupportedException{"decl_typedef"}; }
// Refuses the variable whether or not it has an initialiser. Supporting plain variables does not
// bring initialiser lists with it: decl_init_list and decl_field_init throw on their own.
void AbstractBuilder::decl_var(const char* name, bool hasInitialiser) { throw NotSupportedException{"decl_var"}; }
void AbstractBuilder::decl_init_list(int32_t count) { throw NotSupportedException{"decl_init_list"}; }
void AbstractBuilder::decl_field_init(const char* name) { throw NotSupportedException{"decl_field_init"}; }
void AbstractBuilder::decl_progress(bool hasGuard) { throw NotSupportedException{"decl_progress"}; }
void AbstractBuilder::decl_parameter(const char* name, bool isReference) { throw NotSupportedException{"decl_parameter"}; }
// Nothing is remembered between this call and decl_func_end, and the same holds for the other
// begin and end pairs. A builder that takes over only the begin half gets through the opening and
// then fails at the end call, so replace both halves together.
void AbstractBuilder::decl_func_begin(const char* name) { throw NotSupportedException{"decl_func_begin"}; }
void AbstractBuilder::decl_func_end() { throw NotSupportedException{"decl_func_end"}; }
void AbstractBuilder::dynamic_load_lib(const char* name) { throw NotSupportedException{"dynamic_load_lib"}; }
void AbstractBuilder::decl_external_func(const char* libraryName, const char* modelName) { throw NotSupportedException{"decl_external_func"}; }
// The type and mode are std::string references, unlike the const char* name. A caller holding
// plain C strings builds temporaries before the body is entered, so a null pointer is not allowed
// for these two, while a null name would go unread here.
void AbstractBuilder::proc_begin(const char* name, bool isAutomaton, const std::string& type, const std::string& mode) { throw NotSupportedException{"proc_begin"}; }
void AbstractBuilder::proc_end() { throw NotSupportedException{"proc_end"}; }
void AbstractBuilder::proc_location(const char* name, bool hasInvariant, bool hasRate) { throw NotSupportedException{"proc_location"}; }
void AbstractBuilder::proc_location_commit(const char* name) { throw NotSupportedException{"proc_location_commit"}; }
void AbstractBuilder::proc_location_urgent(const char* name) { throw NotSupportedException{"proc_location_urgent"}; }
void AbstractBuilder::proc_location_init(const char* name) { throw NotSupportedException{"proc_location_init"}; }
// The exception holds only "proc_edge_begin", with neither the source nor the target. To tell a
// user which edge was refused, the code that catches it has to get the place from elsewhere, such
// as the last token range.
void AbstractBuilder::proc_edge_begin(const char* source, const char* target, bool controllable, const char* color, const char* action) { throw NotSupportedException{"proc_edge_begin"}; }
void AbstractBuilder::proc_edge_end(const char* source, const char* target) { throw NotSupportedException{"proc_edge_end"}; }
void AbstractBuilder::proc_select(const char* name) { throw NotSupportedException{"proc_select"}; }
void AbstractBuilder::proc_guard() { throw NotSupportedException{"proc_guard"}; }
void AbstractBuilder::proc_sync(int32_t syncKind) { throw NotSupportedException{"proc_sync"}; }
void AbstractBuilder::proc_update() { throw NotSupportedException{"proc_update"}; }
void AbstractBuilder::proc_prob() { throw NotSupportedException{"proc_prob"}; }
void AbstractBuilder::proc_branchpoint(const char* name) { throw NotSupportedException{"proc_branchpoint"}; }
// Needs no return statement because the throw always leaves the function, so callers never receive
// a pointer, not even a null one, from this body. If the throw is ever taken out, a return has to
// be put in: running off the end of a function that returns a value is undefined behaviour.
instance_line_t* AbstractBuilder::proc_instance_line() { throw NotSupportedException{"proc_instance_line"}; }
void AbstractBuilder::instance_name(const char* name, bool hasArguments) { throw NotSupportedException{"instance_name"}; }
void AbstractBuilder::instance_name_begin(const char* name) { throw NotSupportedException{"instance_name_begin"}; }
void AbstractBuilder::instance_name_end(const char* name, int32_t arguments) { throw NotSupportedException{"instance_name_end"}; }
// Shares its name and its exception text with the overload that takes a single syncKind. The text
// "proc_message" therefore does not tell which one was reached; the same goes for the two forms of
// proc_condition and of proc_LSC_update.
void AbstractBuilder::proc_message(const char* source, const char* target, int32_t location, bool inPrechart) { throw NotSupportedException{"proc_message"}; }
void AbstractBuilder::proc_message(int32_t syncKind) { throw NotSupportedException{"proc_message"}; }
// The anchors are taken by reference and never read, so an empty list is refused just like a
// filled one.
void AbstractBuilder::proc_condition(const std::vector<std::string>& anchors, int32_t location, bool inPrechart, bool hot) { throw NotSupportedException{"proc_condition"}; }
void AbstractBuilder::proc_condition() { throw NotSupportedException{"proc_condition"}; }
void AbstractBuilder::proc_LSC_update(const char* anchor, int32_t location, bool inPrechart) { throw NotSupportedException{"proc_LSC_update"}; }
void AbstractBuilder::proc_LSC_update() { throw NotSupportedException{"proc_LSC_update"}; }
// Throws for false as well as true, so even reporting that there is no prechart counts as
// unsupported.
void AbstractBuilder::prechart_set(bool hasPrechart) { throw NotSupportedException{"prechart_set"}; }
void AbstractBuilder::gantt_decl_begin(const char* name) { throw NotSupportedException{"gantt_decl_begin"}; }
void AbstractBuilder::gantt_decl_select(const char* name) { throw NotSupportedException{"gantt_decl_select"}; }
void AbstractBuilder::gantt_decl_end() { throw NotSupportedException{"gantt_decl_end"}; }
void AbstractBuilder::gantt_entry_begin() { throw NotSupportedException{"gantt_entry_begin"}; }
void AbstractBuilder::gantt_entry_select(const char* name) { throw NotSupportedException{"gantt_entry_select"}; }
void AbstractBuilder::gantt_entry_end() { throw NotSupportedException{"gantt_entry_end"}; }
void AbstractBuilder::block_begin() { throw NotSupportedException{"block_begin"}; }
void AbstractBuilder::block_end() { throw NotSupportedException{"block_end"}; }
void AbstractBuilder::empty_statement() { throw NotSupportedException{"empty_statement"}; }
void AbstractBuilder::for_begin() { throw NotSupportedException{"for_begin"}; }
void AbstractBuilder::for_end() { throw NotSupportedException{"for_end"}; }
void AbstractBuilder::iteration_begin(const char* name) { throw NotSupportedException{"iteration_begin"}; }
void AbstractBuilder::iteration_end(const char* name) { throw NotSupportedException{"iteration_end"}; }
void AbstractBuilder::while_begin() { throw NotSupportedException{"while_begin"}; }
void AbstractBuilder::while_end() { throw NotSupportedException{"while_end"}; }
void AbstractBuilder::do_while_begin() { throw NotSupportedException{"do_while_begin"}; }
void AbstractBuilder::do_while_end() { throw NotSupportedException{"do_while_end"}; }
// An if statement is spread over if_begin, if_condition, if_then and if_end, and each refuses by
// itself. Taking over only some of them moves the failure to the next step that still throws, by
// which time the builder may already hold half a statement.
void AbstractBuilder::if_begin() { throw NotSupportedException{"if_begin"}; }
void AbstractBuilder::if_condition() { throw NotSupportedException{"if_condition"}; }
void AbstractBuilder::if_then() { throw NotSupportedException{"if_then"}; }
// The flag does not change the outcome: if_end(false), for an if with no else branch, throws just
// as if_end(true) does.
void AbstractBuilder::if_end(bool hasElse) { throw NotSupportedException{"if_end"}; }
void AbstractBuilder::break_statement() { throw NotSupportedException{"break_statement"}; }
void AbstractBuilder::continue_statement() { throw NotSupportedException{"continue_statement"}; }
void AbstractBuilder::switch_begin() { throw NotSupportedException{"switch_begin"}; }
void AbstractBuilder::switch_end() { throw NotSupportedException{"switch_end"}; }
void AbstractBuilder::case_begin() { throw NotSupportedException{"case_begin"}; }
void AbstractBuilder::case_end() { throw NotSupportedException{"case_end"}; }
void AbstractBuilder::default_begin() { throw NotSupportedException{"default_begin"}; }
void AbstractBuilder::default_end() { throw NotSupportedException{"default_end"}; }
void AbstractBuilder::expr_statement() { throw NotSupportedException{"expr_statement"}; }
void AbstractBuilder::return_statement(bool hasValue) { throw NotSupportedException{"return_statement"}; }
void AbstractBuilder::assert_statement() { throw NotSupportedException{"assert_statement"}; }
void AbstractBuilder::expr_false() { throw NotSupportedException{"expr_false"}; }
void AbstractBuilder::expr_true() { throw NotSupportedException{"expr_true"}; }
void AbstractBuilder::expr_double(double value) { throw NotSupportedException{"expr_double"}; }
void AbstractBuilder::expr_string(const char* value) { throw NotSupportedException{"expr_string"}; }
void AbstractBuilder::expr_identifier(const char* name) { throw NotSupportedException{"expr_identifier"}; }
void AbstractBuilder::expr_location() { throw NotSupportedException{"expr_location"}; }
void AbstractBuilder::expr_nat(int32_t value) { throw NotSupportedException{"expr_nat"}; }
void AbstractBuilder::expr_call_begin() { throw NotSupportedException{"expr_call_begin"}; }
// The argument count is ignored, so a call with 0 arguments is refused like one with several. A
// version that pops operands by this count has to handle 0.
void AbstractBuilder::expr_call_end(int32_t arguments) { throw NotSupportedException{"expr_call_end"}; }
void AbstractBuilder::expr_array() { throw NotSupportedException{"expr_array"}; }
void AbstractBuilder::expr_post_increment() { throw NotSupportedException{"expr_post_increment"}; }
void AbstractBuilder::expr_pre_increment() { throw NotSupportedException{"expr_pre_increment"}; }
void AbstractBuilder::expr_post_decrement() { throw NotSupportedException{"expr_post_decrement"}; }
void AbstractBuilder::expr_pre_decrement() { throw NotSupportedException{"expr_pre_decrement"}; }
void AbstractBuilder::expr_assignment(int32_t kind) { throw NotSupportedException{"expr_assignment"}; }
void AbstractBuilder::expr_unary(int32_t kind) { throw NotSupportedException{"expr_unary"}; }
void AbstractBuilder::expr_binary(int32_t kind) { throw NotSupportedException{"expr_binary"}; }
void AbstractBuilder::expr_nary(int32_t kind, int32_t count) { throw NotSupportedException{"expr_nary"}; }
void AbstractBuilder::expr_scenario(const char* name) { throw NotSupportedException{"expr_scenario"}; }
void AbstractBuilder::expr_ternary(int32_t kind, bool firstIsConstantOne) { throw NotSupportedException{"expr_ternary"}; }
void AbstractBuilder::expr_inline_if() { throw NotSupportedException{"expr_inline_if"}; }
void AbstractBuilder::expr_comma() { throw NotSupportedException{"expr_comma"}; }
void AbstractBuilder::expr_dot(const char* name) { throw NotSupportedException{"expr_dot"}; }
void AbstractBuilder::expr_deadlock() { throw NotSupportedException{"expr_deadlock"}; }
void AbstractBuilder::expr_forall_begin(const char* name) { throw NotSupportedException{"expr_forall_begin"}; }
void AbstractBuilder::expr_forall_end(const char* name) { throw NotSupportedException{"expr_forall_end"}; }
void AbstractBuilder::expr_exists_begin(const char* name) { throw NotSupportedException{"expr_exists_begin"}; }
void AbstractBuilder::expr_exists_end(const char* name) { throw NotSupportedException{"expr_exists_end"}; }
void AbstractBuilder::expr_sum_begin(const char* name) { throw NotSupportedException{"expr_sum_begin"}; }
void AbstractBuilder::expr_sum_end(const char* name) { throw NotSupportedException{"expr_sum_end"}; }
// The threshold is not tested against any range here, and the two kinds are not validated either;
// a version that uses them must decide which values it accepts.
void AbstractBuilder::expr_proba_qualitative(int32_t pathKind, int32_t comparisonKind, double threshold) { throw NotSupportedException{"expr_proba_qualitative"}; }
void AbstractBuilder::expr_proba_quantitative(int32_t pathKind) { throw NotSupportedException{"expr_proba_quantitative"}; }
void AbstractBuilder::expr_proba_compare(int32_t pathKind1, int32_t pathKind2) { throw NotSupportedException{"expr_proba_compare"}; }
void AbstractBuilder::expr_proba_expected(const char* aggregation) { throw NotSupportedException{"expr_proba_expected"}; }
void AbstractBuilder::expr_simulate(int32_t expressions, bool hasReach, int32_t reachCount) { throw NotSupportedException{"expr_simulate"}; }
void AbstractBuilder::expr_builtin_function1(int32_t kind) { throw NotSupportedException{"expr_builtin_function1"}; }
void AbstractBuilder::expr_builtin_function2(int32_t kind) { throw NotSupportedException{"expr_builtin_function2"}; }
void AbstractBuilder::expr_builtin_function3(int32_t kind) { throw NotSupportedException{"expr_builtin_function3"}; }
void AbstractBuilder::expr_optimize_exp(int32_t kind, int32_t priceType, int32_t pathKind) { throw NotSupportedException{"expr_optimize_exp"}; }
// Takes no name, whereas expr_save_strategy is given one, so the two cannot be handled by one
// shared body without finding the name for loading some other way.
void AbstractBuilder::expr_load_strategy() { throw NotSupportedException{"expr_load_strategy"}; }
void AbstractBuilder::expr_save_strategy(const char* name) { throw NotSupportedException{"expr_save_strategy"}; }
void AbstractBuilder::expr_atl(int32_t players, int32_t kind) { throw NotSupportedException{"expr_atl"}; }
void AbstractBuilder::expr_MITL_formula() { throw NotSupportedException{"expr_MITL_formula"}; }
// The bounds are not compared: expr_MITL_until(5, 2) and expr_MITL_until(2, 5) give the same
// exception. Checking that low does not exceed high is up to a version that builds the formula.
void AbstractBuilder::expr_MITL_until(int32_t low, int32_t high) { throw NotSupportedException{"expr_MITL_until"}; }
void AbstractBuilder::expr_MITL_release(int32_t low, int32_t high) { throw NotSupportedException{"expr_MITL_release"}; }
void AbstractBuilder::expr_MITL_disj() { throw NotSupportedException{"expr_MITL_disj"}; }
void AbstractBuilder::expr_MITL_conj() { throw NotSupportedException{"expr_MITL_conj"}; }
void AbstractBuilder::expr_MITL_next() { throw NotSupportedException{"expr_MITL_next"}; }
void AbstractBuilder::expr_MITL_atom() { throw NotSupportedException{"expr_MITL_atom"}; }
void AbstractBuilder::expr_optimize() { throw NotSupportedException{"expr_optimize"}; }
void AbstractBuilder::instantiation_begin(const char* name, int32_t parameters, const char* templateName) { throw NotSupportedException{"instantiation_begin"}; }
// Receives the name, parameter count and template name again, plus the number of arguments.
// Nothing here compares them with what instantiation_begin was given.
void AbstractBuilder::instantiation_end(const char* name, int32_t parameters, const char* templateName, int32_t arguments) { throw NotSupportedException{"instantiation_end"}; }
void AbstractBuilder::process(const char* name) { throw NotSupportedException{"process"}; }
void AbstractBuilder::process_list_end() { throw NotSupportedException{"process_list_end"}; }
// Deliberately different from its neighbours in effect: it returns normally, so a builder with no
// closing work can leave it as it is. Making it throw would break such builders at a call that now
// succeeds. process_list_end gives no such leave and has to be replaced where it is called.
void AbstractBuilder::done() {}
// Accepts the text and drops it, so a comment alone does not stop a builder that ignores
// expectations. The expectation callbacks that carry structure or values, and query_comment too,
// still throw.
void AbstractBuilder::expectation_comment(const char* text) {}
void AbstractBuilder::property() { throw NotSupportedException{"property"}; }
void AbstractBuilder::scenario(const char* name) { throw NotSupportedException{"scenario"}; }
void AbstractBuilder::parse(const char* text) { throw NotSupportedException{"parse"}; }
void AbstractBuilder::strategy_declaration(const char* name) { throw NotSupportedException{"strategy_declaration"}; }
void AbstractBuilder::subjection(const char* name) { throw NotSupportedException{"subjection"}; }
void AbstractBuilder::imitation(const char* name) { throw NotSupportedException{"imitation"}; }
// Throws rather than doing nothing, as does after_update, so a builder that reaches these hooks
// must define both even if it has nothing to do in them.
void AbstractBuilder::before_update() { throw NotSupportedException{"before_update"}; }
void AbstractBuilder::after_update() { throw NotSupportedException{"after_update"}; }
void AbstractBuilder::chan_priority_begin() { throw NotSupportedException{"chan_priority_begin"}; }
void AbstractBuilder::chan_priority_add(int32_t separator) { throw NotSupportedException{"chan_priority_add"}; }
void AbstractBuilder::chan_priority_default() { throw NotSupportedException{"chan_priority_default"}; }
void AbstractBuilder::proc_priority_inc() { throw NotSupportedException{"proc_priority_inc"}; }
void AbstractBuilder::proc_priority(const std::string& name) { throw NotSupportedException{"proc_priority"}; }
void AbstractBuilder::decl_dynamic_template(const std::string& name) { throw NotSupportedException{"decl_dynamic_template"}; }
void AbstractBuilder::expr_spawn(int32_t arguments) { throw NotSupportedException{"expr_spawn"}; }
void AbstractBuilder::expr_exit() { throw NotSupportedException{"expr_exit"}; }
void AbstractBuilder::expr_numof() { throw NotSupportedException{"expr_numof"}; }
// The dynamic quantifiers pass the template name only at the begin call; the end call brings back
// just the variable name. A version that needs the template at the end must keep it from here, and
// nested quantifiers call for a stack rather than a single field.
void AbstractBuilder::expr_forall_dynamic_begin(const char* name, const char* templateName) { throw NotSupportedException{"expr_forall_dynamic_begin"}; }
void AbstractBuilder::expr_forall_dynamic_end(const char* name) { throw NotSupportedException{"expr_forall_dynamic_end"}; }
void AbstractBuilder::expr_exists_dynamic_begin(const char* name, const char* templateName) { throw NotSupportedException{"expr_exists_dynamic_begin"}; }
void AbstractBuilder::expr_exists_dynamic_end(const char* name) { throw NotSupportedException{"expr_exists_dynamic_end"}; }
void AbstractBuilder::expr_sum_dynamic_begin(const char* name, const char* templateName) { throw NotSupportedException{"expr_sum_dynamic_begin"}; }
void AbstractBuilder::expr_sum_dynamic_end(const char* name) { throw NotSupportedException{"expr_sum_dynamic_end"}; }
void AbstractBuilder::expr_foreach_dynamic_begin(const char* name, const char* templateName) { throw NotSupportedException{"expr_foreach_dynamic_begin"}; }
void AbstractBuilder::expr_foreach_dynamic_end(const char* name) { throw NotSupportedException{"expr_foreach_dynamic_end"}; }
// Unlike the other dynamic quantifiers, the MITL pairs carry no names at all, so a version of them
// has to draw the variable and template from state set up by earlier calls.
void AbstractBuilder::expr_MITL_forall_dynamic_begin() { throw NotSupportedException{"expr_MITL_forall_dynamic_begin"}; }
void AbstractBuilder::expr_MITL_forall_dynamic_end() { throw NotSupportedException{"expr_MITL_forall_dynamic_end"}; }
void AbstractBuilder::expr_MITL_exists_dynamic_begin() { throw NotSupportedException{"expr_MITL_exists_dynamic_begin"}; }
void AbstractBuilder::expr_MITL_exists_dynamic_end() { throw NotSupportedException{"expr_MITL_exists_dynamic_end"}; }
void AbstractBuilder::expr_dynamic_process_expr() { throw NotSupportedException{"expr_dynamic_process_expr"}; }
// Neither key nor value is examined, so any option at all is refused rather than skipped. A
// builder that wants to tolerate options it does not know has to say so in its own version.
void AbstractBuilder::model_option(const char* key, const char* value) { throw NotSupportedException{"model_option"}; }
void AbstractBuilder::query_begin() { throw NotSupportedException{"query_begin"}; }
// Refusal is repeated for each part of a query, from query_begin to query_end. A builder that
// reads only formulas still needs bodies for the options, comments, expectations and results it
// may be handed, even if they are empty.
void AbstractBuilder::query_formula(const char* formula, const char* location) { throw NotSupportedException{"query_formula"}; }
void AbstractBuilder::query_comment(const char* comment) { throw NotSupportedException{"query_comment"}; }
void AbstractBuilder::query_options(const char* key, const char* value) { throw NotSupportedException{"query_options"}; }
void AbstractBuilder::expectation_begin() { throw NotSupportedException{"expectation_begin"}; }
void AbstractBuilder::expectation_end() { throw NotSupportedException{"expectation_end"}; }
// All three values arrive as text and are left unparsed, so a malformed number is not noticed
// here; it fails with the same exception as a valid one.
void AbstractBuilder::expectation_value(const char* result, const char* type, const char* value) { throw NotSupportedException{"expectation_value"}; }
void AbstractBuilder::expect_resource(const char* name, const char* value, const char* unit) { throw NotSupportedException{"expect_resource"}; }
void AbstractBuilder::query_results_begin() { throw NotSupportedException{"query_results_begin"}; }
void AbstractBuilder::query_results_end() { throw NotSupportedException{"query_results_end"}; }
void AbstractBuilder::query_end() { throw NotSupportedException{"query_end"}; }

}  // namespace QUILL
