/*
 * Walks the document and hands its parts to a visitor: global symbols first, then templates, then
 * instances and processes in a second pass over the global frame, then the IO, progress and Gantt
 * declarations. A symbol's user data is an untyped pointer, and the symbol's type decides which
 * record it is cast to, so the two must agree wherever a symbol is made.
 */
#include "model/document/document.h"

namespace QUILL {

namespace {

// Expects the type without its arrays; a kind listed here promises that the symbol's user data is
// a variable_t.
bool is_variable_type(const type_t& type)
{
    return type.is(INT) || type.is(STRING) || type.is(DOUBLE) || type.is(BOOL) || type.is(CLOCK) ||
           type.is(CHANNEL) || type.is(SCALAR) || type.get_kind() == RECORD;
}

// Symbols without a record (parameters, select variables) are not visited.
void visit_frame(DocumentVisitor& visitor, const frame_t& frame)
{
    // The size is read again at each step: a visitor may add symbols.
    for (uint32_t i = 0; i < frame.get_size(); ++i) {
        const symbol_t symbol = frame[i];
        if (symbol.empty())
            continue;
        const type_t type = symbol.get_type();
        // Tested ahead of the user data, because a typedef is visited through its symbol and would
        // be lost if it had no record.
        if (type.get_kind() == TYPEDEF) {
            visitor.visit_typedef(symbol);
            continue;
        }
        void* record = symbol.get_data();
        if (record == nullptr)
            continue;
        const type_t base = type.strip_array();
        if (is_variable_type(base))
            visitor.visit_variable(*static_cast<variable_t*>(record));
        else if (base.is(LOCATION) || base.is(LOCATION_EXPR))
            visitor.visit_location(*static_cast<location_t*>(record));
        else if (base.is(FUNCTION))
            visitor.visit_function(*static_cast<function_t*>(record));
        else if (base.is(FUNCTION_EXTERNAL))
            continue;
        else if (base.is(INSTANCE_LINE))
            visitor.visit_instance_line(*static_cast<instance_line_t*>(record));
    }
}

void visit_template(DocumentVisitor& visitor, template_t& templ)
{
    if (!visitor.visit_template_before(templ))
        return;
    visit_frame(visitor, templ.frame);
    for (edge_t& edge : templ.edges)
        visitor.visit_edge(edge);
    for (message_t& message : templ.messages)
        visitor.visit_message(message);
    for (update_t& update : templ.updates)
        visitor.visit_update(update);
    for (condition_t& condition : templ.conditions)
        visitor.visit_condition(condition);
    visitor.visit_template_after(templ);
}

}  // namespace

void Document::accept(DocumentVisitor& visitor)
{
    visitor.visit_doc_before(*this);
    visit_frame(visitor, globals.frame);
    for (template_t& templ : templates)
        visit_template(visitor, templ);
    for (template_t& templ : dynamic_templates)
        visit_template(visitor, templ);
    for (uint32_t i = 0; i < globals.frame.get_size(); ++i) {
        const symbol_t symbol = globals.frame[i];
        if (symbol.empty() || symbol.get_data() == nullptr)
            continue;
        const type_t base = symbol.get_type().strip_array();
        // The cast happens before the type is known, but the pointer is used only under the
        // instance and process types. It relies on the user data having been stored as an
        // instance_t pointer, which is why append_template converts to that type first.
        auto* record = static_cast<instance_t*>(symbol.get_data());
        if (base.is(PROCESS) || base.is(PROCESS_SET))
            visitor.visit_process(*record);
        else if (base.is(INSTANCE) || base.is(LSC_INSTANCE))
            visitor.visit_instance(*record);
    }
    for (iodecl_t& declaration : globals.io_decls)
        visitor.visit_io_decl(declaration);
    for (progress_t& measure : globals.progress)
        visitor.visit_progress(measure);
    for (gantt_t& gantt : globals.gantt_charts)
        visitor.visit_gantt(gantt);
    visitor.visit_doc_after(*this);
}

}  // namespace QUILL
