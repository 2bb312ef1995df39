// Declared variables with their initialisers, and channel priorities.

#include "model/typechecker/type_checker.h"

#include "model/document/document.h"

#include <vector>

namespace QUILL {

namespace {

// The field name written before element i of an initialiser list, if any.
std::string field_name(const expression_t& list, size_t i)
{
    // Names are carried as labels of the list's type. The bound covers a type with fewer entries
    // than the list; an empty result means the element is positional.
    const type_t type = list.get_type();
    return i < type.size() ? type.get_label(i) : std::string{};
}

}  // namespace

// The tests run in a fixed order and stop at the first failure. Typing must succeed before the
// computability and side-effect tests, and check_initialiser reads the types it sets. The stored
// initialiser is replaced only after all of them pass.
void TypeChecker::visit_variable(variable_t& variable)
{
    const type_t type = variable.symbol.empty() ? type_t{} : variable.symbol.get_type();
    check_type(type);
    expression_t initialiser = variable.initialiser;
    if (initialiser.empty())
        return;
    if (initialiser.is_dynamic() || initialiser.has_dynamic_sub()) {
        error(initialiser, "Dynamic constructions cannot be used as initialisers");
        return;
    }
    if (!check_expression(initialiser))
        return;
    if (!is_compile_time_computable(initialiser)) {
        error(initialiser, "$Must_be_computable_at_compile_time");
        return;
    }
    if (initialiser.changes_any_variable()) {
        error(initialiser, "$Initialiser_must_be_side-effect_free");
        return;
    }
    variable.initialiser = check_initialiser(type, initialiser);
}

expression_t TypeChecker::check_initialiser(const type_t& type, const expression_t& initialiser)
{
    if (initialiser.empty())
        return initialiser;
    // A value that already fits is returned untouched; only a list that does not fit as a whole is
    // taken apart, recursively, against the element or field types.
    if (are_assignment_compatible(type, initialiser.get_type(), true))
        return initialiser;
    const bool list = initialiser.get_kind() == LIST;
    const size_t n = initialiser.get_size();

    if (type.is(ARRAY) && list) {
        const type_t element = type.get_element_type();
        std::vector<expression_t> result;
        result.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            if (!field_name(initialiser, i).empty())
                error(initialiser[i], "$Field_name_not_allowed_in_array_initialiser");
            result.push_back(check_initialiser(element, initialiser[i]));
        }
        // The rebuilt list gets the declared type instead of the one the list was written with, so
        // nested lists end up typed by the declaration.
        return expression_t::create_nary(LIST, std::move(result), initialiser.get_position(), type);
    }

    if (type.is(RECORD) && list) {
        const size_t fields = type.get_record_size();
        // One slot for each field in declaration order; an empty slot means not yet initialised.
        // The position p follows the last element, and a name moves it. For fields a, b, c the
        // list {b: 1, 2, a: 3} fills slot 1, then slot 2, then slot 0.
        std::vector<expression_t> slots(fields);
        size_t p = 0;
        for (size_t i = 0; i < n; ++i) {
            const std::string name = field_name(initialiser, i);
            if (!name.empty()) {
                const auto index = type.find_index_of(name);
                if (!index) {
                    error(initialiser[i], "$Unknown_field");
                    break;
                }
                p = *index;
            }
            if (p >= fields) {
                error(initialiser[i], "$Too_many_elements_in_initialiser");
                break;
            }
            // A filled slot keeps its first value. With fields a and b, {1, a: 2} reports a
            // duplicate for a and then an incomplete list, as b was never reached.
            if (slots[p].empty())
                slots[p] = check_initialiser(type.get_field_type(p), initialiser[i]);
            else
                error(initialiser[i], "$Multiple_initialisers_for_field");
            ++p;
        }
        for (const expression_t& slot : slots)
            if (slot.empty()) {
                // One report covers the whole list, however many fields are left out.
                error(initialiser, "$Incomplete_initialiser");
                break;
            }
        return expression_t::create_nary(LIST, std::move(slots), initialiser.get_position(), type);
    }

    error(initialiser, "$Invalid_initialiser");
    return initialiser;
}

void TypeChecker::visit_doc_after(Document& doc)
{
    auto check_channel = [&](expression_t channel) {
        if (channel.empty() || !check_expression(channel))
            return;
        type_t type = channel.get_type();
        // Subscripts are optional: naming an array of channels without an index is accepted, since
        // only the innermost element type has to be a channel.
        while (type.is(ARRAY))
            type = type.get_element_type();
        if (!type.is(CHANNEL))
            error(channel, "$Channel_expected");
        // Whether the channel expression writes a variable needs a walk over it, so it is worked
        // out at most once, and only when some index is computable.
        bool writes_known = false;
        bool writes = false;
        // Subscripts nest to the left, so c[i][j] is visited as j first and then i, ending at the
        // node for c.
        for (expression_t e = channel; !e.empty() && e.get_kind() == ARRAY; e = e[0]) {
            const expression_t& index = e[1];
            if (!is_compile_time_computable(index)) {
                error(index, "$Must_be_computable_at_compile_time");
                continue;
            }
            if (!writes_known) {
                writes = channel.changes_any_variable();
                writes_known = true;
            }
            if (writes)
                error(index, "$Index_must_be_side-effect_free");
        }
    };
    for (chan_priority_t& priority : doc.chan_priorities) {
        check_channel(priority.head);
        for (auto& entry : priority.tail)
            check_channel(entry.second);
    }
}

}  // namespace QUILL
