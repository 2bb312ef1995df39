// Which declared types make sense, and the free parameters of processes.

#include "model/typechecker/type_checker.h"

#include "model/document/instance.h"

namespace QUILL {

// Peels one prefix or constructor at a time: get_kind gives the outermost one, while is() also
// sees what lies beneath, so const clock is caught at its CONSTANT node. The two flags carry the
// context down, as the inner type alone no longer shows it. A refusal does not stop the descent,
// so several faults in one type are all reported.
void TypeChecker::check_type(const type_t& type, bool in_const_or_meta, bool in_record)
{
    auto refuse = [&](const char* message) { add_typecheck_error(*document, type, message); };
    auto check_child = [&](bool const_or_meta) {
        if (type.size() > 0)
            check_type(type.get_sub(0), const_or_meta, in_record);
    };

    switch (type.get_kind()) {
    case CONSTANT:
        if (type.is(CLOCK))
            refuse("$Prefix_const_not_allowed_for_clocks");
        check_child(true);
        return;
    case META:
        if (type.is(CLOCK))
            refuse("$Prefix_meta_not_allowed_for_clocks");
        check_child(true);
        return;
    case URGENT:
        if (!type.is(LOCATION) && !type.is(CHANNEL))
            refuse("$Prefix_urgent_only_allowed_for_locations_and_channels");
        check_child(in_const_or_meta);
        return;
    case COMMITTED:
        if (!type.is(LOCATION))
            refuse("$Prefix_committed_only_allowed_for_locations");
        check_child(in_const_or_meta);
        return;
    case BROADCAST:
        if (!type.is(CHANNEL))
            refuse("$Prefix_broadcast_only_allowed_for_channels");
        check_child(in_const_or_meta);
        return;
    case HYBRID:
        if (!type.is(CLOCK) && !(type.is(ARRAY) && type.strip_array().is(CLOCK)))
            refuse("$Prefix_hybrid_only_allowed_for_clocks");
        check_child(in_const_or_meta);
        return;
    case REF:
        if (!(type.is_integral() || type.is(ARRAY) || type.is(RECORD) || type.is(CHANNEL) || type.is(CLOCK) ||
              type.is(SCALAR) || type.is(DOUBLE) || type.is(STRING)))
            refuse("$Reference_to_this_type_not_allowed");
        check_child(in_const_or_meta);
        return;
    case LABEL: check_child(in_const_or_meta); return;
    case ARRAY: {
        const type_t size = type.get_array_size();
        // The size is a type of its own, so the context flags are cleared for it. Going through
        // the RANGE case makes sure its bounds are integers known at compile time.
        if (size.is(RANGE))
            check_type(size, false, false);
        else
            refuse("$Invalid_array_size");
        check_child(in_const_or_meta);
        return;
    }
    case RECORD:
        // Fields are checked as if const or meta, so a kind that reaches the default case, such as
        // a channel, is refused inside a struct too.
        for (size_t i = 0; i < type.size(); ++i)
            check_type(type.get_sub(i), true, true);
        return;
    case RANGE: {
        if (!type.is(INT) && !type.is(SCALAR))
            refuse("$Range_over_this_type_not_allowed");
        const auto [lower, upper] = type.get_range();
        // The bounds are judged independently, so both can be reported. One that fails its own
        // typing is skipped, because the tests below need its type.
        for (const expression_t& bound : {lower, upper}) {
            if (bound.empty() || !check_expression(bound))
                continue;
            if (!is_integer(bound))
                error(bound, "$Integer_expected");
            if (!is_compile_time_computable(bound))
                error(bound, "$Must_be_computable_at_compile_time");
        }
        return;
    }
    case CLOCK:
    case INT:
    case DOUBLE:
    case BOOL: return;
    case STRING:
        if (in_record)
            refuse("$This_type_cannot_be_declared_inside_a_struct");
        return;
    // A kind without a case of its own is fine as a plain declaration and refused only under const
    // or meta or inside a struct.
    default:
        if (in_const_or_meta)
            refuse("$This_type_cannot_be_declared_const_or_meta");
        return;
    }
}

void TypeChecker::visit_process(instance_t& process)
{
    // Errors are placed at the process rather than at the parameter; a process without a symbol
    // gives a default position.
    const position_t position = process.symbol.empty() ? position_t{} : process.symbol.get_position();
    // The unbound parameters come first in the list, so the loop covers just that prefix; bound
    // ones need no check here.
    for (uint64_t i = 0; i < process.unbound_count && i < process.parameters.get_size(); ++i) {
        const symbol_t parameter = process.parameters[static_cast<uint32_t>(i)];
        const type_t type = parameter.get_type();
        // Each free parameter must range over a finite set that the declaration spells out:
        // int[0,3] or a scalar passes, whereas an int with the default range or a reference does
        // not.
        if ((!type.is(SCALAR) && !type.is(RANGE)) || type.is(REF) || is_default_int_range(type))
            add_typecheck_error(*document, position, "$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar");
        if (process.restricted_symbols.count(parameter) != 0)
            add_typecheck_error(*document, position,
                                "$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_"
                                "declaration_or_select_expression");
    }
}

}  // namespace QUILL
