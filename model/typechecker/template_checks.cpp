// Locations, edges, chart labels, instantiations, progress measures and
// gantt charts.

#include "model/typechecker/type_checker.h"

#include "model/document/document.h"

namespace QUILL {

namespace {

// Shown by visit_location for a location named __RESET__. It is plain text, not a "$" key like
// most messages here.
constexpr const char* reset_warning =
    "Deprecated __RESET__ annotation: use \"{ integers } -> { floats }\" in learning query.";

}  // namespace

// Slots that hold an empty symbol are skipped. Both flags of check_type keep their default, so
// each symbol counts as being outside const, meta and record.
void TypeChecker::check_symbol_types(const frame_t& frame)
{
    for (uint32_t i = 0; i < frame.get_size(); ++i)
        if (!frame[i].empty())
            check_type(frame[i].get_type());
}

void TypeChecker::visit_location(location_t& location)
{
    // Keeps hold of the whole invariant, because location.invariant is replaced below and may end
    // up empty while a message still needs a position.
    expression_t invariant = location.invariant;
    // Typing comes first: the tests below read the type it sets. When it fails, the error is
    // already recorded and the rest is skipped.
    if (!invariant.empty() && check_expression(invariant)) {
        if (!is_invariant_with_rate(invariant)) {
            error(invariant, expression_of_type_message(invariant, " $cannot_be_used_as_an_invariant"));
        } else if (invariant.changes_any_variable()) {
            error(invariant, "$Invariant_must_be_side-effect_free");
        } else {
            // Only an invariant that passed both tests is split. From then on the location holds
            // the remaining invariant and the cost rate separately, no longer the expression as
            // written.
            InvariantDecomposer parts;
            parts.decompose(invariant);
            location.invariant = parts.invariant;
            location.cost_rate = parts.cost_rate;
            // Reported at what stays of the invariant, or at the whole when nothing does.
            const expression_t& at = parts.invariant.empty() ? invariant : parts.invariant;
            // The three findings are independent of each other, so one invariant can give the
            // error, set both document flags and give the warning.
            if (parts.cost_rate_count > 1)
                error(at, "$Only_one_cost_rate_is_allowed");
            if (parts.has_rates)
                document->has_clock_rate = true;
            if (parts.strict) {
                document->has_strict_invariant = true;
                add_typecheck_warning(*document, at, "$Strict_invariant");
            }
        }
    }

    expression_t rate = location.exponential_rate;
    // Three forms pass: an integral type, a FRACTION node whatever its type, and a double. A rate
    // that failed to type gets no second message.
    if (!rate.empty() && check_expression(rate) && !is_integral(rate) && rate.get_kind() != FRACTION &&
        !rate.get_type().is(DOUBLE))
        error(rate, "$Number_expected");

    if (!location.symbol.empty() && location.symbol.get_name() == "__RESET__")
        add_typecheck_warning(*document, location.symbol.get_position(), reset_warning);
}

void TypeChecker::visit_edge(edge_t& edge)
{
    check_symbol_types(edge.select);

    bool strict_guard = false;
    // False both for a missing guard and for one that failed to type; in either case strict_guard
    // stays false and the strictness searches are not run.
    const bool guard_typed = !edge.guard.empty() && check_expression(edge.guard);
    if (guard_typed) {
        if (!is_guard(edge.guard))
            error(edge.guard, expression_of_type_message(edge.guard, " $cannot_be_used_as_a_guard"));
        else if (edge.guard.changes_any_variable())
            error(edge.guard, "$Guard_must_be_side-effect_free");
        // Looked for even when the guard was refused just above, since the search needs only typed
        // operands. With a clock x, "x > 3" is a strict lower bound and "x < 3" a strict upper
        // one; either makes strict_guard true.
        const bool strict_lower = has_strict_lower_bound(edge.guard);
        if (strict_lower && edge.controllable)
            document->has_strict_lower_bound_on_controllable_edge = true;
        strict_guard = strict_lower || has_strict_upper_bound(edge.guard);
    }

    if (!edge.sync.empty() && edge.sync.get_kind() == SYNC && check_expression(edge.sync)) {
        // A synchronisation without an operand yields an empty channel and a default type, which
        // is no channel, so it takes the error branch and is reported at the synchronisation
        // itself.
        const expression_t channel = edge.sync.get_size() > 0 ? edge.sync[0] : expression_t{};
        const type_t type = channel.empty() ? type_t{} : channel.get_type();
        if (!type.is(CHANNEL)) {
            error(channel.empty() ? edge.sync : channel, "$Channel_expected");
        } else if (edge.sync.changes_any_variable()) {
            error(edge.sync, "$Synchronisation_must_be_side-effect_free");
        } else {
            // Any guard whose type is not integral counts as a clock guard here, while an edge
            // without a guard has none.
            const bool clock_guard = !edge.guard.empty() && !is_integral(edge.guard);
            const bool urgent = type.is(URGENT);
            const bool receive = edge.sync.get_sync() == 0;
            if (clock_guard && urgent) {
                // The flag is tested before it is set, so the stored position is that of the first
                // such edge; swapping the two steps would leave the position unset.
                if (!document->has_clock_guard_on_urgent_edge)
                    document->clock_guard_on_urgent_edge_at = edge.guard.get_position();
                document->has_clock_guard_on_urgent_edge = true;
                add_typecheck_warning(*document, edge.sync, "$Clock_guards_are_not_allowed_on_urgent_edges");
            }
            if (receive && type.is(BROADCAST)) {
                // An urgent broadcast channel is left out here because the branch above has
                // already flagged the edge.
                if (clock_guard && !urgent)
                    document->has_clock_guard_on_broadcast_receiver = true;
                if (edge.guard.is_true() && edge.target_location == nullptr)
                    add_typecheck_warning(*document, edge.sync, "SMC requires input edges to be deterministic");
            }
            if (strict_guard && urgent)
                add_typecheck_warning(*document, edge.guard, "$Strict_bounds_on_urgent_edges_may_not_make_sense");
        }
        // Reached by every synchronisation that typed, including one refused above for its channel
        // or its side effects; one that failed to type does not count towards the style.
        record_sync_mode(edge.sync);
    }

    check_assignment_expression(edge.assign);

    expression_t probability = edge.probability;
    if (!probability.empty() && check_expression(probability)) {
        // The side-effect test is reached only with an accepted type, so a typed probability gets
        // at most one of the two messages.
        const type_t type = probability.get_type();
        if (!type.is(INT) && !type.is(DOUBLE) && !type.is(CLOCK))
            error(probability, expression_of_type_message(probability, " $cannot_be_used_as_a_probability"));
        else if (probability.changes_any_variable())
            error(probability, "$Probability_must_be_side-effect_free");
    }
}

// Moves sync_mode through the states described at get_sync_mode. For example, a receive (0) takes
// it from 0 to 1, another marked one leaves it at 1, and an unmarked one (2) turns it to -1, where
// it stays.
void TypeChecker::record_sync_mode(const expression_t& sync)
{
    const bool io = sync.get_sync() != 2;
    switch (sync_mode) {
    case 0: sync_mode = io ? 1 : 2; break;
    case 1:
        if (!io)
            sync_mode = -1;
        break;
    case 2:
        if (io)
            sync_mode = -1;
        break;
    default: break;
    }
    // Tested after the switch, so the synchronisation that causes the mix is reported, and so is
    // each later one, as -1 is never left.
    if (sync_mode == -1)
        error(sync, "$CSP_and_IO_synchronisations_cannot_be_mixed");
    // The compiler and the property builders read the style from the document.
    document->sync_mode = sync_mode;
}

void TypeChecker::visit_message(message_t& message)
{
    expression_t label = message.label;
    if (label.empty() || !check_expression(label))
        return;
    const expression_t channel = label.get_size() > 0 ? label[0] : expression_t{};
    if (!channel.empty() && channel.get_type().is(CHANNEL)) {
        if (label.changes_any_variable())
            error(label, "$Message_must_be_side-effect_free");
    } else {
        // A label without an operand has no channel to point at, so the error falls back to the
        // label.
        error(channel.empty() ? label : channel, "$Channel_expected");
    }
}

void TypeChecker::visit_condition(condition_t& condition)
{
    expression_t label = condition.label;
    if (label.empty() || !check_expression(label))
        return;
    // is_guard also admits integral and invariant types, so a plain integer or boolean condition
    // passes.
    if (!is_guard(label))
        error(label, expression_of_type_message(label, " $cannot_be_used_as_a_condition"));
    else if (label.changes_any_variable())
        error(label, "$Condition_must_be_side-effect_free");
}

void TypeChecker::visit_update(update_t& update)
{
    if (!update.label.empty())
        check_assignment_expression(update.label);
}

void TypeChecker::visit_instance(instance_t& instance)
{
    // An instance without a symbol gets a default type, so get_type is not called on an empty
    // symbol.
    const type_t type = instance.symbol.empty() ? type_t{} : instance.symbol.get_type();
    for (size_t i = 0; i < type.size(); ++i)
        check_type(type.get_sub(i));

    for (uint32_t i = 0; i < instance.parameters.get_size(); ++i) {
        const symbol_t parameter = instance.parameters[i];
        const auto bound = instance.argument_map.find(parameter);
        // A parameter with no entry in the map has not been bound by this instance, so there is
        // nothing to check.
        if (bound == instance.argument_map.end())
            continue;
        expression_t argument = bound->second;
        if (argument.empty() || !check_expression(argument))
            continue;
        // From here each failed rule records one error and moves on to the next parameter: an
        // argument gets at most one of these messages, and the others are still checked.
        if (argument.changes_any_variable()) {
            error(argument, "$Argument_must_be_side-effect_free");
            continue;
        }
        const type_t parameter_type = parameter.get_type();
        // A value or constant reference needs an argument computable at compile time; a
        // non-constant reference needs one fixed object. For a parameter "int& r", "a[2]"
        // qualifies, but "a[i]" does so only if i is computable.
        const bool by_value_or_constant = !parameter_type.is(REF) || parameter_type.is_constant();
        const bool requirement =
            by_value_or_constant ? is_compile_time_computable(argument) : is_unique_reference(argument);
        if (!requirement) {
            error(argument, "$Incompatible_argument");
            continue;
        }
        // Runs last, once the argument is known to be fixed at compile time; it compares the types
        // and records its own error.
        check_parameter_compatible(parameter_type, argument);
    }
}

void TypeChecker::visit_progress(progress_t& progress)
{
    // Guard and measure are both typed before either is tested, so a fault in one does not keep
    // the other from being checked.
    check_expression(progress.guard);
    check_expression(progress.measure);
    if (!progress.guard.empty() && !is_integral(progress.guard))
        error(progress.guard, "$Progress_guard_must_evaluate_to_a_boolean");
    if (!progress.measure.empty() && !is_integral(progress.measure))
        error(progress.measure, "$Progress_measure_must_evaluate_to_a_value");
}

void TypeChecker::visit_gantt(gantt_t& gantt)
{
    check_symbol_types(gantt.parameters);
    for (gantt_map_t& entry : gantt.entries) {
        // Each entry brings its own select symbols, checked in addition to the chart's parameters.
        check_symbol_types(entry.select);
        check_expression(entry.predicate);
        if (!is_integral(entry.predicate) && !is_constraint(entry.predicate))
            error(entry.predicate, "$Boolean_expected");
        check_expression(entry.mapping);
        if (!is_integral(entry.mapping))
            error(entry.mapping, "$Integer_expected");
    }
}

}  // namespace QUILL
