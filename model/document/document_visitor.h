#ifndef ZORVEL_MODEL_DOCUMENT_DOCUMENT_VISITOR_H
#define ZORVEL_MODEL_DOCUMENT_DOCUMENT_VISITOR_H

#include "model/document/symbol.h"

namespace QUILL {

class Document;
struct variable_t;
struct template_t;
struct location_t;
struct edge_t;
struct instance_t;
struct function_t;
struct iodecl_t;
struct progress_t;
struct gantt_t;
struct instance_line_t;
struct message_t;
struct condition_t;
struct update_t;

/// Visitor over a whole document, called in the order of Document::accept.
/// Every operation does nothing by default; a visitor overrides what it needs.
class DocumentVisitor
{
public:
    virtual ~DocumentVisitor() = default;

    virtual void visit_doc_before(Document&) {}
    virtual void visit_doc_after(Document&) {}
    virtual void visit_variable(variable_t&) {}
    /// False skips the template: none of its elements and no visit_template_after.
    virtual bool visit_template_before(template_t&) { return true; }
    virtual void visit_template_after(template_t&) {}
    virtual void visit_location(location_t&) {}
    virtual void visit_edge(edge_t&) {}
    virtual void visit_instance(instance_t&) {}
    virtual void visit_process(instance_t&) {}
    virtual void visit_function(function_t&) {}
    virtual void visit_typedef(symbol_t) {}
    virtual void visit_io_decl(iodecl_t&) {}
    virtual void visit_progress(progress_t&) {}
    virtual void visit_gantt(gantt_t&) {}
    virtual void visit_instance_line(instance_line_t&) {}
    virtual void visit_message(message_t&) {}
    virtual void visit_condition(condition_t&) {}
    virtual void visit_update(update_t&) {}
};

}  // namespace QUILL

#endif
