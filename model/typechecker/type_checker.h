#ifndef ZORVEL_MODEL_TYPECHECKER_TYPE_CHECKER_H
#define ZORVEL_MODEL_TYPECHECKER_TYPE_CHECKER_H

// The type checker of a model document. Walked over the document
// (Document::accept) it types every expression, checks declarations,
// template elements and function bodies, and records every fault as a
// positioned error or warning in the document; it never throws for a fault
// of the model. Outside the pass it types query formulas (check_property)
// and single expressions against the loaded model.

#include "model/document/document_visitor.h"
#include "model/document/expression.h"
#include "model/document/statement_visitor.h"
#include "model/document/symbol.h"
#include "model/document/type.h"
#include "model/typechecker/compile_time_values.h"
#include "model/typechecker/invariant_decomposer.h"
#include "model/typechecker/reporting.h"
#include "model/typechecker/type_predicates.h"

#include <cstdint>

namespace QUILL {

class Document;
struct function_t;
struct template_t;

class TypeChecker : public DocumentVisitor, public AbstractStatementVisitor
{
public:
    /// Fills the compile-time set by a complete walk of the document, then
    /// types the before- and after-update expressions. Checks nothing else:
    /// Document::accept does that.
    explicit TypeChecker(Document& document);

    // The pass.
    void visit_doc_after(Document& document) override;  ///< channel priorities
    void visit_variable(variable_t& variable) override;
    bool visit_template_before(template_t& templ) override;
    void visit_template_after(template_t& templ) override;
    void visit_location(location_t& location) override;
    void visit_edge(edge_t& edge) override;
    void visit_instance(instance_t& instance) override;
    void visit_process(instance_t& process) override;
    void visit_function(function_t& function) override;
    void visit_progress(progress_t& progress) override;
    void visit_gantt(gantt_t& gantt) override;
    void visit_instance_line(instance_line_t& line) override;
    void visit_message(message_t& message) override;
    void visit_condition(condition_t& condition) override;
    void visit_update(update_t& update) override;

    /// Types a query formula and checks it as a whole (nesting, side
    /// effects, strategies, partial observability, MITL placement).
    virtual void check_property(expression_t formula);

    // Statements of function bodies; each answers 0.
    int32_t visit_empty_statement(EmptyStatement& statement) override;
    int32_t visit_expr_statement(ExprStatement& statement) override;
    int32_t visit_assert_statement(AssertStatement& statement) override;
    int32_t visit_for_statement(ForStatement& statement) override;
    int32_t visit_iteration_statement(IterationStatement& statement) override;
    int32_t visit_while_statement(WhileStatement& statement) override;
    int32_t visit_do_while_statement(DoWhileStatement& statement) override;
    int32_t visit_block_statement(BlockStatement& statement) override;
    int32_t visit_if_statement(IfStatement& statement) override;
    int32_t visit_return_statement(ReturnStatement& statement) override;

    /// Types the expression bottom-up in place. False when an error was
    /// recorded in it; the failing node is then left untyped and nothing
    /// above it reports again. The empty expression is accepted.
    bool check_expression(expression_t expression);

    // Relations that need the document or the compile-time set.
    bool is_lhs_value(const expression_t& e) const;
    bool is_unique_reference(const expression_t& e) const;
    bool are_comparable(const type_t& a, const type_t& b) const;
    /// Assignment mode for assignments, parameters and the inline if;
    /// initialiser mode (`initialiser`) for declarations.
    bool are_assignment_compatible(const type_t& target, const type_t& value, bool initialiser = false) const;
    /// Type of an inline if from its branch types; null when none fits.
    type_t inline_if_type(const type_t& t1, const type_t& t2) const;
    bool are_inline_if_compatible(const type_t& result, const type_t& t1, const type_t& t2) const;
    bool is_parameter_compatible(const type_t& parameter, const expression_t& argument) const;
    /// As is_parameter_compatible; records "$Incompatible_argument" at the argument when false.
    bool check_parameter_compatible(const type_t& parameter, const expression_t& argument);

    bool is_compile_time_computable(const expression_t& e) const;
    const CompileTimeComputableValues& compile_time_values() const { return compile_time; }

    // Slot checks of query forms; each records its message at the expression.
    bool check_computable_integer(const expression_t& e);
    /// The bound of a statistical run: computable and a number. A bound that
    /// is not an integer is refused when its query is compiled, at its place,
    /// so that the other queries still run.
    bool check_run_bound(const expression_t& e);
    bool check_integer_constant(const expression_t& e);
    bool check_bound_kind(const expression_t& e);
    bool check_probability_bound(const expression_t& e);
    bool check_aggregation_operator(const expression_t& e);
    bool check_path_quantifier(const expression_t& e);
    bool check_predicate(const expression_t& e);
    bool check_until_condition(const expression_t& e, kind_t kind);
    bool check_expectation_expression(const expression_t& e);

    // Clock bounds and effects.
    void check_po_clock_bounds(const expression_t& e);
    void warn_if_no_effect(const expression_t& e);
    bool check_boolean(const expression_t& e);

    /// Declared-type check; outside callers pass both flags false.
    void check_type(const type_t& type, bool in_const_or_meta = false, bool in_record = false);
    /// The initialiser to store: `initialiser` itself, or a list rewritten
    /// in field order from the checked elements.
    expression_t check_initialiser(const type_t& type, const expression_t& initialiser);
    bool check_assignment_expression(expression_t e);
    bool check_no_dynamic_constructs(Statement& statement);

    /// 0 before the first synchronisation, 1 after an input/output one, 2
    /// after one without a mark, -1 once both styles were seen.
    int32_t get_sync_mode() const { return sync_mode; }

private:
    /// What the walk learns of a node besides its type.
    struct effects_t
    {
        bool writes{false};        ///< evaluating it may write a variable
        bool right_writes{false};  ///< the same of its operand 1
    };
    /// The walk of check_expression; `effects` is meaningful on success.
    bool check(expression_t& e, effects_t& effects);
    /// The rule of e's kind, once its operands typed. `writes` has bit i set
    /// when operand i may write; `left` is what the walk learnt of operand 0.
    bool apply_rule(expression_t& e, uint64_t writes, const effects_t& left);
    bool apply_query_rule(expression_t& e, uint64_t writes, bool& handled);
    bool check_quantifier(expression_t& e, bool body_writes);
    bool check_builtin(expression_t& e);
    bool check_assignment(expression_t& e);
    bool check_subscript(expression_t& e);
    bool check_inline_if(expression_t& e);
    bool check_comma(expression_t& e, bool left_writes, bool left_right_writes);
    bool check_call(expression_t& e);
    bool check_atl(expression_t& e);
    bool check_probability(expression_t& e);
    bool check_simulation(expression_t& e);
    bool check_optimisation(expression_t& e);
    bool check_bounds_query(expression_t& e);
    bool check_spawn(expression_t& e);
    /// Computable at compile time, then allowed, else "$Integer_expected".
    bool check_computable(const expression_t& e, bool (*is_allowed)(const expression_t&));
    /// The no-effect warning with what is already known of e.
    void warn_if_no_effect(const expression_t& e, bool writes, bool right_writes);
    /// Types a loop or if condition and tests it is boolean; the empty condition passes.
    bool check_boolean_condition(expression_t condition);
    bool type_error(const expression_t& e);
    bool set(expression_t& e, kind_t kind);
    void error(const expression_t& e, const std::string& message);
    void record_sync_mode(const expression_t& sync);
    /// The declared-type check of every symbol of the frame.
    void check_symbol_types(const frame_t& frame);

    Document* document;
    CompileTimeComputableValues compile_time;
    function_t* current_function{nullptr};
    int32_t sync_mode{0};
    template_t* current_template{nullptr};
};

}  // namespace QUILL

#endif
