#ifndef ZORVEL_MODEL_DOCUMENT_DOCUMENT_H
#define ZORVEL_MODEL_DOCUMENT_DOCUMENT_H

// The parsed model. It owns every record, the libraries and the line index
// until it is destroyed as a whole; records never move, so symbols, edges and
// processes keep plain pointers to them.

#include "model/document/chart.h"
#include "model/document/declarations.h"
#include "model/document/document_visitor.h"
#include "model/document/exceptions.h"
#include "model/document/expression.h"
#include "model/document/instance.h"
#include "model/document/library.h"
#include "model/document/position.h"
#include "model/document/position_index.h"
#include "model/document/query.h"
#include "model/document/statement.h"
#include "model/document/stringify.h"
#include "model/document/symbol.h"
#include "model/document/template.h"
#include "model/document/type.h"

#include <cstdint>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QUILL {

/// One channel-priority declaration: channels joined by ',' share a level,
/// '<' starts a higher one. An empty channel stands for the default priority.
struct chan_priority_t : stringify_t<chan_priority_t>
{
    using entry = std::pair<char, expression_t>;

    expression_t head;
    std::list<entry> tail;

    /// "chan priority a, b < c"; "default" for an empty channel.
    std::ostream& print(std::ostream& os) const;
};

std::ostream& operator<<(std::ostream& os, const chan_priority_t& priority);

/// Which analysis methods a model allows.
struct supported_methods_t
{
    bool symbolic{true};
    bool stochastic{true};
    bool concrete{true};

    bool operator==(const supported_methods_t&) const = default;
};

class Document
{
public:
    std::string observer_name;
    bool has_clock_guard_on_urgent_edge{false};
    position_t clock_guard_on_urgent_edge_at;  ///< the guard of the first such edge
    bool has_priorities{false};
    bool has_strict_invariants{false};
    bool has_clock_rates{false};
    bool has_strict_lower_bound_on_controllable_edges{false};
    bool has_guarded_broadcast_receivers{false};
    bool has_non_broadcast_channels{false};
    std::list<chan_priority_t> chan_priorities;
    std::map<std::string, int32_t> proc_priorities;
    int32_t sync_mode{0};  ///< 2: CSP synchronisation
    std::list<template_t> templates;
    std::list<template_t> dynamic_templates;
    std::vector<template_t*> dynamic_template_table;  ///< cache of get_dynamic_templates
    std::list<instance_t> instances;
    std::list<instance_t> lsc_instances;
    std::list<instance_t> processes;
    declarations_t globals;
    expression_t before_update;
    expression_t after_update;
    std::vector<option_t> model_options;
    std::vector<query_t> queries;
    std::vector<std::unique_ptr<library_t>> libraries;
    std::vector<std::string> strings;
    supported_methods_t supported_methods;
    std::vector<error_t> errors;
    std::vector<error_t> warnings;
    position_index_t positions;

    // The same flags under the names the builders and checkers use for them.
    bool& has_strict_invariant = has_strict_invariants;
    bool& has_clock_rate = has_clock_rates;
    bool& has_strict_lower_bound_on_controllable_edge = has_strict_lower_bound_on_controllable_edges;
    bool& has_clock_guard_on_broadcast_receiver = has_guarded_broadcast_receivers;

    /// Empty lists, flags false, all methods supported, a new root global frame.
    Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document();

    // Templates. No duplicate check: a later template hides an earlier one.
    template_t* add_template(const std::string& name, const frame_t& parameters, const position_t& position,
                             bool is_timed_automaton = true, const std::string& type = "",
                             const std::string& mode = "");
    template_t* add_dynamic_template(const std::string& name, const frame_t& parameters, const position_t& position);
    /// Entry i is the dynamic template whose dynamic_index is i.
    std::vector<template_t*>& get_dynamic_templates();
    template_t* find_dynamic_template(const std::string& name);
    /// First of `templates`, then of `dynamic_templates`, with that name.
    template_t* find_template(const std::string& name);

    // Instances and processes. Throws TypeException "$Wrong_number_of_arguments"
    // (adding nothing) when there are more arguments than source parameters.
    instance_t* add_instance(const std::string& name, const instance_t& source, const frame_t& parameters,
                             const std::vector<expression_t>& arguments, const position_t& position);
    instance_t* add_LSC_instance(const std::string& name, const instance_t& source, const frame_t& parameters,
                                 const std::vector<expression_t>& arguments, const position_t& position);
    /// Appends a copy of the instance with a symbol of its own in the global frame.
    instance_t* add_process(const instance_t& instance, const position_t& position);
    /// Takes the symbol out of the global frame and destroys its process.
    void remove_process(const symbol_t& symbol);

    // Scope contents. The variable operations throw the duplicate-definition
    // type error after adding the variable when the frame had the name.
    variable_t* add_variable(declarations_t& declarations, const type_t& type, const std::string& name,
                             expression_t initialiser, const position_t& position);
    variable_t* add_variable_to_function(function_t& function, frame_t frame, const type_t& type,
                                         const std::string& name, expression_t initialiser,
                                         const position_t& position);
    /// The source's variables (same symbols and initialisers) appended to the target.
    void copy_variables_from_to(const template_t& source, template_t& target);
    void add_progress(declarations_t& declarations, expression_t guard, expression_t measure);
    void add_gantt(declarations_t& declarations, gantt_t gantt);
    iodecl_t* add_io_decl();

    // Priorities and channels.
    void begin_chan_priority(expression_t channel);
    /// Requires an entry started by begin_chan_priority.
    void add_chan_priority(char separator, expression_t channel);
    void set_proc_priority(const std::string& name, int32_t level);
    /// 0 for a name without a level.
    int32_t get_proc_priority(const std::string& name) const;
    void note_channel(bool is_broadcast);

    // Updates, options, queries, libraries.
    void set_before_update(expression_t expression);
    expression_t get_before_update() const;
    void set_after_update(expression_t expression);
    expression_t get_after_update() const;
    std::vector<option_t>& get_options();
    const std::vector<option_t>& get_options() const;
    void set_options(std::vector<option_t> options);
    void add_query(query_t query);
    bool queries_empty() const;
    void add_library(std::unique_ptr<library_t> library);
    void add_library(library_t&& library);
    /// Throws std::runtime_error "$No_library_loaded" when there is none.
    library_t& last_library();

    // Errors, warnings and positions. An error recorded before the first line
    // record is kept with records that make it read "(Unknown position in document)".
    void add_error(const position_t& position, const std::string& message, const std::string& context = "");
    void add_warning(const position_t& position, const std::string& message, const std::string& context = "");
    /// Appends a line record; throws std::logic_error when below the last one.
    void add_position(uint32_t position, int32_t offset, uint32_t line, std::shared_ptr<std::string> path);
    /// The line record covering the position; throws std::logic_error on an empty index.
    const position_index_t::line_t& find_position(uint32_t position) const;
    void set_supported_methods(const supported_methods_t& methods);

    /// Walks the whole document in its fixed order.
    void accept(DocumentVisitor& visitor);

    /// Type-checks and feature-checks the document; defined by the type checker.
    void typecheck();

private:
    instance_t* add_instance_to(std::list<instance_t>& list, const type_t& type, const std::string& name,
                                const instance_t& source, const frame_t& parameters,
                                const std::vector<expression_t>& arguments, const position_t& position);
    error_t make_error(const position_t& position, const std::string& message, const std::string& context) const;
};

}  // namespace QUILL

#endif
