/*
 * Parser callbacks are turned into text by log(), which joins the callback's name and its
 * arguments, using the append() overload that fits each argument's type, and adds the result to
 * lines. Kind numbers pass through kindName(), so for the kinds it knows the text does not depend
 * on enumerator values. Besides text, the class keeps a stack of type-name sets, filled by
 * typedefs and consulted by is_type_name(), and the latest token range, which report_error()
 * attaches to its message. A range must therefore arrive before the error it belongs to, and scope
 * callbacks must arrive in nesting order.
 */
#ifndef ZORVEL_TESTS_MODEL_PARSER_RECORDING_BUILDER_H
#define ZORVEL_TESTS_MODEL_PARSER_RECORDING_BUILDER_H

// A builder that writes every callback it receives as one line of text, so
// that a parse can be compared against a golden list of calls.

#include "model/document/kind.h"
#include "model/parser/builder.h"

#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorvel_test {

/// A kind argument, printed by name.
struct Kind
{
    // The wrapper exists to select an overload of append(): Kind{QUILL::EQ} is written as EQ,
    // while the same number passed as a bare int32_t is written as digits.
    int32_t value;
};

// Looks the kind up in three steps: the listed operators, then the built-in functions by their
// library name in upper case, then the word kind followed by the number. The last step keeps
// unlisted kinds distinguishable in a golden list instead of failing the parse.
inline std::string kindName(int32_t kind)
{
// The # operator takes the argument as written, so KIND(PLUS) becomes a case for QUILL::PLUS that
// returns "PLUS", without the namespace. Case labels must differ, so listing a kind twice does not
// compile.
#define KIND(k) case QUILL::k: return #k;
    switch (kind) {
        KIND(PLUS) KIND(MINUS) KIND(MULT) KIND(DIV) KIND(MOD) KIND(BIT_AND) KIND(BIT_OR) KIND(BIT_XOR)
        KIND(BIT_LSHIFT) KIND(BIT_RSHIFT) KIND(AND) KIND(OR) KIND(XOR) KIND(POWER) KIND(MIN) KIND(MAX)
        KIND(RATE) KIND(FRACTION) KIND(FREEZE) KIND(LT) KIND(LE) KIND(EQ) KIND(NEQ) KIND(GE) KIND(GT)
        KIND(NOT) KIND(ASSIGN) KIND(ASS_PLUS) KIND(ASS_MINUS) KIND(ASS_DIV) KIND(ASS_MOD) KIND(ASS_MULT)
        KIND(ASS_AND) KIND(ASS_OR) KIND(ASS_XOR) KIND(ASS_LSHIFT) KIND(ASS_RSHIFT) KIND(ATL_UNTIL)
        KIND(ATL_DUAL_UNTIL) KIND(ATL_EVENTUALLY) KIND(ATL_DUAL_EVENTUALLY) KIND(ATL_ALWAYS)
        KIND(ATL_DUAL_ALWAYS) KIND(ATL_NEXT) KIND(ATL_DUAL_NEXT) KIND(EF) KIND(EG) KIND(AF) KIND(AG)
        KIND(LEADS_TO) KIND(A_UNTIL) KIND(A_WEAK_UNTIL) KIND(BOX) KIND(DIAMOND) KIND(CONTROL)
        KIND(PO_CONTROL) KIND(EF_CONTROL) KIND(CONTROL_T2) KIND(CONTROL_T1) KIND(CONTROL_T0)
        KIND(MIN_EXP) KIND(MAX_EXP) KIND(SUP) KIND(INF) KIND(BOUNDS) KIND(LIST)
    default: break;
    }
#undef KIND
    // Reached when no listed case matched. The check comes before get_builtin_name(), so that
    // function is asked about built-in kinds and no others.
    if (QUILL::is_builtin(kind)) {
        std::string name{QUILL::get_builtin_name(static_cast<QUILL::kind_t>(kind))};
        // std::toupper() takes an int that must fit an unsigned char or be EOF; the cast keeps a
        // negative char out of it. Upper case brings these names in line with the listed kinds.
        for (auto& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name;
    }
    return "kind" + std::to_string(kind);
}

// Most overrides do nothing but log their arguments. Those that do more track type names, scopes
// or the token range, because later answers or messages depend on them. No model is built, so a
// callback arriving in an odd order is written down as it came and not rejected. is_type_name() is
// a question and not an event, and it leaves no line.
class RecordingBuilder : public QUILL::ParserBuilder
{
public:
    /// With `recording` false the builder does nothing at all (for benchmarks).
    explicit RecordingBuilder(std::set<std::string, std::less<>> typeNames = {}, bool recording = true)
        : recording{recording}
    {
        // The given names form the outermost scope. closeScope() does not remove this set, so they
        // stay known as types for the whole parse.
        scopes.push_back(std::move(typeNames));
    }

    /// Every line, ranges and line records included.
    std::vector<std::string> lines;
    /// Every reported error as "message @start-end".
    std::vector<std::string> errors;

    /// The construct callbacks only, without ranges and line records.
    std::vector<std::string> calls() const
    {
        // rfind() with position 0 can match at the start of the line and nowhere else, so it works
        // as a prefix test. A string argument that happens to contain one of these names does not
        // get its line dropped. Errors and warnings stay in the result, in their place among the
        // calls.
        std::vector<std::string> result;
        for (const auto& line : lines)
            if (line.rfind("set_token_range(", 0) != 0 && line.rfind("add_line_record(", 0) != 0)
                result.push_back(line);
        return result;
    }

    // The latest range from set_token_range(). It is overwritten each time, so an error carries
    // the range that was current when it was reported, not that of the whole construct.
    QUILL::position_t current;

    // The casts to int64_t are needed because append() has no overload for uint32_t, and a call
    // with one would be ambiguous; the wider type also holds all its values. A null path is
    // written as the text (null), since it cannot be dereferenced. For example, values 0, 0, 1 and
    // a null path give add_line_record(0, 0, 1, "(null)").
    void add_line_record(uint32_t position, uint32_t offset, uint32_t line, std::shared_ptr<std::string> path) override
    {
        log("add_line_record", static_cast<int64_t>(position), static_cast<int64_t>(offset),
            static_cast<int64_t>(line), path ? *path : std::string{"(null)"});
    }
    // The range is stored before logging and also when recording is off, so that errors keep their
    // positions in both modes.
    void set_token_range(uint32_t start, uint32_t end) override
    {
        current = QUILL::position_t{start, end};
        log("set_token_range", static_cast<int64_t>(start), static_cast<int64_t>(end));
    }
    // An error goes to two places: lines gets it without a position, in order with the other
    // calls, and errors gets it with the current range. With range 3 to 7 and message m, the entry
    // in errors is m @3-7.
    void report_error(const QUILL::TypeException& error) override
    {
        log("error", std::string{error.what()});
        errors.push_back(std::string{error.what()} + " @" + std::to_string(current.start) + "-" +
                         std::to_string(current.end));
    }
    // Unlike an error, a warning is kept in lines alone, so it has no position and is lost when
    // recording is off.
    void report_warning(const QUILL::TypeException& warning) override { log("warning", std::string{warning.what()}); }
    // Searches from the innermost scope outwards and answers true on the first hit. Variables and
    // parameters are not entered in the sets, so declaring one does not hide a type of the same
    // name. The sets compare with std::less<>, which lets the string_view be looked up without
    // building a std::string.
    bool is_type_name(const char* name) override
    {
        for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
            if (it->find(std::string_view{name}) != it->end())
                return true;
        return false;
    }
    // The name goes into the innermost open scope and is forgotten when that scope closes. A
    // typedef made inside a block is therefore unknown after block_end(), while one made outside
    // any function or block lasts. Repeating a name changes nothing, as the scope is a set.
    void decl_typedef(const char* name) override
    {
        log("decl_typedef", name);
        scopes.back().insert(name);
    }
    // The function gets a scope of its own, which decl_func_end() removes. Blocks inside it add
    // further scopes on top, so begin and end callbacks have to balance for typedefs to be dropped
    // at the right point.
    void decl_func_begin(const char* name) override
    {
        log("decl_func_begin", name);
        scopes.emplace_back();
    }
    void decl_func_end() override
    {
        log("decl_func_end");
        closeScope();
    }
    void block_begin() override
    {
        log("block_begin");
        scopes.emplace_back();
    }
    void block_end() override
    {
        log("block_end");
        closeScope();
    }
    // There is no instance line object to hand out, as nothing but text is produced, so callers
    // get null.
    QUILL::instance_line_t* proc_instance_line() override
    {
        log("proc_instance_line");
        return nullptr;
    }
    void type_duplicate() override { log("type_duplicate"); }
    void type_pop() override { log("type_pop"); }
    void type_bool(int32_t prefix) override { log("type_bool", prefix); }
    void type_int(int32_t prefix) override { log("type_int", prefix); }
    void type_string(int32_t prefix) override { log("type_string", prefix); }
    void type_double(int32_t prefix) override { log("type_double", prefix); }
    void type_bounded_int(int32_t prefix) override { log("type_bounded_int", prefix); }
    void type_channel(int32_t prefix) override { log("type_channel", prefix); }
    void type_clock(int32_t prefix) override { log("type_clock", prefix); }
    void type_void() override { log("type_void"); }
    void type_array_of_size(int32_t depth) override { log("type_array_of_size", depth); }
    void type_array_of_type(int32_t depth) override { log("type_array_of_type", depth); }
    void type_scalar(int32_t prefix) override { log("type_scalar", prefix); }
    void type_name(int32_t prefix, const char* name) override { log("type_name", prefix, name); }
    void type_struct(int32_t prefix, int32_t fields) override { log("type_struct", prefix, fields); }
    void struct_field(const char* name) override { log("struct_field", name); }
    void decl_var(const char* name, bool hasInitialiser) override { log("decl_var", name, hasInitialiser); }
    void decl_init_list(int32_t count) override { log("decl_init_list", count); }
    void decl_field_init(const char* name) override { log("decl_field_init", name); }
    void decl_progress(bool hasGuard) override { log("decl_progress", hasGuard); }
    void decl_parameter(const char* name, bool isReference) override { log("decl_parameter", name, isReference); }
    void dynamic_load_lib(const char* name) override { log("dynamic_load_lib", name); }
    void decl_external_func(const char* libraryName, const char* modelName) override { log("decl_external_func", libraryName, modelName); }
    void proc_begin(const char* name, bool isAutomaton, const std::string& type, const std::string& mode) override { log("proc_begin", name, isAutomaton, type, mode); }
    void proc_end() override { log("proc_end"); }
    void proc_location(const char* name, bool hasInvariant, bool hasRate) override { log("proc_location", name, hasInvariant, hasRate); }
    void proc_location_commit(const char* name) override { log("proc_location_commit", name); }
    void proc_location_urgent(const char* name) override { log("proc_location_urgent", name); }
    void proc_location_init(const char* name) override { log("proc_location_init", name); }
    void proc_edge_begin(const char* source, const char* target, bool controllable, const char* color, const char* action) override { log("proc_edge_begin", source, target, controllable, color, action); }
    void proc_edge_end(const char* source, const char* target) override { log("proc_edge_end", source, target); }
    void proc_select(const char* name) override { log("proc_select", name); }
    void proc_guard() override { log("proc_guard"); }
    // The kind of synchronisation is passed as a plain int32_t and not as Kind, so golden lists
    // hold its number here. The same goes for the proc_message() overload that takes one.
    void proc_sync(int32_t syncKind) override { log("proc_sync", syncKind); }
    void proc_update() override { log("proc_update"); }
    void proc_prob() override { log("proc_prob"); }
    void proc_branchpoint(const char* name) override { log("proc_branchpoint", name); }
    void instance_name(const char* name, bool hasArguments) override { log("instance_name", name, hasArguments); }
    void instance_name_begin(const char* name) override { log("instance_name_begin", name); }
    void instance_name_end(const char* name, int32_t arguments) override { log("instance_name_end", name, arguments); }
    // The overloads of proc_message(), proc_condition() and proc_LSC_update() log under one name
    // each, so their lines differ by the arguments alone: the short form has one number or nothing
    // between the brackets.
    void proc_message(const char* source, const char* target, int32_t location, bool inPrechart) override { log("proc_message", source, target, location, inPrechart); }
    void proc_message(int32_t syncKind) override { log("proc_message", syncKind); }
    // The anchors print as one bracketed argument. Anchors A and B, location 3, no prechart and
    // hot give proc_condition(["A", "B"], 3, false, true).
    void proc_condition(const std::vector<std::string>& anchors, int32_t location, bool inPrechart, bool hot) override { log("proc_condition", anchors, location, inPrechart, hot); }
    void proc_condition() override { log("proc_condition"); }
    void proc_LSC_update(const char* anchor, int32_t location, bool inPrechart) override { log("proc_LSC_update", anchor, location, inPrechart); }
    void proc_LSC_update() override { log("proc_LSC_update"); }
    void prechart_set(bool hasPrechart) override { log("prechart_set", hasPrechart); }
    void gantt_decl_begin(const char* name) override { log("gantt_decl_begin", name); }
    void gantt_decl_select(const char* name) override { log("gantt_decl_select", name); }
    void gantt_decl_end() override { log("gantt_decl_end"); }
    void gantt_entry_begin() override { log("gantt_entry_begin"); }
    void gantt_entry_select(const char* name) override { log("gantt_entry_select", name); }
    void gantt_entry_end() override { log("gantt_entry_end"); }
    void empty_statement() override { log("empty_statement"); }
    void for_begin() override { log("for_begin"); }
    void for_end() override { log("for_end"); }
    void iteration_begin(const char* name) override { log("iteration_begin", name); }
    void iteration_end(const char* name) override { log("iteration_end", name); }
    void while_begin() override { log("while_begin"); }
    void while_end() override { log("while_end"); }
    void do_while_begin() override { log("do_while_begin"); }
    void do_while_end() override { log("do_while_end"); }
    void if_begin() override { log("if_begin"); }
    void if_condition() override { log("if_condition"); }
    void if_then() override { log("if_then"); }
    void if_end(bool hasElse) override { log("if_end", hasElse); }
    void break_statement() override { log("break_statement"); }
    void continue_statement() override { log("continue_statement"); }
    void switch_begin() override { log("switch_begin"); }
    void switch_end() override { log("switch_end"); }
    void case_begin() override { log("case_begin"); }
    void case_end() override { log("case_end"); }
    void default_begin() override { log("default_begin"); }
    void default_end() override { log("default_end"); }
    void expr_statement() override { log("expr_statement"); }
    void return_statement(bool hasValue) override { log("return_statement", hasValue); }
    void assert_statement() override { log("assert_statement"); }
    void expr_false() override { log("expr_false"); }
    void expr_true() override { log("expr_true"); }
    void expr_double(double value) override { log("expr_double", value); }
    void expr_string(const char* value) override { log("expr_string", value); }
    void expr_identifier(const char* name) override { log("expr_identifier", name); }
    void expr_location() override { log("expr_location"); }
    void expr_nat(int32_t value) override { log("expr_nat", value); }
    void expr_call_begin() override { log("expr_call_begin"); }
    void expr_call_end(int32_t arguments) override { log("expr_call_end", arguments); }
    void expr_array() override { log("expr_array"); }
    void expr_post_increment() override { log("expr_post_increment"); }
    void expr_pre_increment() override { log("expr_pre_increment"); }
    void expr_post_decrement() override { log("expr_post_decrement"); }
    void expr_pre_decrement() override { log("expr_pre_decrement"); }
    void expr_assignment(int32_t kind) override { log("expr_assignment", Kind{kind}); }
    void expr_unary(int32_t kind) override { log("expr_unary", Kind{kind}); }
    void expr_binary(int32_t kind) override { log("expr_binary", Kind{kind}); }
    void expr_nary(int32_t kind, int32_t count) override { log("expr_nary", Kind{kind}, count); }
    void expr_scenario(const char* name) override { log("expr_scenario", name); }
    void expr_ternary(int32_t kind, bool firstIsConstantOne) override { log("expr_ternary", Kind{kind}, firstIsConstantOne); }
    void expr_inline_if() override { log("expr_inline_if"); }
    void expr_comma() override { log("expr_comma"); }
    void expr_dot(const char* name) override { log("expr_dot", name); }
    void expr_deadlock() override { log("expr_deadlock"); }
    void expr_forall_begin(const char* name) override { log("expr_forall_begin", name); }
    void expr_forall_end(const char* name) override { log("expr_forall_end", name); }
    void expr_exists_begin(const char* name) override { log("expr_exists_begin", name); }
    void expr_exists_end(const char* name) override { log("expr_exists_end", name); }
    void expr_sum_begin(const char* name) override { log("expr_sum_begin", name); }
    void expr_sum_end(const char* name) override { log("expr_sum_end", name); }
    void expr_proba_qualitative(int32_t pathKind, int32_t comparisonKind, double threshold) override { log("expr_proba_qualitative", Kind{pathKind}, Kind{comparisonKind}, threshold); }
    void expr_proba_quantitative(int32_t pathKind) override { log("expr_proba_quantitative", Kind{pathKind}); }
    void expr_proba_compare(int32_t pathKind1, int32_t pathKind2) override { log("expr_proba_compare", Kind{pathKind1}, Kind{pathKind2}); }
    void expr_proba_expected(const char* aggregation) override { log("expr_proba_expected", aggregation); }
    void expr_simulate(int32_t expressions, bool hasReach, int32_t reachCount) override { log("expr_simulate", expressions, hasReach, reachCount); }
    void expr_builtin_function1(int32_t kind) override { log("expr_builtin_function1", Kind{kind}); }
    void expr_builtin_function2(int32_t kind) override { log("expr_builtin_function2", Kind{kind}); }
    void expr_builtin_function3(int32_t kind) override { log("expr_builtin_function3", Kind{kind}); }
    // The price type sits between two kinds but is written as a number, since it is not wrapped in
    // Kind.
    void expr_optimize_exp(int32_t kind, int32_t priceType, int32_t pathKind) override { log("expr_optimize_exp", Kind{kind}, priceType, Kind{pathKind}); }
    void expr_load_strategy() override { log("expr_load_strategy"); }
    void expr_save_strategy(const char* name) override { log("expr_save_strategy", name); }
    void expr_atl(int32_t players, int32_t kind) override { log("expr_atl", players, Kind{kind}); }
    void expr_MITL_formula() override { log("expr_MITL_formula"); }
    void expr_MITL_until(int32_t low, int32_t high) override { log("expr_MITL_until", low, high); }
    void expr_MITL_release(int32_t low, int32_t high) override { log("expr_MITL_release", low, high); }
    void expr_MITL_disj() override { log("expr_MITL_disj"); }
    void expr_MITL_conj() override { log("expr_MITL_conj"); }
    void expr_MITL_next() override { log("expr_MITL_next"); }
    void expr_MITL_atom() override { log("expr_MITL_atom"); }
    void expr_MITL_diamond(int32_t low, int32_t high) override { log("expr_MITL_diamond", low, high); }
    void expr_MITL_box(int32_t low, int32_t high) override { log("expr_MITL_box", low, high); }
    void expr_optimize() override { log("expr_optimize"); }
    void instantiation_begin(const char* name, int32_t parameters, const char* templateName) override { log("instantiation_begin", name, parameters, templateName); }
    void instantiation_end(const char* name, int32_t parameters, const char* templateName, int32_t arguments) override { log("instantiation_end", name, parameters, templateName, arguments); }
    void process(const char* name) override { log("process", name); }
    void process_list_end() override { log("process_list_end"); }
    void done() override { log("done"); }
    void expectation_comment(const char* text) override { log("expectation_comment", text); }
    void property() override { log("property"); }
    void scenario(const char* name) override { log("scenario", name); }
    // The text is written down and not parsed, so no callbacks for its contents follow from this
    // call.
    void parse(const char* text) override { log("parse", text); }
    void strategy_declaration(const char* name) override { log("strategy_declaration", name); }
    void subjection(const char* name) override { log("subjection", name); }
    void imitation(const char* name) override { log("imitation", name); }
    void before_update() override { log("before_update"); }
    void after_update() override { log("after_update"); }
    void chan_priority_begin() override { log("chan_priority_begin"); }
    // The separator arrives as an int32_t holding a character code. The cast selects the char
    // overload, so a comma is written as ',' and not as 44.
    void chan_priority_add(int32_t separator) override { log("chan_priority_add", static_cast<char>(separator)); }
    void chan_priority_default() override { log("chan_priority_default"); }
    void proc_priority_inc() override { log("proc_priority_inc"); }
    void proc_priority(const std::string& name) override { log("proc_priority", name); }
    void decl_dynamic_template(const std::string& name) override { log("decl_dynamic_template", name); }
    void expr_spawn(int32_t arguments) override { log("expr_spawn", arguments); }
    void expr_exit() override { log("expr_exit"); }
    void expr_numof() override { log("expr_numof"); }
    void expr_forall_dynamic_begin(const char* name, const char* templateName) override { log("expr_forall_dynamic_begin", name, templateName); }
    void expr_forall_dynamic_end(const char* name) override { log("expr_forall_dynamic_end", name); }
    void expr_exists_dynamic_begin(const char* name, const char* templateName) override { log("expr_exists_dynamic_begin", name, templateName); }
    void expr_exists_dynamic_end(const char* name) override { log("expr_exists_dynamic_end", name); }
    void expr_sum_dynamic_begin(const char* name, const char* templateName) override { log("expr_sum_dynamic_begin", name, templateName); }
    void expr_sum_dynamic_end(const char* name) override { log("expr_sum_dynamic_end", name); }
    void expr_foreach_dynamic_begin(const char* name, const char* templateName) override { log("expr_foreach_dynamic_begin", name, templateName); }
    void expr_foreach_dynamic_end(const char* name) override { log("expr_foreach_dynamic_end", name); }
    void expr_MITL_forall_dynamic_begin() override { log("expr_MITL_forall_dynamic_begin"); }
    void expr_MITL_forall_dynamic_end() override { log("expr_MITL_forall_dynamic_end"); }
    void expr_MITL_exists_dynamic_begin() override { log("expr_MITL_exists_dynamic_begin"); }
    void expr_MITL_exists_dynamic_end() override { log("expr_MITL_exists_dynamic_end"); }
    void expr_dynamic_process_expr() override { log("expr_dynamic_process_expr"); }
    void model_option(const char* key, const char* value) override { log("model_option", key, value); }
    void query_begin() override { log("query_begin"); }
    void query_formula(const char* formula, const char* location) override { log("query_formula", formula, location); }
    void query_comment(const char* comment) override { log("query_comment", comment); }
    void query_options(const char* key, const char* value) override { log("query_options", key, value); }
    void expectation_begin() override { log("expectation_begin"); }
    void expectation_end() override { log("expectation_end"); }
    void expectation_value(const char* result, const char* type, const char* value) override { log("expectation_value", result, type, value); }
    void expect_resource(const char* name, const char* value, const char* unit) override { log("expect_resource", name, value, unit); }
    void query_results_begin() override { log("query_results_begin"); }
    void query_results_end() override { log("query_results_end"); }
    void query_end() override { log("query_end"); }

private:
    // Stops log() and nothing else. Scopes, the token range and errors are still kept up, so
    // is_type_name() gives the same answers with recording off and the parser is steered the same
    // way.
    bool recording;
    // The innermost scope is at the back. The constructor pushes one set and closeScope() keeps
    // the last, so back() is valid whenever decl_typedef() uses it.
    std::vector<std::set<std::string, std::less<>>> scopes;

    // An end callback without a matching begin is ignored once the outermost set is all that
    // remains. Popping it would lose the names given to the constructor and leave decl_typedef()
    // with no set to insert into.
    void closeScope()
    {
        if (scopes.size() > 1)
            scopes.pop_back();
    }

    // The text must not be null, as a std::string cannot be built from a null pointer. Quotes
    // inside the text are not escaped, so they appear in the line as they are.
    static void append(std::string& line, const char* text) { line += '"' + std::string{text} + '"'; }
    static void append(std::string& line, const std::string& text) { line += '"' + text + '"'; }
    static void append(std::string& line, bool flag) { line += flag ? "true" : "false"; }
    static void append(std::string& line, int32_t number) { line += std::to_string(number); }
    // Serves the uint32_t positions, which their callers widen first; a value above 2147483647
    // would not fit the int32_t overload.
    static void append(std::string& line, int64_t number) { line += std::to_string(number); }
    // Starting from a std::string makes each + a concatenation. Adding the bare characters would
    // sum their codes as integers instead.
    static void append(std::string& line, char c) { line += std::string{'\''} + c + '\''; }
    static void append(std::string& line, Kind kind) { line += kindName(kind.value); }
    static void append(std::string& line, double value)
    {
        // %g keeps six significant digits and drops trailing zeros: 0.5 gives 0.5, 1.0 gives 1,
        // and two values that differ from the seventh digit on give the same line. Such output is
        // far shorter than 32 characters, even with sign and exponent.
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", value);
        line += buffer;
    }
    // An empty list gives []. The separator is written ahead of each element but the first, so
    // none trails at the end.
    static void append(std::string& line, const std::vector<std::string>& texts)
    {
        line += '[';
        for (std::size_t i = 0; i < texts.size(); ++i)
            line += (i ? ", \"" : "\"") + texts[i] + '"';
        line += ']';
    }

    // The overload of append() is fixed at compile time by each argument's static type, so what a
    // callback passes decides how it looks: a bool becomes true or false, text is quoted and a
    // Kind is named. A new argument type needs an exact overload of its own, or it may be
    // converted silently or be ambiguous.
    template <typename... Args>
    void log(const char* name, const Args&... args)
    {
        // Leaving before the line is built spares a benchmark the formatting. Arguments that the
        // callback itself converts, such as the message in report_error(), have been made by then.
        if (!recording)
            return;
        std::string line{name};
        line += '(';
        // The fold below runs its steps from left to right for each argument: write a comma unless
        // this is the first, clear the flag, append the value. Thus log("type_name", 0, "T") gives
        // type_name(0, "T"), and a call without arguments gives an empty pair of brackets, as in
        // done().
        bool first = true;
        ((line += first ? "" : ", ", first = false, append(line, args)), ...);
        line += ')';
        lines.push_back(std::move(line));
    }
};

}  // namespace zorvel_test

#endif
